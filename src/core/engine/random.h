#pragma once
// The program's pseudo-random generator as a value: uniform 15-bit draws from a
// splitmix64 state. Each session owns one and hands it to whatever draws (its loads'
// shuffles, randomizeWeights and perturbWeights, the run's shuffles and saturation
// re-randomisation); generators share nothing, so sessions side by side on threads draw
// what each draws alone.
//
// Every generator starts from the same fixed state, so a run that starts from a fresh
// one (the desktop's worker) repeats its shuffles from one run to the next.
// randomizeWeights and perturbWeights restart it from nextSeed().
#include <cstdint>
#include <optional>

namespace corvalo {

inline constexpr int32_t kRandomMax = 32767;

class Random {
 public:
  // The fixed initial state; seeds from the clock.
  Random() = default;

  // Next draw, 0 ... 32767: the top 15 bits of the mixed counter, so every value is
  // equally likely.
  int32_t draw() {
    state_ += kIncrement;
    return static_cast<int32_t>(mix(state_) >> 49);
  }
  // A draw in 0 ... n-1 where every value has the same chance, for any n >= 1: two 15-bit
  // draws (three above 2^30), drawn again past the largest whole multiple of n. The
  // shuffles use it above 32768 patterns, where one draw cannot reach every position.
  uint32_t wideDraw(uint32_t n);

  // Restarts the draws from `seed`; back to the fixed initial state.
  void seed(uint32_t seed) { state_ = kInitialState ^ (static_cast<uint64_t>(seed) * kIncrement); }
  void restart() { state_ = kInitialState; }
  // The state, and putting one back.
  uint64_t state() const { return state_; }
  void setState(uint64_t saved) { state_ = saved; }

  // The seed randomizeWeights and perturbWeights restart from: the fixed seed when one is
  // set (tests, a --seed option), otherwise one from clockSeed() that differs for each
  // seed this generator gives and from another generator's.
  uint32_t nextSeed();
  void fixSeed(std::optional<uint32_t> seed) { fixedSeed_ = seed; }
  std::optional<uint32_t> fixedSeed() const { return fixedSeed_; }

  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  static constexpr uint64_t kIncrement = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kInitialState = 0x853C49E6748FEA9Bull;

  uint64_t state_ = kInitialState;
  std::optional<uint32_t> fixedSeed_;
  uint64_t seedsGiven_ = 0;
};

// r * (1 / 32767) * 2 - 1 in single precision: 0 gives -1.0, 32767 gives +1.0.
inline float unitDraw(int32_t r) {
  constexpr float kInverse = 1.0f / 32767.0f;
  return static_cast<float>(r) * kInverse * 2.0f - 1.0f;
}

// A seed from the real-time clock's nanoseconds, the process id and `drawn`, a count of
// the seeds drawn before, so that any two starts (and two draws of one generator) get
// different seeds.
uint32_t clockSeed(uint64_t drawn);

}  // namespace corvalo
