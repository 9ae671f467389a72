#include "ui/view/surface_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace corvalo {

namespace {

// Tableau's ten: distinct in hue and lightness.
constexpr std::array<Color, 10> kClassColors = {{{31, 119, 180},
                                                 {255, 127, 14},
                                                 {44, 160, 44},
                                                 {214, 39, 40},
                                                 {148, 103, 189},
                                                 {140, 86, 75},
                                                 {227, 119, 194},
                                                 {127, 127, 127},
                                                 {188, 189, 34},
                                                 {23, 190, 207}}};

constexpr Color kWhite{255, 255, 255};

// `share` (0 to 1) of the way from white to `full`.
Color fromWhite(Color full, double share) {
  auto mix = [share](uint8_t c) {
    return static_cast<uint8_t>(std::lround(255.0 + (static_cast<double>(c) - 255.0) * share));
  };
  return {mix(full.red), mix(full.green), mix(full.blue)};
}

}  // namespace

Color classColor(int32_t k) { return kClassColors[static_cast<size_t>(k < 0 ? 0 : k) % kClassColors.size()]; }

ClassAnswer classAnswer(const float* outputs, int32_t count) {
  ClassAnswer a;
  if (count <= 0) return a;
  for (int32_t k = 1; k < count; ++k)
    if (outputs[k] > outputs[a.winner] || (std::isnan(outputs[a.winner]) && !std::isnan(outputs[k]))) a.winner = k;
  float second = -INFINITY;
  for (int32_t k = 0; k < count; ++k)
    if (k != a.winner) second = std::isnan(outputs[k]) ? outputs[k] : std::max(second, outputs[k]);
  // A single output leads over nothing: its answer is its own confidence.
  const float lead = count == 1 ? outputs[0] : outputs[a.winner] - second;
  a.confidence = std::isnan(lead) ? 0.0f : std::clamp(lead, 0.0f, 1.0f);
  return a;
}

Color classShade(const ClassAnswer& answer) {
  // Step 0 (no lead) is still tinted, so that the winner shows everywhere.
  const auto step = std::min<int32_t>(static_cast<int32_t>(answer.confidence * kShades), kShades - 1);
  return fromWhite(classColor(answer.winner), 0.15 + 0.45 * step / (kShades - 1));
}

Color divergingColor(float value) {
  if (std::isnan(value)) return {160, 160, 160};
  constexpr Color kLow{59, 76, 192};  // blue
  constexpr Color kHigh{180, 4, 38};  // red
  const float v = std::clamp(value, 0.0f, 1.0f);
  // Steps of 1 / (2 kShades) either side of 0.5; 0.5 itself is white.
  const double away = std::fabs(static_cast<double>(v) - 0.5) * 2.0;
  const double step = std::ceil(away * kShades - 1e-9) / kShades;
  return fromWhite(v < 0.5f ? kLow : kHigh, 0.85 * step);
}

namespace {

// The multiples of `step` from lo to hi; more than `cap` of them count as too many.
std::vector<double> multiples(double lo, double hi, double step, size_t cap) {
  std::vector<double> ticks;
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) {
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    if (ticks.size() > cap) break;
  }
  return ticks;
}

}  // namespace

std::vector<double> roundTicks(double lo, double hi, int32_t most) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || most < 2) return {};
  // Round steps upwards from a tenth of the even split: the first that gives at most
  // `most` ticks, unless it gives fewer than 2; then the last that gave 2 or more.
  const double rough = (hi - lo) / (most - 1);
  double power = std::pow(10.0, std::floor(std::log10(rough)) - 1.0);
  if (!(power > 0.0) || !std::isfinite(power)) return {};
  std::vector<double> twoOrMore;
  for (int tries = 0; tries < 9; ++tries) {
    const double step = power * std::array<double, 3>{1.0, 2.0, 5.0}[static_cast<size_t>(tries % 3)];
    std::vector<double> ticks = multiples(lo, hi, step, static_cast<size_t>(40 * most));
    if (ticks.size() <= static_cast<size_t>(most)) return ticks.size() >= 2 || twoOrMore.empty() ? ticks : twoOrMore;
    twoOrMore = std::move(ticks);
    if (tries % 3 == 2) power *= 10.0;
  }
  return twoOrMore;
}

std::string tickLabel(double value, double step) {
  if (std::fabs(value) < std::fabs(step) * 1e-6) return "0";
  // As many decimals as the step has: steps are 1, 2 or 5 times a power of ten.
  const int decimals =
      std::isfinite(step) && step > 0.0 ? std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 12) : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace corvalo
