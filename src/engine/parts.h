#pragma once
// Sharing a pass among the threads of the network's pool (engine-internal).
#include <algorithm>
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

// Calls g(i, from, to) for the neurons from ... to-1 of each layer i that part `part` of
// `parts` takes: those whose first weight falls in its share of all the weights, in
// groups of four neurons (one tile of the sum kernel).
template <typename G>
void NeuralNet::forShare(int32_t part, int32_t parts, G&& g) const {
  const int64_t lo = weightCount * part / parts, hi = weightCount * (part + 1) / parts;
  int64_t start = 0;
  for (int32_t i = 1; i < layerCount; ++i) {
    const int32_t n = layerSizes[i];
    const int64_t row = layerSizes[i - 1];
    auto neuronAt = [&](int64_t x) {
      const int64_t j = x <= start ? 0 : (x - start + row - 1) / row;
      return static_cast<int32_t>(std::min<int64_t>(n, (j + 3) / 4 * 4));
    };
    const int32_t from = neuronAt(lo), to = neuronAt(hi);
    if (from < to) g(i, from, to);
    start += n * row;
  }
}

// Calls g(i, from, to) for every layer's neurons, shared among the pool's threads when
// the network is large enough.
template <typename G>
void NeuralNet::forNeurons(G&& g) {
  inParts(partsFor(weightCount), [&](int32_t part, int32_t parts) { forShare(part, parts, g); });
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
