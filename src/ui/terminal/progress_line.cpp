/*
 * Throttles status text: update() remembers each state but prints it only when due() allows, and
 * finish() prints a state that was held back.
 */
#include "ui/terminal/progress_line.h"

#include <unistd.h>

namespace corvalo {

namespace {

constexpr auto kTerminalPace = std::chrono::milliseconds(100);
constexpr auto kLogPace = std::chrono::seconds(10);

}  // namespace

ProgressLine::ProgressLine(std::FILE* out) : ProgressLine(out, isatty(fileno(out)) == 1) {}

bool ProgressLine::due(Clock::time_point now) const {
  if (!written_) return true;
  return now - writtenAt_ >= (terminal_ ? Clock::duration(kTerminalPace) : Clock::duration(kLogPace));
}

void ProgressLine::update(const std::string& text, Clock::time_point now) {
  last_ = text;
  finished_ = false;
  if (due(now)) write(text, now);
}

void ProgressLine::write(const std::string& text, Clock::time_point now) {
  // The carriage return goes back to the line's start, and the erase code clears what a longer
  // previous text would leave.
  if (terminal_)
    std::fprintf(out_, "\r%s\033[K", text.c_str());
  else
    std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
  written_ = true;
  writtenText_ = text;
  writtenAt_ = now;
}

void ProgressLine::finish() {
  // A repeated call adds no second newline; the next update() clears finished_.
  if (!written_ || finished_) return;
  if (last_ != writtenText_) write(last_, Clock::now());
  if (terminal_) std::fputc('\n', out_);
  std::fflush(out_);
  finished_ = true;
}

}  // namespace corvalo
