// Using the network without training it.
#include <algorithm>
#include <cstring>

#include "core/engine/kernels.h"
#include "core/engine/neuralnet.h"
#include "core/engine/parts.h"

namespace corvalo {

// An empty set returns 0 here, so statisticsPass is not entered with m equal to 0.
float NeuralNet::evaluateSet(const float* const* inputs, const float* const* targets, uint32_t m) {
  if (m == 0) return 0.0f;
  return statisticsPass(inputs, targets, m, nullptr, nullptr);
}

void NeuralNet::computeOutputs(const float* input, float* output) {
  forwardPass(input);
  std::memcpy(output, activations[layerCount - 1], sizeof(float) * static_cast<size_t>(layerSizes[layerCount - 1]));
}

void NeuralNet::forwardSet(const float* const* inputs, const float* const* targets, uint32_t m,
                           const ChunkTaker& take) {
  const int32_t parts = partsFor(weightCount, m);
  const int32_t nOut = layerSizes[layerCount - 1];
  // The output layer's deltas are not needed without a backward pass: they hold the
  // targets, in chunk order.
  float* gathered = chunkDeltas[layerCount - 1];
  for (uint32_t c0 = 0; c0 < m; c0 += static_cast<uint32_t>(chunk)) {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(chunk), m - c0);
    // Rounds up, so that a short last block counts: with count = kBlock + 1 there are two blocks,
    // the second holding one pattern.
    const uint32_t blocks = (count + kernels::kBlock - 1) / kernels::kBlock;
    forUnits(parts, blocks, [&](uint32_t b, int32_t part) {
      const uint32_t first = b * kernels::kBlock;
      const uint32_t n = std::min<uint32_t>(kernels::kBlock, count - first);
      forwardBlock(inputs + c0 + first, n, scratch[part], first);
      // Row p of the gathered targets belongs to input c0 + p. Each unit writes just rows first
      // ... first + n - 1, so no two units touch the same targets.
      for (uint32_t p = first; p < first + n; ++p)
        std::memcpy(gathered + static_cast<size_t>(p) * nOut, targets[c0 + p], sizeof(float) * static_cast<size_t>(nOut));
    });
    // The next chunk overwrites the gathered targets, so take has to be done with them before it
    // returns; false ends the pass early.
    if (!take(chunkRows[layerCount - 1], gathered, count)) return;
  }
}

}  // namespace corvalo
