#pragma once
// The session's port for corvalo-predict: every told text becomes a
// "corvalo-predict: error: ..." (or warning) line on standard error, every question is
// answered no, and nothing shows progress. The first error is kept for --json.
#include <optional>
#include <string>

#include "core/session/port.h"

namespace corvalo::predict {

class CliPort : public Port {
 public:
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string& caption, Tone tone) override;
  // With the system's reason for a file that could not be opened or written.
  void tellProblem(const Problem& problem) override;
  std::optional<std::string> chooseFile(FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<Progress> progress(const std::string&) override { return nullptr; }

  // The program's own lines.
  void error(const std::string& text);
  void warning(const std::string& text);
  // The first error told, if any.
  const std::optional<std::string>& firstError() const { return first_; }

 private:
  void report(const std::string& text, Tone tone, const std::optional<FileError>& fileError);

  std::optional<std::string> first_;
};

// A file name as messages give it: the full path.
std::string fullPath(const std::string& name);

}  // namespace corvalo::predict
