#pragma once
// The session's port in corvalo-train (corvalo-train16): what the desktop shows as a box
// is a "corvalo-train: warning|error: ..." line on standard error, every question is
// answered no (nothing ever blocks), no file is chosen, and a load that takes longer
// than a second shows how far it is.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/session/port.h"
#include "core/session/session.h"

namespace corvalo {

class TrainerPort final : public Port {
 public:
  // `progressLines`: loads show their progress. With `capture`, the lines go there
  // instead of standard error (a trial's, told only when it fails).
  explicit TrainerPort(bool progressLines, std::string* capture = nullptr)
      : progressLines_(progressLines), capture_(capture) {}

  // The session whose data files the messages may name.
  void watch(const Session& session) { session_ = &session; }
  // The questions and messages told so far.
  size_t told() const { return told_; }

  bool ask(const std::string& text, const std::string& caption) override;
  void tell(const std::string& text, const std::string& caption, Tone tone) override;
  // With the system's reason for a file that could not be opened or written.
  void tellProblem(const Problem& problem) override;
  std::optional<std::string> chooseFile(FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<Progress> progress(const std::string& caption) override;

 private:
  bool progressLines_;
  void report(const std::string& text, const std::string& caption, const std::optional<FileError>& error);

  std::string* capture_;
  const Session* session_ = nullptr;
  size_t told_ = 0;
};

}  // namespace corvalo
