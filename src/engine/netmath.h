#pragma once
// The scalar formulas the passes and rules share.
#include <cmath>

namespace corvalo {

// The logistic activation with its exact clamps: above 50 gives 1, below -50 gives 0,
// 50 and -50 themselves go through 1 / (e^-s + 1), evaluated in double precision and
// stored in single precision.
inline float logistic(float s) {
  if (s > 50.0f) return 1.0f;
  if (s < -50.0f) return 0.0f;
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(s)) + 1.0));
}

// v = hi when v > hi; then v = lo when v < lo (so lo wins when lo > hi).
inline float boundValue(float v, float lo, float hi) {
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}

// The ending of every batch step and adaptive rule: new = change * momentum + step +
// value, bounded and stored; the change actually made becomes the previous change.
inline void moveBy(float& value, float& change, float step, float momentum, float lo, float hi) {
  const float old = value;
  value = boundValue(change * momentum + step + old, lo, hi);
  change = value - old;
}

}  // namespace corvalo
