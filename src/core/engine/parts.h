#pragma once
// Sharing a pass among the threads of the network's pool (engine-internal). A pass is cut
// into units (a block of patterns, a group of neurons) that the threads claim one by one,
// so that a thread held up by the machine delays only the unit it is in. Every unit is
// computed the same way whichever thread takes it.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/engine/neuralnet.h"
#include "core/engine/pool.h"

namespace corvalo {

inline int32_t NeuralNet::partsFor(int64_t weights, uint32_t patterns) const {
  return pool && (weights >= splitWeights || patterns >= kSplitPatterns) ? pool->threads() : 1;
}

// Calls f(unit, part) for unit = 0 ... units-1, each once, on `parts` threads (the
// calling thread alone when parts is 1); `part` names the thread's scratch.
template <typename F>
void NeuralNet::forUnits(int32_t parts, uint32_t units, F&& f) {
  if (parts == 1 || units < 2) {
    for (uint32_t u = 0; u < units; ++u) f(u, 0);
    return;
  }
  nextUnit.store(0, std::memory_order_relaxed);
  auto task = [&](int32_t part) {
    for (uint32_t u; (u = nextUnit.fetch_add(1, std::memory_order_relaxed)) < units;) f(u, part);
  };
  pool->run(task);
}

// Neurons of a unit of the per-neuron passes: a group of kNeuronGroup neurons of a layer
// (four tiles of the sum kernel), layer by layer.
inline constexpr int32_t kNeuronGroup = 16;

inline uint32_t NeuralNet::neuronUnits() const {
  uint32_t units = 0;
  for (int32_t i = 1; i < layerCount; ++i)
    units += static_cast<uint32_t>((layerSizes[i] + kNeuronGroup - 1) / kNeuronGroup);
  return units;
}

// The layer and the neurons from ... to-1 of unit u.
inline void NeuralNet::neuronsOf(uint32_t u, int32_t& i, int32_t& from, int32_t& to) const {
  for (i = 1;; ++i) {
    const auto groups = static_cast<uint32_t>((layerSizes[i] + kNeuronGroup - 1) / kNeuronGroup);
    if (u < groups || i == layerCount - 1) break;
    u -= groups;
  }
  from = static_cast<int32_t>(u) * kNeuronGroup;
  to = std::min<int32_t>(layerSizes[i], from + kNeuronGroup);
}

// Calls g(i, from, to) for every layer's neurons, group by group, shared among the pool's
// threads when the network is large enough.
template <typename G>
void NeuralNet::forNeurons(G&& g) {
  forUnits(partsFor(weightCount), neuronUnits(), [&](uint32_t u, int32_t) {
    int32_t i, from, to;
    neuronsOf(u, i, from, to);
    g(i, from, to);
  });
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
