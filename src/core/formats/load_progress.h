#pragma once
// The progress of a data file load, shown through the caller's display (a session's port). Each pass says what it
// does, and its percentage is of the pass: the share of the file counted, or of the patterns read, so that "Reading
// patterns: 5 of 10" is at 50 %.
#include <cstdint>
#include <memory>
#include <string>

#include "core/formats/progress.h"

namespace corvalo {

class LoadProgress {
 public:
  // Shown through `display`; without one nothing is shown.
  LoadProgress(ProgressDisplay* display, const std::string& fileName);

  // The counting pass has reached byte `position` and found `patterns`; false once the
  // user has cancelled.
  bool counting(uint64_t position, uint64_t patterns) {
    return position < next_ ||
           report(position, "Counting patterns: " + std::to_string(patterns), share(position, bytes_));
  }
  // The reading pass has reached byte `position` with `patterns` of `total` read.
  bool reading(uint64_t position, uint64_t patterns, uint64_t total) {
    return bytes_ + position < next_ ||
           report(bytes_ + position, "Reading patterns: " + std::to_string(patterns) + " of " + std::to_string(total),
                  share(patterns, total));
  }
  // A CSV file's one pass has reached byte `done` of `total` with `patterns` read. Its
  // reader calls about once per megabyte.
  bool parsing(uint64_t done, uint64_t total, uint64_t patterns) {
    return report(done, "Reading patterns: " + std::to_string(patterns), share(done, total));
  }

 private:
  // Reports after every kStep bytes, which is often enough for a responsive window.
  static constexpr uint64_t kStep = uint64_t{1} << 20;
  bool report(uint64_t done, const std::string& text, int percent);
  static int share(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0 : static_cast<int>(part >= whole ? 100 : part * 100 / whole);
  }

  std::unique_ptr<Progress> dialog_;
  uint64_t bytes_ = 0;  // the file's size: each pass goes over it once
  uint64_t next_ = kStep;
};

}  // namespace corvalo
