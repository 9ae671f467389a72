// The biases and weights as one list, for keeping and restoring a network's state.
#include <cstring>

#include "core/engine/neuralnet.h"

namespace corvalo {

// Each neuron counts one bias plus one weight per neuron of the layer before: sizes 2, 3, 1 give 3
// * (1 + 2) + 1 * (1 + 3) = 13.
size_t NeuralNet::parameterCount() const {
  size_t count = 0;
  for (int32_t i = 1; i < layerCount; ++i)
    count += static_cast<size_t>(layerSizes[i]) * (1 + static_cast<size_t>(layerSizes[i - 1]));
  return count;
}

// `out` needs room for parameterCount() floats.
void NeuralNet::copyParameters(float* out) const {
  for (int32_t i = 1; i < layerCount; ++i) {
    const size_t row = static_cast<size_t>(layerSizes[i - 1]);
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      *out++ = biases[i][j];
      std::memcpy(out, weights[i][j], row * sizeof(float));
      out += row;
    }
  }
}

// Reads the order copyParameters() writes, so the layer sizes must match; rates, sums and last
// changes stay as they were.
void NeuralNet::setParameters(const float* in) {
  for (int32_t i = 1; i < layerCount; ++i) {
    const size_t row = static_cast<size_t>(layerSizes[i - 1]);
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      biases[i][j] = *in++;
      std::memcpy(weights[i][j], in, row * sizeof(float));
      in += row;
    }
  }
}

}  // namespace corvalo
