#pragma once
// What a network of given sizes and bounds takes: the memory it needs, and the weight
// bounds it is given. The weights reader and the session's commands ask.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/neuralnet.h"
#include "core/formats/file_names.h"

namespace corvalo {

// Whether the current network is freed before a new one is obtained, or stays beside
// it until the new one is complete.
enum class NetworkRoom { ReplacingCurrent, BesideCurrent };

// When a network of these sizes cannot fit in this machine's memory, the text that
// says how much it needs and how much there is; std::nullopt when it fits. The current
// network (`current`, or none) counts as freed when the new one replaces it first.
std::optional<std::string> memoryShortage(const NeuralNet* current, int32_t layerCount, const ProfileInt* sizes,
                                          NetworkRoom room = NetworkRoom::ReplacingCurrent);

// The text that says a keep-best run of `net` cannot obtain the copy of its best epoch
// within `room` bytes.
std::string bestCopyShortage(const NeuralNet& net, uint64_t room);

// A weight bound of the settings as the network takes it: truncated toward zero to a
// whole number; beyond the range of ProfileInt (16 bits in Corvalo16, where a network
// file's [MAXWEIGHTS] 100000 must not become a negative bound) it is clamped, and NaN
// gives 0.
ProfileInt truncateBound(float v);

}  // namespace corvalo
