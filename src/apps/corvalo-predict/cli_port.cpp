/*
 * Turns session messages into single lines on standard error. Both tell methods pass through
 * report, which flattens the text, adds a file error's reason and picks error or warning by tone.
 * Only Tone::Warning gives a warning; other tones count as errors, and the first of those is
 * remembered without its prefix.
 */
#include "apps/corvalo-predict/cli_port.h"

#include <cstdio>
#include <filesystem>

#include "apps/corvalo-predict/options.h"

namespace corvalo::predict {

void CliPort::tell(const std::string& text, const std::string&, Tone tone) { report(text, tone, std::nullopt); }

void CliPort::tellProblem(const Problem& problem) { report(problem.text, problem.tone, problem.fileError); }

void CliPort::report(const std::string& text, Tone tone, const std::optional<FileError>& fileError) {
  std::string line = text;
  for (char& c : line)
    if (c == '\n') c = ' ';
  // A file that could not be opened or written: the system's reason.
  if (fileError) line += " (" + fileError->reason + ")";
  if (tone == Tone::Warning)
    warning(line);
  else
    error(line);
}

void CliPort::error(const std::string& text) {
  if (!first_) first_ = text;
  std::fprintf(stderr, "%s: error: %s\n", kProgram, text.c_str());
}

void CliPort::warning(const std::string& text) { std::fprintf(stderr, "%s: warning: %s\n", kProgram, text.c_str()); }

std::string fullPath(const std::string& name) {
  // With an error_code, absolute reports failure without throwing, and the name is then returned
  // as given.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  return ec ? name : full.lexically_normal().string();
}

}  // namespace corvalo::predict
