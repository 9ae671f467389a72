// Using the network without training it.
#include <cstring>

#include "core/engine/neuralnet.h"

namespace corvalo {

float NeuralNet::evaluateSet(const float* const* inputs, const float* const* targets, uint32_t m) {
  if (m == 0) return 0.0f;
  return statisticsPass(inputs, targets, m, nullptr, nullptr);
}

void NeuralNet::computeOutputs(const float* input, float* output) {
  forwardPass(input);
  std::memcpy(output, activations[layerCount - 1], sizeof(float) * static_cast<size_t>(layerSizes[layerCount - 1]));
}

}  // namespace corvalo
