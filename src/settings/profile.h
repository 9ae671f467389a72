#pragma once
// The build profile: the few values in which the two builds of the program differ.
// Only the 32-bit desktop profile exists today; every limit is read from here.
#include <cstdint>

namespace corvalo {

struct BuildProfile {
  const char* programTitle;
  int32_t minHiddenLayers;
  int32_t maxHiddenLayers;
  int32_t maxHiddenNeurons;
  int32_t maxInputs;   // inputs per pattern
  int32_t maxOutputs;  // outputs per pattern
  uint32_t maxPatterns;
  bool workerThread;  // train on a worker thread (else on a window timer)
  bool toolbar;
};

inline constexpr BuildProfile profile{
    .programTitle = "Corvalo32",
    .minHiddenLayers = 0,
    .maxHiddenLayers = 5,
    .maxHiddenNeurons = 1000000,
    .maxInputs = 1000000,
    .maxOutputs = 1000000,
    .maxPatterns = 2000000000u,
    .workerThread = true,
    .toolbar = true,
};

inline constexpr int32_t minHiddenLayers = profile.minHiddenLayers;
inline constexpr int32_t maxHiddenLayers = profile.maxHiddenLayers;
inline constexpr int32_t maxHiddenNeurons = profile.maxHiddenNeurons;

}  // namespace corvalo
