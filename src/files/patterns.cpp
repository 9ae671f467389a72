/*
 * Builds and frees pattern sets, each two pointer tables with one heap array per vector, in such a
 * way that a half-built set can still be released.
 */
#include "files/patterns.h"

#include <cstddef>
#include <new>

namespace corvalo {

PatternSet trainingSet;
PatternSet testingSet;

// Null entries are harmless to delete[], and the reset fields make a second call do nothing.
void releasePatterns(PatternSet& set) {
  if (set.inputs || set.outputs) {
    for (uint32_t p = 0; p < set.count; ++p) {
      if (set.inputs) delete[] set.inputs[p];
      if (set.outputs) delete[] set.outputs[p];
    }
    delete[] set.inputs;
    delete[] set.outputs;
  }
  set.inputs = nullptr;
  set.outputs = nullptr;
  set.count = 0;
  set.inputLength = 0;
  set.outputLength = 0;
}

// The set must be empty on entry, because its old pointers are overwritten. On false, whatever was
// allocated stays in the set for releasePatterns.
bool allocatePatterns(PatternSet& set, PatternCount count, int32_t inputLength,
                      int32_t outputLength) {
  set.inputLength = inputLength;
  set.outputLength = outputLength;
  // The () nulls the entries, so a release after a failed vector meets no garbage pointers.
  set.inputs = new (std::nothrow) float*[count]();
  set.outputs = new (std::nothrow) float*[count]();
  // count is set only once both arrays exist, so that release never reads a missing one.
  if (!set.inputs || !set.outputs) return false;
  set.count = count;
  for (uint32_t p = 0; p < count; ++p) {
    set.inputs[p] = new (std::nothrow) float[static_cast<size_t>(inputLength)]();
    set.outputs[p] = new (std::nothrow) float[static_cast<size_t>(outputLength)]();
    if (!set.inputs[p] || !set.outputs[p]) return false;
  }
  return true;
}

}  // namespace corvalo
