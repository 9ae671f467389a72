/*
 * Turns a session's questions, messages and load progress into terminal output. Questions, plain
 * messages and problems all meet in report, which counts them and then either appends a line to
 * the capture string or passes the text on with the names of the session's data files.
 */
#include "apps/corvalo-train/trainer_port.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "apps/corvalo-train/report.h"
#include "ui/terminal/progress_line.h"

namespace corvalo {

namespace {

class LoadLine final : public Progress {
 public:
  explicit LoadLine(const std::string& caption) : caption_(caption), start_(std::chrono::steady_clock::now()) {}
  ~LoadLine() override { line_.finish(); }
  bool update(const std::string& text, int percent) override {
    const auto now = std::chrono::steady_clock::now();
    // Measured from construction; a text that comes within the first second is dropped, not kept
    // for later.
    if (now - start_ >= std::chrono::seconds(1))
      line_.update(caption_ + ": " + text + " (" + std::to_string(percent) + " %)", now);
    return true;
  }

 private:
  std::string caption_;
  std::chrono::steady_clock::time_point start_;
  ProgressLine line_{stderr};
};

}  // namespace

bool TrainerPort::ask(const std::string& text, const std::string& caption) {
  tell(text, caption, Tone::Warning);
  return false;
}

void TrainerPort::tell(const std::string& text, const std::string& caption, Tone) {
  report(text, caption, std::nullopt);
}

void TrainerPort::tellProblem(const Problem& problem) { report(problem.text, problem.caption, problem.fileError); }

void TrainerPort::report(const std::string& text, const std::string& caption, const std::optional<FileError>& error) {
  // Counted before the capture branch, so captured messages count too: runTrial compares told()
  // before and after a run to notice a new message.
  ++told_;
  if (capture_ != nullptr) {
    *capture_ += messageLine(text, caption, error);
    return;
  }
  std::vector<std::string> files;
  if (session_ != nullptr) {
    const TrainingSettings& s = session_->settings;
    files = {session_->networkFileName, s.trainingFile, s.testFile, s.weightsFile, s.outputFile};
  }
  reportMessage(text, caption, files, error);
}

std::unique_ptr<Progress> TrainerPort::progress(const std::string& caption) {
  if (!progressLines_) return nullptr;
  return std::make_unique<LoadLine>(caption);
}

}  // namespace corvalo
