#pragma once
// How many threads a training run shares its passes among, by default.
#include <cstdint>
#include <string>

namespace corvalo {

inline constexpr int32_t kMaxRunThreads = 256;

// The count a session starts with: the CORVALO_THREADS environment variable when it
// holds a whole number from 1 to kMaxRunThreads, otherwise the cores this process may run
// on (at most kMaxRunThreads). A front end's option (corvalo-train --threads) replaces it
// in its session.
int32_t defaultRunThreads();
// The text of CORVALO_THREADS when it is set but holds no count from 1 to kMaxRunThreads
// (the runs then use every core); nullptr when it is unset or valid.
const char* ignoredThreadsVariable();
// What the programs tell of such a variable: "CORVALO_THREADS=abc is not a thread count
// from 1 to 256; every core is used"; empty when there is nothing to tell.
std::string ignoredThreadsWarning();

}  // namespace corvalo
