#pragma once
// The colour scale shared by the network view and the "Change Scale" dialog: six
// ascending thresholds split all values into seven colour bands.
#include <array>

#include "ui/platform/canvas.h"

namespace corvalo {

inline constexpr int kBandCount = 7;
inline constexpr int kThresholdCount = 6;

inline constexpr std::array<float, kThresholdCount> kDefaultThresholds = {-5.0f, -1.0f, -0.5f, 0.5f, 1.0f, 5.0f};

// Band colours, index = band: black, blue, green, cyan, red, magenta, yellow.
inline constexpr std::array<Color, kBandCount> bandColors = {
    {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0}}};

// t0 <= t1 <= ... <= t5, kept so by the dialog; the defaults at every program start.
// Read and written on the UI thread only.
extern std::array<float, kThresholdCount> scaleThresholds;

// The smallest k with v < t[k], or 6: a value equal to a threshold belongs to the upper
// band, and a value that is not a number to band 0.
inline int band(float v) {
  for (int k = 0; k < kThresholdCount; ++k)
    if (!(v >= scaleThresholds[k])) return k;
  return kThresholdCount;
}

}  // namespace corvalo
