#include "core/engine/random.h"

#include <time.h>
#include <unistd.h>

#include <atomic>

namespace corvalo {

namespace {

// splitmix64: a 64-bit counter passed through a mixing function; the top 15 bits of
// the mix are the draw, so every value 0 ... 32767 is equally likely.
constexpr uint64_t kIncrement = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kInitialState = 0x853C49E6748FEA9Bull;

thread_local uint64_t state = kInitialState;

// Bit 32 marks "a fixed seed is set"; the low 32 bits hold it.
constexpr uint64_t kFixedFlag = 1ull << 32;
std::atomic<uint64_t> fixedSeed{0};
thread_local uint64_t threadFixedSeed = 0;
std::atomic<uint64_t> seedsDrawn{0};

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

int32_t randomDraw() {
  state += kIncrement;
  return static_cast<int32_t>(mix(state) >> 49);
}

uint32_t wideDraw(uint32_t n) {
  const int draws = n > (1u << 30) ? 3 : 2;
  const uint64_t span = uint64_t{1} << (15 * draws);
  const uint64_t limit = span - span % n;
  for (;;) {
    uint64_t r = 0;
    for (int i = 0; i < draws; ++i) r = (r << 15) | static_cast<uint64_t>(randomDraw());
    if (r < limit) return static_cast<uint32_t>(r % n);
  }
}

uint64_t randomState() { return state; }
void setRandomState(uint64_t saved) { state = saved; }

void seedRandom(uint32_t seed) { state = kInitialState ^ (static_cast<uint64_t>(seed) * kIncrement); }

uint32_t clockSeed() {
  if (threadFixedSeed & kFixedFlag) return static_cast<uint32_t>(threadFixedSeed);
  uint64_t fixed = fixedSeed.load(std::memory_order_relaxed);
  if (fixed & kFixedFlag) return static_cast<uint32_t>(fixed);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t nanoseconds = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
  const uint64_t process = static_cast<uint64_t>(getpid());
  const uint64_t drawn = seedsDrawn.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint32_t>(mix(mix(nanoseconds ^ (process << 40)) + drawn * kIncrement) >> 32);
}

void setFixedSeed(std::optional<uint32_t> seed) {
  fixedSeed.store(seed ? (kFixedFlag | *seed) : 0, std::memory_order_relaxed);
}

void setThreadFixedSeed(std::optional<uint32_t> seed) { threadFixedSeed = seed ? (kFixedFlag | *seed) : 0; }

}  // namespace corvalo
