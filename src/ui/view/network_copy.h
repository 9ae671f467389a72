#pragma once
// A copy of a network's biases and weights that answers inputs as the network does
// (the same kernels, the same bits), for pictures drawn while a run changes the network
// on another thread: the copy is taken while that thread waits.
#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/neuralnet.h"

namespace corvalo {

class NetworkCopy {
 public:
  // Copies the topology, biases and weights of `net`. Throws std::bad_alloc.
  void capture(const NeuralNet& net);
  void clear() { sizes_.clear(); }
  bool empty() const { return sizes_.empty(); }
  // The layer sizes, inputs first; empty before the first capture.
  std::span<const int32_t> sizes() const { return sizes_; }
  int32_t inputs() const { return sizes_.empty() ? 0 : sizes_.front(); }
  int32_t outputs() const { return sizes_.empty() ? 0 : sizes_.back(); }
  // Biases and weights in all.
  uint64_t parameterCount() const;

  // Runs inputs() values through the copy; the outputs() answers stay until the next run.
  const float* run(const float* input);

 private:
  std::vector<int32_t> sizes_;
  std::vector<std::vector<float>> biases_;   // [i][j], layers 1 ... L-1
  std::vector<std::vector<float>> weights_;  // [i]: the rows of layer i one after the other
  std::vector<std::vector<const float*>> rows_;
  std::vector<std::vector<float>> activations_;
  std::vector<float> sums_;  // of the layer being computed
};

}  // namespace corvalo
