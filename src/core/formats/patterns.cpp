#include "core/formats/patterns.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace corvalo {

void releasePatterns(PatternSet& set) {
  if (set.values) {
    std::free(set.values);
  } else if (set.inputs || set.outputs) {
    for (uint32_t p = 0; p < set.count; ++p) {
      if (set.inputs) delete[] set.inputs[p];
      if (set.outputs) delete[] set.outputs[p];
    }
  }
  delete[] set.inputs;
  delete[] set.outputs;
  set.values = nullptr;
  set.inputs = nullptr;
  set.outputs = nullptr;
  set.count = 0;
  set.inputLength = 0;
  set.outputLength = 0;
}

namespace {

// A vector of `bytes` as the allocator takes it: its header, rounded to 16, at least 32;
// a block of 128 KiB or more is mapped in whole pages.
uint64_t blockBytes(uint64_t bytes) {
  if (bytes >= 128 * 1024) return (bytes + 16 + 4095) / 4096 * 4096;
  return std::max<uint64_t>(32, (bytes + 8 + 15) / 16 * 16);
}

uint64_t floatBytes(int32_t n) { return static_cast<uint64_t>(n > 0 ? n : 0) * sizeof(float); }

}  // namespace

uint64_t patternBytes(int32_t inputLength, int32_t outputLength) {
  return floatBytes(inputLength) + floatBytes(outputLength) + 2 * sizeof(float*);
}

uint64_t separatePatternBytes(int32_t inputLength, int32_t outputLength) {
  const auto floats = [](int32_t n) { return static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(float); };
  return blockBytes(floats(inputLength)) + blockBytes(floats(outputLength)) + 2 * sizeof(float*);
}

uint64_t patternsWithin(uint64_t room, int32_t inputLength, int32_t outputLength) {
  // The three allocations' own rounding is a few pages at most.
  const uint64_t perPattern = patternBytes(inputLength, outputLength);
  constexpr uint64_t kRounding = 4 * 4096;
  return room > kRounding ? (room - kRounding) / perPattern : 0;
}

bool allocatePatterns(PatternSet& set, PatternCount count, int32_t inputLength, int32_t outputLength) {
  set.inputLength = inputLength;
  set.outputLength = outputLength;
  const auto in = static_cast<size_t>(std::max(inputLength, 0));
  const auto perPattern = in + static_cast<size_t>(std::max(outputLength, 0));
  // calloc takes a large block straight from the system, already zero, without writing it.
  set.values = static_cast<float*>(std::calloc(std::max<size_t>(size_t{count} * perPattern, 1), sizeof(float)));
  set.inputs = new (std::nothrow) float*[count]();
  set.outputs = new (std::nothrow) float*[count]();
  // count is set only once the arrays exist, so that release never reads a missing one.
  if (!set.values || !set.inputs || !set.outputs) return false;
  set.count = count;
  float* v = set.values;
  for (uint32_t p = 0; p < count; ++p, v += perPattern) {
    set.inputs[p] = v;
    set.outputs[p] = v + in;
  }
  return true;
}

}  // namespace corvalo
