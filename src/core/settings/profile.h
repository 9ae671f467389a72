#pragma once
// The build profile: the values in which the two programs built from this source differ,
// Corvalo32 and Corvalo16. CORVALO_PROFILE (32 or 16) is set by the build for every
// library of one profile (cmake/corvalo.cmake); this is the only place that reads it.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#ifndef CORVALO_PROFILE
#error "CORVALO_PROFILE is not set: link a corvalo_*_32 or corvalo_*_16 library"
#endif

namespace corvalo {

struct BuildProfile {
  int32_t bits;              // 32 or 16
  const char* programTitle;  // window titles, message captions, the About box
  const char* resourceName;  // the main menu and the program icon
  int32_t minHiddenLayers;
  int32_t maxHiddenLayers;
  int32_t maxHiddenNeurons;
  int32_t maxInputs;   // inputs per pattern
  int32_t maxOutputs;  // outputs per pattern
  uint32_t maxPatterns;
  bool platformCheck;            // start-up refuses an unknown platform id
  bool workerThread;             // train on a worker thread (else one epoch per 1 ms window tick)
  bool toolbar;                  // the main window's toolbar with its tooltips
  bool builtInMethodParameters;  // setMethod hands over fixed values, not the settings
  int32_t trainId;               // the Train button's control id
  const char* conflictLineEnd;   // ends lines 2 and 3 of the weights/training conflict messages
};

inline constexpr BuildProfile profile32{
    .bits = 32,
    .programTitle = "Corvalo32",
    .resourceName = "ORV32",
    .minHiddenLayers = 0,
    .maxHiddenLayers = 5,
    .maxHiddenNeurons = 1000000,
    .maxInputs = 1000000,
    .maxOutputs = 1000000,
    .maxPatterns = 2000000000u,
    .platformCheck = true,
    .workerThread = true,
    .toolbar = true,
    .builtInMethodParameters = false,
    .trainId = 555,
    .conflictLineEnd = "",
};

inline constexpr BuildProfile profile16{
    .bits = 16,
    .programTitle = "Corvalo16",
    .resourceName = "ORV16",
    .minHiddenLayers = 0,
    .maxHiddenLayers = 5,
    .maxHiddenNeurons = 500,
    .maxInputs = 500,
    .maxOutputs = 500,
    .maxPatterns = 10000u,
    .platformCheck = false,
    .workerThread = false,
    .toolbar = false,
    .builtInMethodParameters = true,
    .trainId = 1,
    .conflictLineEnd = ".",
};

static_assert(CORVALO_PROFILE == 32 || CORVALO_PROFILE == 16, "CORVALO_PROFILE is 32 or 16");
inline constexpr BuildProfile profile = CORVALO_PROFILE == 16 ? profile16 : profile32;

// The whole-number fields of the settings and the network (layer count and sizes,
// weight bounds, perturbation, saturation, the two flags, saturation counts).
using ProfileInt = std::conditional_t<profile.bits == 16, int16_t, int32_t>;
// The number of patterns of a pattern set.
using PatternCount = std::conditional_t<profile.bits == 16, uint16_t, uint32_t>;

static_assert(profile.maxPatterns <= std::numeric_limits<PatternCount>::max());
static_assert(profile.maxInputs <= std::numeric_limits<ProfileInt>::max());
static_assert(profile.maxHiddenNeurons <= std::numeric_limits<ProfileInt>::max());
// A saturation count counts the patterns of one epoch.
static_assert(profile.maxPatterns <= static_cast<uint32_t>(std::numeric_limits<ProfileInt>::max()));

inline constexpr int32_t minHiddenLayers = profile.minHiddenLayers;
inline constexpr int32_t maxHiddenLayers = profile.maxHiddenLayers;
inline constexpr int32_t maxHiddenNeurons = profile.maxHiddenNeurons;

}  // namespace corvalo
