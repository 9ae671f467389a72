#pragma once
// What corvalo-train (corvalo-train16) says about itself: one table of its options and
// exit statuses, written out as --help and, at build time, as its man page, so that
// the two cannot differ.
#include <string>
#include <vector>

namespace corvalo {

struct OptionDoc {
  std::string names;     // "--epochs", "-q, --quiet"
  std::string argument;  // "N", "FILE"; empty for a switch
  std::string text;      // what it does: a phrase without a final stop
};

struct ExitStatusDoc {
  int status;
  std::string text;
};

// Every option, in the order --help lists them (this build profile's texts).
const std::vector<OptionDoc>& optionDocs();
const std::vector<ExitStatusDoc>& exitStatusDocs();
// What cross-validation holds out, for the help and the man page.
extern const std::string kCrossValidationNote;

// The --help text, followed by where the installed examples are (when installed).
std::string cliUsage();

// The man page's troff: the OPTIONS and EXIT STATUS entries, and a paragraph.
std::string manOptions();
std::string manExitStatus();
std::string manParagraph(const std::string& text);

// The man page from its template: the comment lines ".\" written here: options",
// "... exit status" and "... cross-validation" replaced by their troff, every other
// line kept as it is.
std::string manPage(const std::string& templateText);

}  // namespace corvalo
