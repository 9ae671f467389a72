/*
 * Tracks the best epoch's figures and, on request, a copy of its parameters. observe() tags the
 * copy with its epoch, and restore() writes it back only while that tag matches the best epoch.
 */
#include "core/engine/run/keep_best.h"

#include <cmath>
#include <new>

namespace corvalo {

void BestKeeper::reset() {
  best_ = EpochFigures{};
  bestError_ = 0.0f;
  measured_ = false;
  copiedEpoch_ = 0;
  sinceBest_ = 0;
}

bool BestKeeper::reserve(size_t count) {
  if (capacity_ >= count) return true;
  copy_.reset();
  // Zeroed before allocating, so a failure leaves no capacity claimed for an empty copy_.
  capacity_ = 0;
  copy_.reset(new (std::nothrow) float[count]);
  if (!copy_) return false;
  capacity_ = count;
  return true;
}

bool BestKeeper::observe(const NeuralNet& net, const EpochFigures& figures, float error, bool copy) {
  // The first of equal errors stays the best: a later epoch must do strictly better.
  const bool improved = !std::isnan(error) && (!measured_ || error < bestError_);
  if (!improved) {
    ++sinceBest_;
    return false;
  }
  measured_ = true;
  best_ = figures;
  bestError_ = error;
  sinceBest_ = 0;
  if (copy && reserve(net.parameterCount())) {
    net.copyParameters(copy_.get());
    copied_ = net.parameterCount();
    // If no copy was taken, the older epoch stays here, so holdsBest() turns false and restore()
    // refuses the outdated weights.
    copiedEpoch_ = figures.epoch;
  }
  return true;
}

bool BestKeeper::restore(NeuralNet& net) const {
  if (!holdsBest() || copied_ != net.parameterCount()) return false;
  net.setParameters(copy_.get());
  return true;
}

}  // namespace corvalo
