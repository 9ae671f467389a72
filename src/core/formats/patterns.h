#pragma once
// Loaded training and testing patterns.
#include <cstdint>

#include "core/settings/profile.h"

namespace corvalo {

// A loaded pattern file: `count` patterns, each an input vector and an output vector,
// every vector a separate allocation (so that reordering swaps two pointers). The
// training set's outputs are the targets; the testing set's outputs receive the
// network's answers. inputLength and outputLength are the vector lengths at loading.
struct PatternSet {
  PatternCount count = 0;  // 16 bits in Corvalo16
  float** inputs = nullptr;
  float** outputs = nullptr;
  int32_t inputLength = 0;
  int32_t outputLength = 0;
};

// Frees every vector and both arrays; the set is then empty.
void releasePatterns(PatternSet& set);

// The most patterns with vectors of these lengths that allocatePatterns can obtain
// within `room` bytes, counting the allocator's bookkeeping of every vector (a pattern of
// one input and one output takes 80 bytes).
uint64_t patternsWithin(uint64_t room, int32_t inputLength, int32_t outputLength);
// What one such pattern takes: its two vectors as the allocator takes them and its two
// pointers in the lists.
uint64_t patternBytes(int32_t inputLength, int32_t outputLength);

// Allocates `count` zeroed input and output vectors into an empty set; false when any
// allocation fails (the set then holds what was obtained and can be released).
bool allocatePatterns(PatternSet& set, PatternCount count, int32_t inputLength,
                      int32_t outputLength);

}  // namespace corvalo
