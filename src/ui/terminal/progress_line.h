#pragma once
// A progress line on standard error (or another stream). On a terminal it is one line
// rewritten in place, at most ten times a second. In a file or a pipe, where carriage
// returns and erase codes would pile up, it is a plain line for the first update, then
// at most one every 10 seconds, and the last state once more at the end.
#include <chrono>
#include <cstdio>
#include <string>

namespace corvalo {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // Rewrites in place when `out` is a terminal.
  explicit ProgressLine(std::FILE* out);
  ProgressLine(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether an update now would be written (so a caller may skip making its text).
  bool due(Clock::time_point now = Clock::now()) const;
  // The state now: written when due, kept for finish() otherwise.
  void update(const std::string& text, Clock::time_point now = Clock::now());
  // Writes the last state if it was not the last written, and ends the line; nothing
  // when nothing was written.
  void finish();

 private:
  void write(const std::string& text, Clock::time_point now);

  std::FILE* out_;
  bool terminal_;
  bool written_ = false;
  bool finished_ = false;
  std::string last_;         // the last state given
  std::string writtenText_;  // the last state written
  Clock::time_point writtenAt_{};
};

}  // namespace corvalo
