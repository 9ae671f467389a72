#pragma once
// What corvalo-train (corvalo-train16) says about itself: one table of its options and
// exit statuses. The parser takes the options it lists, and it is written out as --help
// and, at build time, as the man page, so that the three cannot differ.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvalo-train/options.h"

namespace corvalo {

// How an option takes its value.
enum class OptionValue {
  None,            // a switch
  Number,          // a whole number from `min` to `max`
  File,            // a file name
  Method,          // a training method token
  HiddenUnit,      // a hidden activation token
  OutputUnit,      // an output activation token
  Initialization,  // a weight initialisation token
  Decay,           // a weight decay from 0 to 1
  Files,           // one or more file names, up to the next option
  Text,            // any text (a sweep's KEYS)
};

// One option: its names and help, and the member of CliOptions it sets (the one that
// goes with its kind of value).
struct OptionDoc {
  std::string names;     // "--epochs", "-q, --quiet"; the last is the one messages use
  std::string argument;  // "N", "FILE"; empty for a switch
  std::string text;      // what it does: a phrase without a final stop
  OptionValue value = OptionValue::None;
  bool CliOptions::*on = nullptr;                         // None
  std::optional<uint32_t> CliOptions::*number = nullptr;  // Number
  uint32_t min = 0, max = 0;
  std::optional<std::string> CliOptions::*name = nullptr;  // File, Method, the tokens, Decay, Text
  std::vector<std::string> CliOptions::*files = nullptr;   // Files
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
