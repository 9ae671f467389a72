/*
 * Defines the one shared threshold array, starting from the defaults.
 */
#include "ui/view/color_scale.h"

namespace corvalo {

std::array<float, kThresholdCount> scaleThresholds = kDefaultThresholds;

}  // namespace corvalo
