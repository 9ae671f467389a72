#pragma once
// The legal range of every setting a user can type or a network file can bring: the
// field checks of the panel and the parameter dialogs, and the network file reader, take
// them from here. Inclusive; floats are compared in single precision.
#include <cstdint>

namespace corvalo::ranges {

template <class T>
struct Range {
  T min;
  T max;
  constexpr bool contains(T v) const { return v >= min && v <= max; }  // false for NaN
};

inline constexpr Range<float> gain{0.000001f, 100.0f};
inline constexpr Range<float> momentum{0.0f, 1.0f};
inline constexpr Range<float> tolerance{0.0f, 1.0f};
inline constexpr Range<float> errorMargin{0.0f, 1.0f};
inline constexpr Range<float> patternClip{0.0f, 1.0f};
// Each weight bound; besides, the minimum may not exceed the maximum.
inline constexpr Range<float> weightBound{-1000000.0f, 1000000.0f};
inline constexpr Range<int32_t> epochs{1, 2000000000};
inline constexpr Range<int32_t> perturbation{0, 100};
inline constexpr Range<int32_t> saturation{0, 100};
// Under cross-validation: keep the best network (a flag) and the epochs without a better
// testing error before the run stops (0: never).
inline constexpr Range<int32_t> keepBest{0, 1};
inline constexpr Range<int32_t> patience{0, 1000000};

// L2 weight decay lambda.
inline constexpr Range<float> weightDecay{0.0f, 1.0f};

inline constexpr Range<float> rpropWtInc{1.0f, 2.0f};
inline constexpr Range<float> rpropWtDec{0.0f, 1.0f};
inline constexpr Range<float> rpropWtMin{0.000001f, 0.0001f};
inline constexpr Range<float> rpropWtMax{0.001f, 100.0f};
inline constexpr Range<float> rpropIniWt{0.000001f, 1.0f};
inline constexpr Range<float> quickPropMu{1.0f, 10.0f};
inline constexpr Range<float> dbdWtInc{0.001f, 1.0f};
inline constexpr Range<float> dbdWtDec{0.001f, 1.0f};
inline constexpr Range<float> dbdAverage{0.0f, 1.0f};

}  // namespace corvalo::ranges
