#pragma once
// Loaded training and testing patterns.
#include <cstdint>

#include "core/settings/profile.h"

namespace corvalo {

// A loaded pattern file: `count` patterns, each an input vector and an output vector
// (reordering swaps two pointers). The training set's outputs are the targets; the
// testing set's outputs receive the network's answers. inputLength and outputLength are
// the vector lengths at loading. A set from allocatePatterns keeps every vector in one
// allocation, `values` (pattern after pattern, its inputs then its outputs); without it
// each vector is an allocation of its own (the CSV reader's rows).
struct PatternSet {
  PatternCount count = 0;  // 16 bits in Corvalo16
  float** inputs = nullptr;
  float** outputs = nullptr;
  int32_t inputLength = 0;
  int32_t outputLength = 0;
  float* values = nullptr;
};

// Frees every vector and both arrays; the set is then empty.
void releasePatterns(PatternSet& set);

// The most patterns with vectors of these lengths that allocatePatterns can obtain
// within `room` bytes.
uint64_t patternsWithin(uint64_t room, int32_t inputLength, int32_t outputLength);
// What one such pattern takes: its values and its two pointers in the lists.
uint64_t patternBytes(int32_t inputLength, int32_t outputLength);
// What a pattern of two separately allocated vectors takes, counting the allocator's
// bookkeeping of each (a pattern of one input and one output takes 80 bytes).
uint64_t separatePatternBytes(int32_t inputLength, int32_t outputLength);

// Allocates `count` zeroed input and output vectors into an empty set; false when any
// allocation fails (the set can then be released). Pages of a large set are taken from
// the system as they are first written, so threads that fill parts of it share that work.
bool allocatePatterns(PatternSet& set, PatternCount count, int32_t inputLength, int32_t outputLength);

}  // namespace corvalo
