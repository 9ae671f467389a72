#include "core/engine/collapse.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace corvalo {

namespace {

// The running mean, sum of squared deviations (Welford) and range of each of n values;
// obtained without exceptions (ok() is false when there was no memory for it).
class Deviations {
 public:
  explicit Deviations(int32_t n) : n_(static_cast<size_t>(n)), stats_(new (std::nothrow) Stat[n_]) {}
  bool ok() const { return stats_ != nullptr; }
  // Takes in the next pattern's n values; false at a value that is not a number.
  bool add(const float* v) {
    ++count_;
    for (size_t k = 0; k < n_; ++k) {
      const double x = v[k];
      if (std::isnan(x)) return false;
      Stat& s = stats_[k];
      if (count_ == 1) s.low = s.high = x;
      s.low = std::min(s.low, x);
      s.high = std::max(s.high, x);
      const double delta = x - s.mean;
      s.mean += delta / static_cast<double>(count_);
      s.squares += delta * (x - s.mean);
    }
    return true;
  }
  // True when some value ranges so far that over m patterns its deviation cannot stay
  // below kCollapseDeviation (m values of range r deviate by at least r / sqrt(2 m)).
  bool spreadBeyond(uint32_t m) const {
    const double bound = kCollapseDeviation * std::sqrt(2.0 * m);
    for (size_t k = 0; k < n_; ++k)
      if (stats_[k].high - stats_[k].low >= bound) return true;
    return false;
  }
  // True when some value's standard deviation over the patterns taken in is at least
  // kCollapseDeviation.
  bool anyDeviates() const {
    for (size_t k = 0; k < n_; ++k)
      if (std::sqrt(stats_[k].squares / static_cast<double>(count_)) >= kCollapseDeviation) return true;
    return false;
  }

 private:
  struct Stat {
    double mean = 0.0, squares = 0.0, low = 0.0, high = 0.0;
  };
  size_t n_;
  uint32_t count_ = 0;
  std::unique_ptr<Stat[]> stats_;
};

}  // namespace

bool outputsCollapsed(NeuralNet& net, const float* const* inputs, const float* const* targets, uint32_t m) {
  if (m < 2) return false;
  const int32_t last = net.getLayerCount() - 1;
  const int32_t outputs = net.getLayerSizes()[last];
  // Targets that hardly differ are met by a constant answer.
  Deviations wanted(outputs);
  if (!wanted.ok()) return false;
  for (uint32_t p = 0; p < m; ++p)
    if (!wanted.add(targets[p])) return false;
  if (!wanted.anyDeviates()) return false;

  Deviations answers(outputs);
  if (!answers.ok()) return false;
  const float* const* activations = net.getActivations();
  for (uint32_t p = 0; p < m; ++p) {
    net.forwardPass(inputs[p]);
    if (!answers.add(activations[last]) || answers.spreadBeyond(m)) return false;
  }
  return !answers.anyDeviates();
}

}  // namespace corvalo
