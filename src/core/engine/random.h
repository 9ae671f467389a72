#pragma once
// The program's pseudo-random generator: uniform 15-bit draws, one state per thread.
//
// Every thread starts from the same fixed state, so the draws of a training worker
// (shuffles, saturation re-randomisation) repeat from one run to the next.
// randomizeWeights and perturbWeights reseed the calling thread from clockSeed().
#include <cstdint>
#include <optional>

namespace corvalo {

inline constexpr int32_t kRandomMax = 32767;

// Next draw of this thread's generator, 0 ... 32767.
int32_t randomDraw();

// Restarts this thread's generator from `seed`.
void seedRandom(uint32_t seed);

// This thread's generator state, and putting one back: draws that must not change the
// draws of a run to come (a set read only for a report is shuffled too).
uint64_t randomState();
void setRandomState(uint64_t saved);

// A draw in 0 ... n-1 where every value has the same chance, for any n >= 1: two 15-bit
// draws (three above 2^30), drawn again past the largest whole multiple of n. The
// shuffles use it above 32768 patterns, where one draw cannot reach every position.
uint32_t wideDraw(uint32_t n);

// r * (1 / 32767) * 2 - 1 in single precision: 0 gives -1.0, 32767 gives +1.0.
inline float unitDraw(int32_t r) {
  constexpr float kInverse = 1.0f / 32767.0f;
  return static_cast<float>(r) * kInverse * 2.0f - 1.0f;
}

// The seed used by randomizeWeights and perturbWeights: the fixed seed when one is
// set, otherwise one from the real-time clock's nanoseconds, the process id and the
// number of seeds drawn before, so that any two starts (and two draws of one process)
// get different seeds.
uint32_t clockSeed();

// Replaces the clock by a fixed seed for the whole process (tests, a --seed option);
// std::nullopt restores the clock.
void setFixedSeed(std::optional<uint32_t> seed);
// The same for the calling thread only, before the process's: sessions side by side on
// threads of one process, each with its seed (trials).
void setThreadFixedSeed(std::optional<uint32_t> seed);

}  // namespace corvalo
