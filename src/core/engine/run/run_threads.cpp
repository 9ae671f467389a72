/*
 * Picks the default thread count from CORVALO_THREADS or the available cores. Both the count and
 * the warning rely on fromEnvironment(), so they agree on which values are valid.
 */
#include "core/engine/run/run_threads.h"

#include <cerrno>
#include <cstdlib>

#include "core/engine/pool.h"

namespace corvalo {

namespace {

const char* threadsVariable() {
  const char* text = std::getenv("CORVALO_THREADS");
  return text && *text ? text : nullptr;
}

int32_t fromEnvironment() {
  const char* text = threadsVariable();
  if (!text) return 0;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale error would reject a valid
  // count.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // "8x" stops at the x and "300" exceeds 256, so both give 0.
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

int32_t defaultRunThreads() {
  const int32_t env = fromEnvironment();
  if (env > 0) return env;
  return availableCores() < kMaxRunThreads ? availableCores() : kMaxRunThreads;
}

}  // namespace corvalo
