#pragma once
// The progress of a pattern file load in the platform's progress dialog over the main
// window: the share of both passes over the file's bytes, and the patterns so far.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace corvalo {

class LoadProgress {
 public:
  explicit LoadProgress(const std::string& fileName);

  // The counting pass has reached byte `position` and found `patterns`; false once the
  // user has cancelled.
  bool counting(uint64_t position, uint64_t patterns) {
    return position < next_ || report(position, "Counting patterns: " + std::to_string(patterns));
  }
  // The reading pass has reached byte `position` with `patterns` of `total` read.
  bool reading(uint64_t position, uint64_t patterns, uint64_t total) {
    return bytes_ + position < next_ ||
           report(bytes_ + position, "Reading patterns: " + std::to_string(patterns) + " of " +
                                         std::to_string(total));
  }

 private:
  // Reports after every kStep bytes, which is often enough for a responsive window.
  static constexpr uint64_t kStep = uint64_t{1} << 20;
  bool report(uint64_t done, const std::string& text);

  std::unique_ptr<ProgressDialog> dialog_;
  uint64_t bytes_ = 0;  // the file's size: each pass goes over it once
  uint64_t next_ = kStep;
};

}  // namespace corvalo
