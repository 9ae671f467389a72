#pragma once
// The scalar formulas the passes and rules share.
#include <bit>
#include <cstdint>

namespace corvalo {

// 1 / n! for n = 0 ... 13, computed once by the compiler.
struct InverseFactorials {
  double c[14];
  constexpr InverseFactorials() : c{} {
    double f = 1.0;  // n!, exact up to 13!
    for (int n = 0; n < 14; ++n) {
      if (n > 0) f *= n;
      c[n] = 1.0 / f;
    }
  }
};
inline constexpr InverseFactorials kInverseFactorials{};

// e^x for |x| <= 100, from the basic operations of IEEE arithmetic alone, so that the
// result does not depend on which variant of the C library's exp a processor selects.
// x = k ln 2 + r with |r| <= ln 2 / 2 (the split of ln 2 keeps k ln 2 exact), e^r by its
// Taylor series to r^13 (truncation below 1e-17), times 2^k: within a few units in the
// last place of a double.
// D is double or a vector of doubles, U the unsigned 64-bit integer (vector) of its size:
// the kernels run these very operations lane by lane, so every lane gets the bits of the
// scalar version.
template <typename D, typename U>
[[gnu::always_inline]] inline D expNear(D x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kLn2High = 6.93147180369123816490e-01;  // low 32 bits of the mantissa 0
  constexpr double kLn2Low = 1.90821492927058770002e-10;
  // Adding and taking away 1.5 * 2^52 rounds to the nearest whole number k, which then
  // sits in the low bits of t's mantissa.
  constexpr double kRounder = 6755399441055744.0;
  const D t = x * kLog2e + kRounder;
  const D k = t - kRounder;
  const D r = (x - k * kLn2High) - k * kLn2Low;
  // The series in Estrin's grouping: pairs, then pairs of pairs, ... (short chains).
  const double* c = kInverseFactorials.c;
  const D r2 = r * r;
  const D r4 = r2 * r2;
  const D r8 = r4 * r4;
  const D q0 = c[0] + c[1] * r, q1 = c[2] + c[3] * r, q2 = c[4] + c[5] * r, q3 = c[6] + c[7] * r;
  const D q4 = c[8] + c[9] * r, q5 = c[10] + c[11] * r, q6 = c[12] + c[13] * r;
  const D s0 = q0 + q1 * r2, s1 = q2 + q3 * r2, s2 = q4 + q5 * r2;
  const D p = (s0 + s1 * r4) + (s2 + q6 * r4) * r8;
  // 2^k: k + 1023 shifted into the exponent field (the mantissa of t ends in k's low
  // bits, and everything above them is shifted out).
  const U bits = (std::bit_cast<U>(t) + 1023) << 52;
  return p * std::bit_cast<D>(bits);
}

inline double expDouble(double x) { return expNear<double, uint64_t>(x); }

// The logistic activation with its exact clamps: above 50 gives 1, below -50 gives 0,
// 50 and -50 themselves go through 1 / (e^-s + 1), evaluated in double precision and
// stored in single precision. A not-a-number stays itself.
inline float logistic(float s) {
  if (s > 50.0f) return 1.0f;
  if (s < -50.0f) return 0.0f;
  if (s != s) return s;  // not a number
  return static_cast<float>(1.0 / (expDouble(-static_cast<double>(s)) + 1.0));
}

// tanh with the same clamps: above 50 gives 1, below -50 gives -1, in between
// 2 / (e^-2s + 1) - 1 in double precision, stored in single precision.
inline float tanhUnit(float s) {
  if (s > 50.0f) return 1.0f;
  if (s < -50.0f) return -1.0f;
  if (s != s) return s;
  return static_cast<float>(2.0 / (expDouble(-2.0 * static_cast<double>(s)) + 1.0) - 1.0);
}

// max(0, s); a not-a-number stays itself.
inline float reluUnit(float s) { return s < 0.0f ? 0.0f : s; }

// Softmax of n values v[0], v[stride], ... in place: e_j = e^(v_j - max) in double
// precision, or 0 where v_j lies more than 50 below the largest, summed in order in double
// precision; each v_j = e_j / sum stored in single precision.
inline double softmaxTerm(float v, float top) {
  const double x = static_cast<double>(v) - static_cast<double>(top);
  return x < -50.0 ? 0.0 : expDouble(x);
}

inline void softmaxInPlace(float* v, int32_t n, int32_t stride) {
  float top = v[0];
  for (int32_t j = 1; j < n; ++j)
    if (v[j * stride] > top) top = v[j * stride];
  double sum = 0.0;
  for (int32_t j = 0; j < n; ++j) sum = sum + softmaxTerm(v[j * stride], top);
  for (int32_t j = 0; j < n; ++j) v[j * stride] = static_cast<float>(softmaxTerm(v[j * stride], top) / sum);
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
