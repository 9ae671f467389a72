#pragma once
// The number tokens of a pattern file's data, counted and read in byte ranges on
// several threads: each range counts the tokens that begin in it, the counts give each
// range the index of its first token, and each range then reads its tokens straight to
// their places, with the same number rule as a reader of the whole file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/formats/text_reader.h"

namespace corvalo {

// How many ranges a file of `bytes` bytes is read in: one for a small file, else one
// per thread of `threads` (at most 16), each of at least kPatternRangeBytes.
inline constexpr uint64_t kPatternRangeBytes = uint64_t{16} << 20;
size_t patternRanges(uint64_t bytes, int32_t threads);

class PatternValues {
 public:
  enum class Status { Ok, Cancelled, Unreadable };

  // The data of `fileName` from byte `dataStart` (just after the header) to its end, cut
  // into the patternRanges of its size for `threads` threads.
  PatternValues(std::string fileName, uint64_t dataStart, int32_t threads);
  ~PatternValues();
  PatternValues(const PatternValues&) = delete;
  PatternValues& operator=(const PatternValues&) = delete;

  // Called on this thread now and then with the bytes taken so far (from the file's
  // start, as a reader of the whole file stands) and the tokens counted or read; false
  // cancels.
  using Progress = std::function<bool(uint64_t position, uint64_t tokens)>;

  // Counts the tokens of the data, numbers or not, as countNumbers does.
  Status count(const Progress& progress);
  uint64_t tokens() const { return tokens_; }

  // Where the tokens go: token i is value i % perPattern of pattern i / perPattern. The
  // first `kept` values of each of the first `patterns` patterns are stored at
  // values + pattern * stride + value; every other token is read and dropped.
  struct Layout {
    float* values = nullptr;
    uint64_t patterns = 0;
    uint64_t perPattern = 1;
    uint64_t kept = 1;
    uint64_t stride = 1;
  };
  struct Reading {
    Status status = Status::Ok;
    // The first token in file order that is no number, if any (the reading stopped there).
    std::optional<TextReader::BadToken> bad;
    // The offset of the first token after the last whole pattern (0 when there is none).
    uint64_t restStart = 0;
  };
  // Reads every token counted (after count).
  Reading read(const Layout& layout, const Progress& progress);

 private:
  struct Range;
  bool report(const Progress& progress);
  void countRange(size_t k, const Progress& progress);
  void readRange(size_t k, const Layout& layout, const Progress& progress);

  std::string fileName_;
  size_t count_;
  std::unique_ptr<Range[]> ranges_;
  uint64_t tokens_ = 0;
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace corvalo
