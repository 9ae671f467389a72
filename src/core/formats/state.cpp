/*
 * Converts weight bounds to ProfileInt and words the messages for networks too big for memory. The
 * shortage check sets the bytes needed against the bytes obtainable and gives text only when the
 * need is larger. The best-copy text compares nothing, so its caller must already have found the
 * room too small. No state is kept between calls.
 */
#include "core/formats/state.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/engine/memory_limit.h"

namespace corvalo {

ProfileInt truncateBound(float v) {
  constexpr ProfileInt kLowest = std::numeric_limits<ProfileInt>::min();
  constexpr ProfileInt kHighest = std::numeric_limits<ProfileInt>::max();
  // NaN fails both limit tests below and would reach the cast, where its conversion is undefined.
  if (std::isnan(v)) return 0;
  // The lowest limit is a float exactly; the highest is, or rounds up to 2^31: every
  // float below it converts without overflow.
  if (v >= static_cast<float>(kHighest)) return kHighest;
  if (v <= static_cast<float>(kLowest)) return kLowest;
  return static_cast<ProfileInt>(v);
}

namespace {

std::string formatBytes(uint64_t bytes) {
  char text[32];
  const double b = static_cast<double>(bytes);
  // Units are decimal and chosen before rounding, so 999960000 bytes print as "1000.0 MB", not as
  // GB.
  if (b >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
  else if (b >= 1e6)
    std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f kB", b / 1e3);
  return text;
}

}  // namespace

std::optional<std::string> memoryShortage(const NeuralNet* current, int32_t layerCount, const ProfileInt* sizes,
                                          NetworkRoom room) {
  const uint64_t needed = NeuralNet::bytesNeeded(layerCount, sizes);
  // Memory of the current network counts only if it goes first; beside the new one it stays
  // occupied and adds nothing.
  const uint64_t freed = current && room == NetworkRoom::ReplacingCurrent
                             ? NeuralNet::bytesNeeded(current->getLayerCount(), current->getLayerSizes())
                             : 0;
  const uint64_t obtainable = obtainableBytes(freed);
  if (needed <= obtainable) return std::nullopt;
  std::string topology;
  for (int32_t i = 0; i < layerCount; ++i) {
    // Sizes 2, 3 and 1 give "2-3-1".
    if (i > 0) topology += '-';
    topology += std::to_string(sizes[i]);
  }
  return "A " + topology + " network needs " + formatBytes(needed) + " of memory,\nmore than the " +
         formatBytes(obtainable) + " this program can obtain.\nTry a smaller network.";
}

std::string bestCopyShortage(const NeuralNet& net, uint64_t room) {
  const int32_t layers = net.getLayerCount();
  const ProfileInt* sizes = net.getLayerSizes();
  std::string topology;
  for (int32_t i = 0; i < layers; ++i) {
    if (i > 0) topology += '-';
    topology += std::to_string(sizes[i]);
  }
  std::string text = "Keeping the best epoch of the ";
  text += topology;
  text += " network needs ";
  // Only the parameters are counted here, not the bytesNeeded of a whole second network.
  text += formatBytes(NeuralNet::parameterBytes(layers, sizes));
  text += " of memory for a copy,\nmore than the ";
  text += formatBytes(room);
  text += " this program can obtain.\nTry a smaller network or a run without Keep Best Network.";
  return text;
}

}  // namespace corvalo
