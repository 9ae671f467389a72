#include "engine/run/keep_best.h"

#include <cmath>

namespace corvalo {

void BestKeeper::reset() {
  best_ = EpochFigures{};
  bestError_ = 0.0f;
  measured_ = false;
  copiedEpoch_ = 0;
  sinceBest_ = 0;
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
  if (copy) {
    copy_.resize(net.parameterCount());
    net.copyParameters(copy_.data());
    copiedEpoch_ = figures.epoch;
  }
  return true;
}

bool BestKeeper::restore(NeuralNet& net) const {
  if (!holdsBest() || copy_.size() != net.parameterCount()) return false;
  net.setParameters(copy_.data());
  return true;
}

}  // namespace corvalo
