#include "core/formats/pattern_values.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/formats/parts.h"

namespace corvalo {

namespace {

// Tokens read between two looks at the others (cancel, a bad token before) and two
// progress reports.
constexpr uint64_t kSlice = uint64_t{1} << 14;

}  // namespace

size_t patternRanges(uint64_t bytes, int32_t threads) {
  const auto most = static_cast<uint64_t>(std::clamp(threads, 1, 16));
  return static_cast<size_t>(std::clamp<uint64_t>(bytes / kPatternRangeBytes, 1, most));
}

// One byte range [from, to) of the data: its tokens are those that begin in it.
struct PatternValues::Range {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t tokens = 0;
  uint64_t first = 0;  // the index of its first token in the data
  // How far it is: bytes taken from `from` on, and tokens counted or read.
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> done{0};
  bool unreadable = false;
  std::optional<TextReader::BadToken> bad;
  std::optional<uint64_t> restStart;
};

struct PatternValues::Shared {
  uint64_t dataStart = 0;
  std::atomic<bool> cancelled{false};
  // The first range that met a bad token; the ranges after it need not go on.
  std::atomic<size_t> firstBad{0};

  void noteBad(size_t k) {
    size_t seen = firstBad.load(std::memory_order_relaxed);
    while (k < seen && !firstBad.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
    }
  }
};

PatternValues::PatternValues(std::string fileName, uint64_t dataStart, int32_t threads)
    : fileName_(std::move(fileName)), shared_(std::make_unique<Shared>()) {
  shared_->dataStart = dataStart;
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(fileName_, error);
  const uint64_t data = !error && size > dataStart ? size - dataStart : 0;
  count_ = patternRanges(data, threads);
  if (data / count_ == 0) count_ = 1;
  ranges_ = std::make_unique<Range[]>(count_);
  for (size_t k = 0; k < count_; ++k) {
    ranges_[k].from = dataStart + data / count_ * k;
    ranges_[k].to = dataStart + data / count_ * (k + 1);
  }
  // The last range goes to wherever the file ends when it is read.
  ranges_[count_ - 1].to = UINT64_MAX;
}

PatternValues::~PatternValues() = default;

bool PatternValues::report(const Progress& progress) {
  if (shared_->cancelled) return false;  // said once
  uint64_t bytes = 0, tokens = 0;
  for (size_t k = 0; k < count_; ++k) {
    bytes += ranges_[k].bytes.load(std::memory_order_relaxed);
    tokens += ranges_[k].done.load(std::memory_order_relaxed);
  }
  if (!progress(shared_->dataStart + bytes, tokens)) shared_->cancelled = true;
  return !shared_->cancelled;
}

void PatternValues::countRange(size_t k, const Progress& progress) {
  Range& r = ranges_[k];
  TextReader in;
  if (!in.open(fileName_)) {
    r.unreadable = true;
    return;
  }
  TextReader::TokenCount count;
  // A token that runs into this range from the one before is that range's.
  in.seek(k == 0 ? r.from : r.from - 1);
  in.endAt(r.to);
  if (k > 0) count.inToken = isTokenChar(in.get());
  while (!shared_->cancelled.load(std::memory_order_relaxed) && in.countTokens(count)) {
    r.bytes.store(in.position() - r.from, std::memory_order_relaxed);
    r.done.store(count.tokens, std::memory_order_relaxed);
    if (k == 0 && !report(progress)) break;
  }
  r.tokens = count.tokens;
}

PatternValues::Status PatternValues::count(const Progress& progress) {
  shared_->cancelled = false;
  runParts(
      count_, [&](size_t k) { countRange(k, progress); }, [&] { report(progress); });
  if (shared_->cancelled) return Status::Cancelled;
  tokens_ = 0;
  for (size_t k = 0; k < count_; ++k) {
    if (ranges_[k].unreadable) return Status::Unreadable;
    ranges_[k].first = tokens_;
    tokens_ += ranges_[k].tokens;
  }
  return Status::Ok;
}

void PatternValues::readRange(size_t k, const Layout& layout, const Progress& progress) {
  Range& r = ranges_[k];
  if (r.tokens == 0) return;
  TextReader in;
  if (!in.open(fileName_)) {
    r.unreadable = true;
    return;
  }
  if (k == 0) {
    in.seek(r.from);
  } else {
    in.seek(r.from - 1);
    if (isTokenChar(in.get()))
      while (isTokenChar(in.peek())) in.get();
  }
  const uint64_t per = std::max<uint64_t>(layout.perPattern, 1);
  const uint64_t whole = layout.patterns * per;
  const bool inOrder = layout.kept == per && layout.stride == per;
  std::vector<float> dropped(static_cast<size_t>(std::min(per, kSlice)));
  uint64_t i = r.first;
  const uint64_t end = r.first + r.tokens;
  while (i < end) {
    if (shared_->cancelled.load(std::memory_order_relaxed) || shared_->firstBad.load(std::memory_order_relaxed) < k)
      return;
    const uint64_t sliceEnd = std::min(end, i + kSlice);
    while (i < sliceEnd) {
      float* to = dropped.data();
      uint64_t n = 0;
      if (i >= whole) {
        if (i == whole) r.restStart = in.nextTokenOffset();
        n = std::min<uint64_t>(sliceEnd - i, dropped.size());
      } else if (inOrder) {
        to = layout.values + i;
        n = std::min(sliceEnd, whole) - i;
      } else {
        const uint64_t p = i / per, j = i % per;
        if (j < layout.kept) {
          to = layout.values + p * layout.stride + j;
          n = std::min(layout.kept - j, sliceEnd - i);
        } else {
          n = std::min(per - j, sliceEnd - i);
        }
      }
      if (in.readNumbers(to, static_cast<size_t>(n)) < n) {
        // Without a bad token the file has shrunk since it was counted: the values not
        // read stay 0, as a reader of the whole file leaves them.
        if (in.badToken()) {
          r.bad = *in.badToken();
          shared_->noteBad(k);
        }
        return;
      }
      i += n;
    }
    r.bytes.store(in.position() - r.from, std::memory_order_relaxed);
    r.done.store(i - r.first, std::memory_order_relaxed);
    if (k == 0 && !report(progress)) return;
  }
}

PatternValues::Reading PatternValues::read(const Layout& layout, const Progress& progress) {
  shared_->cancelled = false;
  shared_->firstBad = count_;
  for (size_t k = 0; k < count_; ++k) {
    ranges_[k].bytes = 0;
    ranges_[k].done = 0;
  }
  runParts(
      count_, [&](size_t k) { readRange(k, layout, progress); }, [&] { report(progress); });
  Reading reading;
  if (shared_->cancelled) {
    reading.status = Status::Cancelled;
    return reading;
  }
  for (size_t k = 0; k < count_; ++k) {
    if (ranges_[k].unreadable) {
      reading.status = Status::Unreadable;
      return reading;
    }
    if (ranges_[k].restStart) reading.restStart = *ranges_[k].restStart;
  }
  if (shared_->firstBad < count_) reading.bad = ranges_[shared_->firstBad].bad;
  return reading;
}

}  // namespace corvalo
