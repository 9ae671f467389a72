#pragma once
// Sharing a pass among the threads of the network's pool (engine-internal).
#include <cstdint>

#include "engine/neuralnet.h"
#include "engine/pool.h"

namespace corvalo {

inline int32_t NeuralNet::partsFor(int64_t weights) const {
  return pool && weights >= splitWeights ? pool->threads() : 1;
}

// Calls f(part, parts) for part = 0 ... parts-1: on the calling thread alone when parts
// is 1, else on the pool.
template <typename F>
void NeuralNet::inParts(int32_t parts, F&& f) {
  if (parts == 1) {
    f(0, 1);
    return;
  }
  auto task = [&](int32_t part) { f(part, parts); };
  pool->run(task);
}

// Part `part` of `parts` of 0 ... n-1: [from, to), the bounds a multiple of 8 (one vector
// of neurons) except the last.
inline void shareOf(int32_t n, int32_t part, int32_t parts, int32_t& from, int32_t& to) {
  auto bound = [&](int32_t x) {
    return x == parts ? n : static_cast<int32_t>(static_cast<int64_t>(n) * x / parts) & ~7;
  };
  from = bound(part);
  to = bound(part + 1);
}

}  // namespace corvalo
