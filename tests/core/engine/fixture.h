/*
 * Builds the seeded pattern sets and networks the engine tests train on, and compares a network
 * with the reference model bit for bit. A test normally creates a SettingsGuard first, changes the
 * shared `settings`, then calls makeNet, which hands those settings to the network. It runs the
 * same steps on network and reference and passes both to sameState. Equal seeds give equal pattern
 * sets, so the two sides can train on separate copies.
 */
#pragma once
// Shared helpers of the engine tests: pattern sets, bitwise comparison with the
// reference, and a settings guard.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"
#include "core/engine/random.h"
#include "reference.h"

namespace corvalo::test {

// A pattern set as the program holds one: separately allocated vectors, two pointer lists.
struct Patterns {
  // `in` and `out` own the numbers; `inputs` and `targets` only point into them, so the pointers
  // can be reordered without moving a value.
  std::vector<std::vector<float>> in, out;
  std::vector<float*> inputs, targets;

  // A pattern draws its inputs first and its targets after them from one generator, so the sizes
  // as well as the seed decide the values. A target is 1 for a draw of 16384 or more, otherwise 0.
  Patterns(int nIn, int nOut, uint32_t m, uint32_t seed) {
    Random random;
    random.seed(seed);
    for (uint32_t p = 0; p < m; ++p) {
      std::vector<float> x(nIn), t(nOut);
      for (float& v : x) v = static_cast<float>(random.draw()) / 32767.0f;
      for (float& v : t) v = random.draw() > 16383 ? 1.0f : 0.0f;
      in.push_back(std::move(x));
      out.push_back(std::move(t));
    }
    relink();
  }
  // Puts the pointer lists back in storage order, which undoes any reordering.
  void relink() {
    inputs.clear();
    targets.clear();
    for (auto& v : in) inputs.push_back(v.data());
    for (auto& v : out) targets.push_back(v.data());
  }
  uint32_t count() const { return static_cast<uint32_t>(in.size()); }
};

// Restores the defaults of `settings` when a test ends.
struct SettingsGuard {
  // Resetting at the start as well keeps changes left by earlier code out of this test.
  SettingsGuard() { settings = TrainingSettings{}; }
  ~SettingsGuard() { settings = TrainingSettings{}; }
};

// Unlike ==, this tells 0.0 from -0.0 and accepts a not-a-number that has the same bits on both
// sides.
inline bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Every array of `net` equals the reference bit for bit; names the first difference.
inline ::testing::AssertionResult sameState(Reference& r, NeuralNet& net) {
  NeuralNetProbe p{net};
  const int L = r.L;
  // Layer 0 has no incoming weights, so i starts at 1; sizes 2, 3, 1 compare 2 * 3 + 3 * 1 = 9
  // values. An empty result means equal.
  auto checkW = [&](const char* name, const std::vector<Layer>& a, const float* const* const* b) -> std::string {
    for (int i = 1; i < L; ++i)
      for (int j = 0; j < r.n[i]; ++j)
        for (int k = 0; k < r.n[i - 1]; ++k)
          if (!sameBits(a[i][j][k], b[i][j][k]))
            return std::string(name) + "[" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) +
                   "] reference " + std::to_string(a[i][j][k]) + " engine " + std::to_string(b[i][j][k]);
    return {};
  };
  // `first` is 0 for activations, which the input layer has too, and 1 for the arrays that begin
  // at the first computed layer.
  auto checkN = [&](const char* name, const std::vector<Row>& a, const float* const* b, int first) -> std::string {
    for (int i = first; i < L; ++i)
      for (int j = 0; j < r.n[i]; ++j)
        if (!sameBits(a[i][j], b[i][j]))
          return std::string(name) + "[" + std::to_string(i) + "][" + std::to_string(j) + "] reference " +
                 std::to_string(a[i][j]) + " engine " + std::to_string(b[i][j]);
    return {};
  };
  // Stays empty until something differs; the checks after that are skipped, so the message names
  // one place.
  std::string d;
  if (d.empty()) d = checkW("weights", r.w, p.weights());
  if (d.empty()) d = checkN("biases", r.b, p.biases(), 1);
  if (d.empty()) d = checkW("weightChanges", r.wChange, p.weightChanges());
  if (d.empty()) d = checkN("biasChanges", r.bChange, p.biasChanges(), 1);
  if (d.empty()) d = checkW("weightSums", r.wSum, p.weightSums());
  if (d.empty()) d = checkN("biasSums", r.bSum, p.biasSums(), 1);
  if (d.empty()) d = checkW("previousWeightSums", r.wPrev, p.previousWeightSums());
  if (d.empty()) d = checkN("previousBiasSums", r.bPrev, p.previousBiasSums(), 1);
  if (d.empty()) d = checkW("weightRates", r.wRate, net.getWeightRates());
  if (d.empty()) d = checkN("biasRates", r.bRate, net.getBiasRates(), 1);
  if (d.empty()) d = checkW("weightBarDeltas", r.wBar, p.weightBarDeltas());
  if (d.empty()) d = checkN("biasBarDeltas", r.bBar, p.biasBarDeltas(), 1);
  if (d.empty()) d = checkN("netInputs", r.net, p.netInputs(), 1);
  if (d.empty()) d = checkN("activations", r.act, p.activations(), 0);
  if (d.empty()) d = checkN("deltas", r.delta, p.deltas(), 1);
  for (int k = 0; d.empty() && k < r.n[L - 1]; ++k)
    if (!sameBits(r.outErr[k], p.outputErrors()[k])) d = "outputErrors[" + std::to_string(k) + "]";
  if (d.empty() && !sameBits(r.patternFactor, p.patternFactor())) d = "patternFactor";
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d;
}

// A network with weights from a fixed seed.
inline std::unique_ptr<NeuralNet> makeNet(std::vector<int32_t> sizes, uint32_t seed, int32_t lo = -10,
                                          int32_t hi = 10) {
  // `settings` is read as it stands at this call, so a test must set its values beforehand.
  Random random;
  random.fixSeed(seed);
  return std::make_unique<NeuralNet>(static_cast<int32_t>(sizes.size()), sizes.data(), lo, hi, settings, random);
}

}  // namespace corvalo::test
