#pragma once
// What corvalo-train (corvalo-train16) says on standard error: "corvalo-train: error: ..."
// or "corvalo-train: warning: ...", one line each.
#include <optional>
#include <string>
#include <vector>

#include "core/formats/file_error.h"

namespace corvalo {

// What the desktop program shows as a box: a warning when it carries the program title
// as its caption (questions and warnings about files), an error otherwise. A file the
// text names that could not be opened or written (`error`) gets the system's reason
// added; `files` are the data files of the session it is about.
void reportMessage(const std::string& text, const std::string& caption, const std::vector<std::string>& files,
                   std::optional<FileError> error = std::nullopt);
// The same line, for a trial, whose messages are told only when it fails.
std::string messageLine(const std::string& text, const std::string& caption,
                        std::optional<FileError> error = std::nullopt);

// The trainer's own messages.
void reportError(const std::string& text);
void reportWarning(const std::string& text);

// A file the run reads or writes, so that a message naming it is known to be about it.
void noteRunFile(const std::string& name);

// What a failed run tells a script: its first error line, else its first box, with
// the file it names (its full name; empty when it names none).
struct RunProblem {
  std::string message;
  std::string file;
};
std::optional<RunProblem> firstProblem();

}  // namespace corvalo
