#pragma once
// How many threads a training run shares its passes among.
#include <cstdint>
#include <string>

#include "core/engine/neuralnet.h"

namespace corvalo {

// The count for the runs that start from now on (corvalo-train --threads, tests); 0
// brings back the default: the CORVALO_THREADS environment variable when it holds a
// whole number from 1 to kMaxRunThreads, otherwise the cores this process may run on.
// `splitWeights` is the network's threshold for sharing a pass (tests give 0 to share
// every pass of a small network).
void setRunThreads(int32_t threads, int64_t splitWeights = NeuralNet::kSplitWeights);
int32_t runThreads();
int64_t runSplitWeights();
// The text of CORVALO_THREADS when it is set but holds no count from 1 to kMaxRunThreads
// (the runs then use every core); nullptr when it is unset or valid.
const char* ignoredThreadsVariable();
// What the programs tell of such a variable: "CORVALO_THREADS=abc is not a thread count
// from 1 to 256; every core is used"; empty when there is nothing to tell.
std::string ignoredThreadsWarning();

inline constexpr int32_t kMaxRunThreads = 256;

}  // namespace corvalo
