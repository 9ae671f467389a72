/*
 * Writes each message to standard error as one line with the program's name and its kind, folding
 * line breaks in box texts into spaces.
 */
#include "cli/report.h"

#include <cstdio>

#include "cli/options.h"
#include "files/file_error.h"
#include "settings/profile.h"

namespace corvalo {

namespace {

void print(const char* kind, const std::string& text) {
  std::fprintf(stderr, "%s: %s: %s\n", kCliName, kind, text.c_str());
}

}  // namespace

void reportMessage(const ShownMessage& message) {
  std::string text = message.text;
  for (char& c : text)
    if (c == '\n') c = ' ';
  if (const auto error = takeFileError()) {
    // The reason is added only if the text names that file, so an error about another file is not
    // blamed on this one.
    if (text.find(messageFileName(error->path)) != std::string::npos)
      text += " (" + error->reason + ")";
  }
  print(message.caption == profile.programTitle ? "warning" : "error", text);
}

void reportError(const std::string& text) { print("error", text); }
void reportWarning(const std::string& text) { print("warning", text); }

}  // namespace corvalo
