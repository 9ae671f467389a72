/*
 * Joins 15-bit draws into wide ones, rejecting the uneven tail, and makes restart seeds from a
 * fixed value or a hash of clock, process id and seed count.
 */
#include "core/engine/random.h"

#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace corvalo {

uint32_t Random::wideDraw(uint32_t n) {
  const int draws = n > (1u << 30) ? 3 : 2;
  const uint64_t span = uint64_t{1} << (15 * draws);
  // For n = 40000, span is 2^30 and limit 1073720000; keeping the 21824 values above it would
  // favour small remainders. n = 0 would divide by zero.
  const uint64_t limit = span - span % n;
  for (;;) {
    uint64_t r = 0;
    for (int i = 0; i < draws; ++i) r = (r << 15) | static_cast<uint64_t>(draw());
    if (r < limit) return static_cast<uint32_t>(r % n);
  }
}

uint32_t Random::nextSeed() {
  // A fixed seed repeats on every call and leaves seedsGiven_ alone.
  if (fixedSeed_) return *fixedSeed_;
  // The generator's address tells two sessions apart that draw a seed in the same
  // nanosecond.
  return clockSeed(seedsGiven_++ + (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) << 20));
}

uint32_t clockSeed(uint64_t drawn) {
  constexpr uint64_t kIncrement = 0x9E3779B97F4A7C15ull;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t nanoseconds = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
  const uint64_t process = static_cast<uint64_t>(getpid());
  return static_cast<uint32_t>(Random::mix(Random::mix(nanoseconds ^ (process << 40)) + drawn * kIncrement) >> 32);
}

}  // namespace corvalo
