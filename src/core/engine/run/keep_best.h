#pragma once
// The best epoch of a cross-validated run: the one with the lowest testing error so far,
// its figures and, when asked, a copy of its biases and weights. Only the worker uses
// it, between two epochs, so the copy never sees a network in the middle of an epoch.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/engine/neuralnet.h"
#include "core/engine/run/run_driver.h"

namespace corvalo {

class BestKeeper {
 public:
  // A new run: nothing measured, nothing kept (the copy's storage stays for reuse).
  void reset();
  // Obtains storage for a copy of `count` biases and weights unless it has it already;
  // false when the memory cannot be had. Nothing throws.
  bool reserve(size_t count);
  // After a cross-validated epoch with the figures `figures` and the testing error
  // `error`: true when the error is the lowest so far (a NaN never is). Then, with
  // `copy`, takes a copy of the network's biases and weights into the reserved storage
  // (reserving it now when it is missing: a copy that cannot be had is not taken).
  bool observe(const NeuralNet& net, const EpochFigures& figures, float error, bool copy);
  // Cross-validated epochs since the best one (all of them while none improved).
  uint32_t epochsSinceBest() const { return sinceBest_; }
  // True when the copy holds the best epoch's biases and weights.
  bool holdsBest() const { return measured_ && copiedEpoch_ == best_.epoch; }
  const EpochFigures& bestFigures() const { return best_; }
  float bestError() const { return bestError_; }
  bool measured() const { return measured_; }
  // Puts the copy back into `net` (a network of the same shape); false without a copy
  // of the best epoch.
  bool restore(NeuralNet& net) const;

 private:
  std::unique_ptr<float[]> copy_;
  size_t capacity_ = 0;  // floats of copy_
  size_t copied_ = 0;    // floats of the copy taken
  EpochFigures best_{};
  float bestError_ = 0.0f;
  bool measured_ = false;
  uint32_t copiedEpoch_ = 0;
  uint32_t sinceBest_ = 0;
};

}  // namespace corvalo
