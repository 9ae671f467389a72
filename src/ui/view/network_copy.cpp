/*
 * Keeps its own copy of a network's parameters and evaluates it without touching the network
 * again. A capture sizes the buffers when the topology changes and otherwise only overwrites their
 * values; a run then carries the input forward layer by layer. A capture of at least two layers
 * must come before a run. Runs write to buffers the object owns, so two threads must not run one
 * copy at once.
 */
#include "ui/view/network_copy.h"

#include <algorithm>
#include <cstring>

#include "core/engine/kernels.h"

namespace corvalo {

void NetworkCopy::capture(const NeuralNet& net) {
  const auto L = static_cast<size_t>(std::max<int32_t>(net.getLayerCount(), 0));
  const ProfileInt* sizes = net.getLayerSizes();
  const std::vector<int32_t> shape(sizes, sizes + L);
  if (L < 2) {
    sizes_.clear();
    return;
  }
  if (shape != sizes_) {
    sizes_.clear();  // stays empty if an allocation below fails
    biases_.assign(L, {});
    weights_.assign(L, {});
    rows_.assign(L, {});
    activations_.assign(L, {});
    // One buffer serves each layer in turn, so it is as long as the widest.
    sums_.assign(static_cast<size_t>(*std::max_element(shape.begin(), shape.end())), 0.0f);
    for (size_t i = 0; i < L; ++i) {
      const auto n = static_cast<size_t>(shape[i]);
      activations_[i].assign(n, 0.0f);
      if (i == 0) continue;
      const auto below = static_cast<size_t>(shape[i - 1]);
      biases_[i].assign(n, 0.0f);
      weights_[i].assign(n * below, 0.0f);
      rows_[i].resize(n);
      // These pointers stay valid because the weights are not resized until the topology changes.
      for (size_t j = 0; j < n; ++j) rows_[i][j] = &weights_[i][j * below];
    }
    sizes_ = shape;
  }
  for (size_t i = 1; i < L; ++i) {
    const auto below = static_cast<size_t>(sizes_[i - 1]);
    std::memcpy(biases_[i].data(), net.getBiases()[i], biases_[i].size() * sizeof(float));
    for (size_t j = 0; j < biases_[i].size(); ++j)
      std::memcpy(&weights_[i][j * below], net.getWeights()[i][j], below * sizeof(float));
  }
}

uint64_t NetworkCopy::parameterCount() const {
  uint64_t n = 0;
  // A neuron has one weight per input plus a bias: sizes 2, 3, 1 give 3 * 3 + 1 * 4 = 13.
  for (size_t i = 1; i < sizes_.size(); ++i)
    n += static_cast<uint64_t>(sizes_[i]) * (static_cast<uint64_t>(sizes_[i - 1]) + 1);
  return n;
}

const float* NetworkCopy::run(const float* input) {
  const kernels::Table& kt = kernels::table();
  std::memcpy(activations_[0].data(), input, activations_[0].size() * sizeof(float));
  for (size_t i = 1; i < sizes_.size(); ++i) {
    kt.dotRows(activations_[i - 1].data(), sizes_[i - 1], rows_[i].data(), sizes_[i], sums_.data());
    kt.activateRow(sums_.data(), biases_[i].data(), activations_[i].data(), sizes_[i]);
  }
  return activations_.back().data();
}

}  // namespace corvalo
