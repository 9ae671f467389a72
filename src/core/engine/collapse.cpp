#include "core/engine/collapse.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace corvalo {

namespace {

// The running mean, sum of squared deviations (Welford) and range of each of n values
// over up to m patterns; obtained without exceptions (ok() is false when there was no
// memory for it).
class Deviations {
 public:
  // The bounds of spreadBeyond and deviatesBeyond. The second is raised a little over
  // m x kCollapseDeviation^2 so that the rounding of anyDeviates's test cannot make it
  // false once the sum reaches it.
  Deviations(int32_t n, uint32_t m)
      : n_(static_cast<size_t>(n)),
        stats_(new (std::nothrow) Stat[n_]),
        range_(kCollapseDeviation * std::sqrt(2.0 * m)),
        squares_(static_cast<double>(m) * kCollapseDeviation * kCollapseDeviation * (1.0 + 1e-9)) {}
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
  bool spreadBeyond() const {
    for (size_t k = 0; k < n_; ++k)
      if (stats_[k].high - stats_[k].low >= range_) return true;
    return false;
  }
  // True when some value's squared deviations so far reach what m patterns of deviation
  // kCollapseDeviation sum to: the sum never falls as patterns come in (each term is a
  // product of two numbers of the same sign), so anyDeviates after all m would be true.
  bool deviatesBeyond() const {
    for (size_t k = 0; k < n_; ++k)
      if (stats_[k].squares >= squares_) return true;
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
  double range_, squares_;
};

}  // namespace

bool outputsCollapsed(NeuralNet& net, const float* const* inputs, const float* const* targets, uint32_t m) {
  if (m < 2) return false;
  const int32_t outputs = net.getLayerSizes()[net.getLayerCount() - 1];
  Deviations wanted(outputs, m);
  Deviations answers(outputs, m);
  if (!wanted.ok() || !answers.ok()) return false;
  // Targets and answers are taken in together, pattern by pattern: answers that spread
  // are an answer whatever the targets, so a trained network's check ends within the
  // first chunks.
  bool apart = false;  // some answers or targets already tell it is no collapse
  net.forwardSet(inputs, targets, m, [&](const float* rows, const float* wants, uint32_t count) {
    for (size_t q = 0; q < count; ++q) {
      const size_t at = q * static_cast<size_t>(outputs);
      if (!wanted.add(wants + at) || !answers.add(rows + at) || answers.spreadBeyond() || answers.deviatesBeyond()) {
        apart = true;
        return false;
      }
    }
    return true;
  });
  // Targets that hardly differ are met by a constant answer.
  return !apart && wanted.anyDeviates() && !answers.anyDeviates();
}

}  // namespace corvalo
