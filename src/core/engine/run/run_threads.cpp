#include "core/engine/run/run_threads.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "core/engine/pool.h"

namespace corvalo {

namespace {

std::atomic<int32_t> chosen{0};
std::atomic<int64_t> split{NeuralNet::kSplitWeights};

const char* threadsVariable() {
  const char* text = std::getenv("CORVALO_THREADS");
  return text && *text ? text : nullptr;
}

int32_t fromEnvironment() {
  const char* text = threadsVariable();
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > kMaxRunThreads) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

const char* ignoredThreadsVariable() {
  const char* text = threadsVariable();
  return text && fromEnvironment() == 0 ? text : nullptr;
}

std::string ignoredThreadsWarning() {
  const char* ignored = ignoredThreadsVariable();
  if (!ignored) return {};
  return std::string("CORVALO_THREADS=") + ignored + " is not a thread count from 1 to " +
         std::to_string(kMaxRunThreads) + "; every core is used";
}

void setRunThreads(int32_t threads, int64_t splitWeights) {
  chosen.store(threads, std::memory_order_relaxed);
  split.store(splitWeights, std::memory_order_relaxed);
}

int64_t runSplitWeights() { return split.load(std::memory_order_relaxed); }

int32_t runThreads() {
  const int32_t set = chosen.load(std::memory_order_relaxed);
  if (set > 0) return set;
  const int32_t env = fromEnvironment();
  if (env > 0) return env;
  return availableCores() < kMaxRunThreads ? availableCores() : kMaxRunThreads;
}

}  // namespace corvalo
