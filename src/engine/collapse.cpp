#include "engine/collapse.h"

#include <memory>
#include <new>

namespace corvalo {

namespace {

// Running smallest and largest value of each of n outputs; obtained without exceptions
// (ok() is false when there was no memory for it).
class Spread {
 public:
  Spread(const float* first, int32_t n)
      : n_(static_cast<size_t>(n)), low_(new (std::nothrow) float[n_]), high_(new (std::nothrow) float[n_]) {
    if (!ok()) return;
    for (size_t k = 0; k < n_; ++k) low_[k] = high_[k] = first[k];
  }
  bool ok() const { return low_ && high_; }
  // Takes in v; true while every spread stays below kCollapseSpread (a NaN's never does).
  bool narrowAfter(const float* v) {
    for (size_t k = 0; k < n_; ++k) {
      if (v[k] < low_[k]) low_[k] = v[k];
      if (v[k] > high_[k]) high_[k] = v[k];
      if (!(high_[k] - low_[k] < kCollapseSpread)) return false;
    }
    return true;
  }

 private:
  size_t n_;
  std::unique_ptr<float[]> low_, high_;
};

}  // namespace

bool outputsCollapsed(NeuralNet& net, const float* const* inputs, const float* const* targets, uint32_t m) {
  if (m < 2) return false;
  const int32_t last = net.getLayerCount() - 1;
  const int32_t outputs = net.getLayerSizes()[last];
  // Targets that hardly differ are met by a constant answer.
  Spread wanted(targets[0], outputs);
  if (!wanted.ok()) return false;
  bool differ = false;
  for (uint32_t p = 1; p < m && !differ; ++p) differ = !wanted.narrowAfter(targets[p]);
  if (!differ) return false;

  const float* const* activations = net.getActivations();
  net.forwardPass(inputs[0]);
  Spread answers(activations[last], outputs);
  if (!answers.ok() || !answers.narrowAfter(activations[last])) return false;  // no memory, or NaN
  for (uint32_t p = 1; p < m; ++p) {
    net.forwardPass(inputs[p]);
    if (!answers.narrowAfter(activations[last])) return false;
  }
  return true;
}

}  // namespace corvalo
