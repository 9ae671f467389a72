#pragma once
// Pixel arithmetic of the two drawing windows. Every truncated expression is formed in
// long double (a 64-bit mantissa on x86-64) from the constants' double or float values,
// so that, for example, trunc(500 * 0.04f) is 19 and trunc(500 * 0.03) is 14.
#include <cmath>
#include <cstdint>

namespace corvalo {

// Truncates toward zero. A value that is not a number gives 0 and huge values are held
// to +-2^20, far outside any window but safe for every drawing back end.
inline int32_t truncPixel(long double v) {
  constexpr long double kLimit = 1048576.0L;
  if (std::isnan(v)) return 0;
  if (v > kLimit) return static_cast<int32_t>(kLimit);
  if (v < -kLimit) return -static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(v);
}

}  // namespace corvalo
