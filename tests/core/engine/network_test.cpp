// The network model: construction, forward pass, bounds, initialisation, evaluation,
// and the epoch's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "core/engine/netmath.h"
#include "core/engine/random.h"
#include "fixture.h"

namespace corvalo::test {
namespace {

// ---- forward pass with hand-set weights

TEST(ForwardPass, ClampsAtPlusAndMinusFifty) {
  struct Case {
    float netInput;
    float output;
  };
  const Case cases[] = {
      {50.0f, 1.0f},  // through the formula, which rounds to 1
      {std::nextafter(50.0f, 100.0f), 1.0f},
      {-50.0f, static_cast<float>(1.0 / (std::exp(50.0) + 1.0))},
      {std::nextafter(-50.0f, -100.0f), 0.0f},
      {0.0f, 0.5f},
      {1.0f, static_cast<float>(1.0 / (std::exp(-1.0) + 1.0))},
  };
  auto net = makeNet({1, 1}, 1);
  NeuralNetProbe p{*net};
  p.weights()[1][0][0] = 1.0f;
  p.biases()[1][0] = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netInput);
    float out = -1;
    net->computeOutputs(&c.netInput, &out);
    EXPECT_TRUE(sameBits(p.netInputs()[1][0], c.netInput));
    EXPECT_TRUE(sameBits(out, c.output)) << out;
  }
  EXPECT_GT(cases[2].output, 0.0f);  // -50 itself is not clamped
}

// Each neuron's sum runs in input order: 1e8, then twenty 1s that each vanish in it,
// then -1e8, gives exactly 0; any regrouping of the terms would keep some of the 1s.
TEST(ForwardPass, SumsInInputOrder) {
  const int32_t n = 22;
  auto net = makeNet({n, 11}, 1);
  NeuralNetProbe p{*net};
  std::vector<float> x(n, 1.0f);
  for (int j = 0; j < 11; ++j) {
    float* w = p.weights()[1][j];
    for (int k = 0; k < n; ++k) w[k] = 1.0f;
    w[0] = 1e8f;
    w[n - 1] = -1e8f;
    p.biases()[1][j] = 0.0f;
  }
  net->forwardPass(x.data());
  for (int j = 0; j < 11; ++j) EXPECT_EQ(p.netInputs()[1][j], 0.0f) << "neuron " << j;
  // The same in the passes that run several patterns at once: every output is 0.5.
  std::vector<float> t(11, 0.5f);
  std::vector<const float*> ins(40, x.data()), tgs(40, t.data());
  EXPECT_EQ(net->evaluateSet(ins.data(), tgs.data(), 40), 0.0f);
}

// The engine's own e^x (the same on every machine) against the C library's: the
// activations agree bit for bit across the whole unclamped range.
TEST(ForwardPass, ActivationMatchesTheLibraryExponential) {
  Random draws;
  draws.seed(3);
  long differing = 0;
  for (int q = 0; q < 1000000; ++q) {
    const float s = static_cast<float>(draws.draw() * 32768 + draws.draw()) / 1073741824.0f * 100.0f - 50.0f;
    const double e = std::exp(-static_cast<double>(s));
    ASSERT_LE(std::fabs(expDouble(-static_cast<double>(s)) - e), 4.0 * (std::nextafter(e, HUGE_VAL) - e)) << s;
    differing += !sameBits(logistic(s), static_cast<float>(1.0 / (e + 1.0)));
  }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(std::isnan(logistic(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ForwardPass, ZeroWeightsGiveOneHalfEverywhere) {
  auto net = makeNet({3, 4, 2}, 1);
  NeuralNetProbe p{*net};
  for (int i = 1; i < 3; ++i)
    for (int j = 0; j < net->getLayerSizes()[i]; ++j) {
      p.biases()[i][j] = 0;
      for (int k = 0; k < net->getLayerSizes()[i - 1]; ++k) p.weights()[i][j][k] = 0;
    }
  const float x[3] = {0.3f, -7.0f, 100.0f};
  float y[2] = {0, 0};
  net->computeOutputs(x, y);
  EXPECT_EQ(y[0], 0.5f);
  EXPECT_EQ(y[1], 0.5f);
}

// ---- construction

TEST(Construction, ValidTopologiesAndRejectedOnes) {
  Random draws;
  struct Case {
    std::vector<int32_t> sizes;
    bool ok;
  };
  const Case cases[] = {
      {{2, 1}, true}, {{1, 5, 1}, true},  {{3, 2, 2, 2, 2, 2, 1}, true},
      {{1}, false},   {{2, 0, 1}, false}, {{2, -3, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    NeuralNet net(static_cast<int32_t>(c.sizes.size()), c.sizes.data(), -10, 10, settings, draws);
    EXPECT_EQ(net.isConstructed(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(net.getMethod(), TrainingMethod::Pattern);
    EXPECT_EQ(net.getMomentum(), 0.0f);
    NeuralNetProbe p{net};
    for (int i = 1; i < net.getLayerCount(); ++i)
      for (int j = 0; j < c.sizes[i]; ++j) {
        EXPECT_LE(std::fabs(net.getBiases()[i][j]), 1.0f);
        EXPECT_EQ(p.biasChanges()[i][j], 0.0f);
        for (int k = 0; k < c.sizes[i - 1]; ++k) {
          EXPECT_LE(std::fabs(net.getWeights()[i][j][k]), 1.0f);
          EXPECT_EQ(p.weightChanges()[i][j][k], 0.0f);
        }
      }
  }
}

// ---- initialisation

TEST(Randomize, DrawsBiasBeforeWeightsFromTheSeed) {
  Random draws;
  auto net = makeNet({2, 1}, 77);
  draws.seed(77);
  const float bias = unitDraw(draws.draw());
  const float w0 = unitDraw(draws.draw());
  const float w1 = unitDraw(draws.draw());
  EXPECT_EQ(net->getBiases()[1][0], bias);
  EXPECT_EQ(net->getWeights()[1][0][0], w0);
  EXPECT_EQ(net->getWeights()[1][0][1], w1);
}

TEST(Randomize, SameSeedSameNetworkOtherSeedOtherNetwork) {
  auto a = makeNet({4, 3, 2}, 5);
  auto b = makeNet({4, 3, 2}, 5);
  auto c = makeNet({4, 3, 2}, 6);
  Reference ra(*a);
  EXPECT_TRUE(sameState(ra, *b));
  EXPECT_FALSE(sameState(ra, *c));
}

TEST(Perturb, ZeroPercentKeepsValuesAndClearsChanges) {
  Random draws;
  auto net = makeNet({3, 2, 1}, 8);
  NeuralNetProbe p{*net};
  p.weightChanges()[1][1][2] = 0.5f;
  p.biasChanges()[2][0] = -0.25f;
  const float w = p.weights()[1][1][2];
  const float b = p.biases()[2][0];
  net->perturbWeights(0, draws);
  EXPECT_TRUE(sameBits(p.weights()[1][1][2], w));
  EXPECT_TRUE(sameBits(p.biases()[2][0], b));
  EXPECT_EQ(p.weightChanges()[1][1][2], 0.0f);
  EXPECT_EQ(p.biasChanges()[2][0], 0.0f);
}

TEST(Perturb, HundredPercentStaysWithinTwiceAndKeepsZero) {
  Random draws;
  auto net = makeNet({30, 20, 1}, 8);
  NeuralNetProbe p{*net};
  p.weights()[1][0][0] = 0.0f;
  Reference before(*net);
  draws.fixSeed(3);
  net->perturbWeights(100, draws);
  draws.fixSeed(std::nullopt);
  EXPECT_EQ(p.weights()[1][0][0], 0.0f);
  bool changed = false;
  for (int j = 0; j < 20; ++j)
    for (int k = 0; k < 30; ++k) {
      const float old = before.w[1][j][k];
      const float now = p.weights()[1][j][k];
      EXPECT_LE(std::fabs(now), 2.0f * std::fabs(old));
      EXPECT_GE(now * old, 0.0f);  // the factor u + 1 is never negative
      changed = changed || now != old;
    }
  EXPECT_TRUE(changed);
}

// ---- bounds

TEST(Bounds, AppliedByUpdatesInTwoSteps) {
  struct Case {
    const char* name;
    int32_t lo, hi;
    float expected;  // every weight and bias after one batch step of large sums
  };
  const Case cases[] = {
      {"lower above upper: everything becomes the lower", 5, 1, 5.0f},
      {"-0.5 and 0.9 truncated are 0 and 0", static_cast<int32_t>(-0.5f), static_cast<int32_t>(0.9f), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto net = makeNet({2, 3, 1}, 4);
    net->setWeightBounds(c.lo, c.hi);
    NeuralNetProbe p{*net};
    net->clearSums();
    p.weightSums()[1][0][0] = 100.0f;
    p.biasSums()[2][0] = -100.0f;
    net->applyBatchUpdate();
    for (int i = 1; i < 3; ++i)
      for (int j = 0; j < net->getLayerSizes()[i]; ++j) {
        EXPECT_EQ(net->getBiases()[i][j], c.expected);
        for (int k = 0; k < net->getLayerSizes()[i - 1]; ++k) EXPECT_EQ(net->getWeights()[i][j][k], c.expected);
      }
  }
}

// ---- evaluation

TEST(Evaluate, ErrorFigures) {
  auto net = makeNet({1, 2}, 1);
  NeuralNetProbe p{*net};
  for (int j = 0; j < 2; ++j) {
    p.weights()[1][j][0] = 0.0f;
    p.biases()[1][j] = 0.0f;  // both outputs are 0.5
  }
  const float x[1] = {1.0f};
  const float exact[2] = {0.5f, 0.5f};
  const float plusMinus[2] = {1.0f, 0.0f};  // errors +0.5 and -0.5
  const float e03[2] = {0.8f, 0.5f};        // pattern error 0.3 (in float)
  const float e04[2] = {0.5f, 0.9f};        // pattern error 0.4 (in float)
  const float* one[1] = {x};
  const float* two[2] = {x, x};
  const float* tExact[1] = {exact};
  const float* tPm[1] = {plusMinus};
  const float* tMix[2] = {e03, e04};
  EXPECT_EQ(net->evaluateSet(one, tExact, 1), 0.0f);
  EXPECT_EQ(net->evaluateSet(one, tPm, 1), 1.0f);
  const float a = 0.8f - 0.5f, b = 0.9f - 0.5f;
  EXPECT_EQ(net->evaluateSet(two, tMix, 2), std::sqrt((a * a + b * b) / 2.0f));
  EXPECT_NEAR(net->evaluateSet(two, tMix, 2), std::sqrt(0.125f), 1e-6f);
  EXPECT_EQ(net->evaluateSet(one, tExact, 0), 0.0f);
}

// ---- epoch edge cases

TEST(EpochEdges, NoPatternsChangesNothing) {
  Random draws;
  SettingsGuard guard;
  for (TrainingMethod m : {TrainingMethod::Shuffle, TrainingMethod::Batch, TrainingMethod::Rprop}) {
    auto net = makeNet({2, 3, 1}, 4);
    net->setRates(0.5f);
    net->setMethod(m);
    Reference before(*net);
    Patterns pats(2, 1, 3, 1);
    uint32_t correct = 12345;
    float maximum = -7.0f;
    EXPECT_EQ(net->trainEpoch(pats.inputs.data(), pats.targets.data(), 0, correct, maximum, draws), 0.0f);
    EXPECT_EQ(correct, 12345u);
    EXPECT_EQ(maximum, -7.0f);
    EXPECT_TRUE(sameState(before, *net));
  }
}

TEST(EpochEdges, NonFiniteInputsDoNotCrash) {
  Random draws;
  SettingsGuard guard;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (TrainingMethod m : {TrainingMethod::Pattern, TrainingMethod::Shuffle, TrainingMethod::Batch, TrainingMethod::Dbd,
                           TrainingMethod::Rprop, TrainingMethod::QuickProp})
    for (float v : bad) {
      SCOPED_TRACE(::testing::Message() << methodToken(m) << " " << v);
      auto net = makeNet({2, 3, 1}, 4);
      net->setRates(0.5f);
      net->setMethod(m);
      Patterns pats(2, 1, 20, 1);
      pats.in[3][0] = v;
      pats.out[5][0] = v;
      uint32_t correct = 0;
      float maximum = 0, rms = 0;
      for (int e = 0; e < 3; ++e)
        rms = net->trainEpoch(pats.inputs.data(), pats.targets.data(), 20, correct, maximum, draws);
      // The run driver stops on an error figure that is not a number.
      EXPECT_FALSE(std::isfinite(rms));
      EXPECT_LE(correct, 20u);
    }
}

TEST(EpochEdges, SkippingLearnedPatternsOnceAllAreLearned) {
  Random draws;
  SettingsGuard guard;
  settings.prevSat = 0;
  settings.patternClip = 0.0f;
  settings.errorMargin = 1.0f;  // one output: every pattern error is below 1
  for (TrainingMethod m : {TrainingMethod::Pattern, TrainingMethod::Batch, TrainingMethod::QuickProp}) {
    auto net = makeNet({2, 3, 1}, 4);
    net->setRates(0.5f);
    net->setMethod(m);
    Patterns pats(2, 1, 9, 1);
    Reference before(*net);
    uint32_t correct = 0;
    float maximum = 0;
    net->trainEpoch(pats.inputs.data(), pats.targets.data(), 9, correct, maximum, draws);
    EXPECT_EQ(correct, 9u);
    NeuralNetProbe p{*net};
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameBits(p.weights()[1][j][0], before.w[1][j][0]));
  }
}

TEST(EpochEdges, ErrorMarginZeroCountsOnlyExactPatterns) {
  Random draws;
  SettingsGuard guard;
  settings.prevSat = 0;
  settings.errorMargin = 0.0f;
  auto net = makeNet({1, 1}, 1);
  NeuralNetProbe p{*net};
  p.weights()[1][0][0] = 0.0f;
  p.biases()[1][0] = 0.0f;
  net->setRates(0.0f);  // nothing moves: the output stays 0.5
  float x[1] = {1.0f}, half[1] = {0.5f}, one[1] = {1.0f};
  float* ins[2] = {x, x};
  float* tgs[2] = {half, one};
  uint32_t correct = 9;
  float maximum = -1;
  net->trainEpoch(ins, tgs, 2, correct, maximum, draws);
  EXPECT_EQ(correct, 1u);
  EXPECT_EQ(maximum, 0.5f);
  settings.errorMargin = 0.5f;  // an error equal to the margin is correct
  net->trainEpoch(ins, tgs, 2, correct, maximum, draws);
  EXPECT_EQ(correct, 2u);
  tgs[1] = half;
  net->trainEpoch(ins, tgs, 2, correct, maximum, draws);
  EXPECT_EQ(maximum, 0.0f);
}

// Hidden neuron 0 of a 1-2-1 network saturates exactly for input 1 (net input 100);
// neuron 1 never does. Training is switched off (every pattern skipped), so only the
// saturation pass can change the hidden weights.
TEST(EpochEdges, SaturationThreshold) {
  Random draws;
  struct Case {
    int32_t saturation;
    uint32_t patternsWithOne;  // of 3 patterns, how many drive neuron 0 into saturation
    bool neuron0Redrawn;
    bool neuron1Redrawn;
  };
  const Case cases[] = {
      {0, 0, true, true},     // threshold 0: every hidden neuron every epoch
      {50, 1, true, false},   // trunc(3 * 50 / 100) = 1
      {80, 1, false, false},  // trunc(2.4) = 2
      {100, 3, true, false},  // every pattern saturates it
      {100, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "saturation " << c.saturation << " saturating " << c.patternsWithOne);
    SettingsGuard guard;
    settings.prevSat = 1;
    settings.saturation = c.saturation;
    settings.patternClip = 0.0f;
    settings.errorMargin = 1.0f;
    auto net = makeNet({1, 2, 1}, 2);
    NeuralNetProbe p{*net};
    p.weights()[1][0][0] = 100.0f;
    p.biases()[1][0] = 0.0f;
    p.weights()[1][1][0] = 0.5f;
    p.biases()[1][1] = 0.0f;
    float zero[1] = {0.0f}, one[1] = {1.0f}, t[1] = {0.5f};
    float* ins[3];
    for (uint32_t q = 0; q < 3; ++q) ins[q] = q < c.patternsWithOne ? one : zero;
    float* tgs[3] = {t, t, t};
    const float w2 = p.weights()[2][0][0];
    uint32_t correct;
    float maximum;
    net->trainEpoch(ins, tgs, 3, correct, maximum, draws);
    EXPECT_EQ(p.saturationCounts()[1][0], static_cast<int32_t>(c.patternsWithOne));
    EXPECT_EQ(p.weights()[1][0][0] != 100.0f, c.neuron0Redrawn);
    EXPECT_EQ(p.weights()[1][1][0] != 0.5f, c.neuron1Redrawn);
    EXPECT_LE(std::fabs(p.biases()[1][0]), c.neuron0Redrawn ? 1.0f : 0.0f);
    EXPECT_EQ(p.weights()[2][0][0], w2);  // the output layer is never redrawn
  }
}

TEST(EpochEdges, NetworkWithoutHiddenLayersCountsButIsNeverRedrawn) {
  Random draws;
  SettingsGuard guard;
  settings.saturation = 0;
  settings.patternClip = 0.0f;
  settings.errorMargin = 100.0f;
  auto net = makeNet({2, 1}, 2);
  NeuralNetProbe p{*net};
  p.weights()[1][0][0] = 100.0f;  // the output saturates for every pattern
  p.weights()[1][0][1] = 100.0f;
  p.biases()[1][0] = 100.0f;
  Patterns pats(2, 1, 5, 1);
  uint32_t correct;
  float maximum;
  net->trainEpoch(pats.inputs.data(), pats.targets.data(), 5, correct, maximum, draws);
  EXPECT_EQ(p.saturationCounts()[1][0], 5);
  EXPECT_EQ(p.weights()[1][0][0], 100.0f);
  EXPECT_EQ(p.weights()[1][0][1], 100.0f);
  EXPECT_EQ(p.biases()[1][0], 100.0f);
}

TEST(EpochEdges, PatternClipFactor) {
  Random draws;
  struct Case {
    float clip;
    float margin;
    float factorAfter;  // patternFactor after the epoch: the last trained pattern's scale
  };
  const Case cases[] = {{1.0f, 10.0f, 1.0f}, {0.5f, 10.0f, 0.5f}, {0.5f, 0.0f, 1.0f}, {0.25f, 10.0f, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "clip " << c.clip << " margin " << c.margin);
    SettingsGuard guard;
    settings.prevSat = 0;
    settings.patternClip = c.clip;
    settings.errorMargin = c.margin;
    for (TrainingMethod m : {TrainingMethod::Pattern, TrainingMethod::Batch}) {
      auto net = makeNet({2, 2, 1}, 3);
      net->setRates(0.5f);
      net->setMethod(m);
      Patterns pats(2, 1, 4, 1);
      uint32_t correct;
      float maximum;
      net->trainEpoch(pats.inputs.data(), pats.targets.data(), 4, correct, maximum, draws);
      EXPECT_EQ(NeuralNetProbe{*net}.patternFactor(), c.factorAfter);
    }
  }
}

// Every exchange draws j in 0 ... m-2: the entry that starts last is always moved, and
// with m = 2 the two entries swap in every epoch.
TEST(Shuffle, IndexRange) {
  Random draws;
  SettingsGuard guard;
  settings.prevSat = 0;
  for (uint32_t m : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(m);
    auto net = makeNet({1, 1}, 3);
    net->setMethod(TrainingMethod::Shuffle);
    Patterns pats(1, 1, m, 2);
    for (int e = 0; e < 50; ++e) {
      std::vector<float*> before = pats.inputs;
      uint32_t correct;
      float maximum;
      net->trainEpoch(pats.inputs.data(), pats.targets.data(), m, correct, maximum, draws);
      if (m == 1) {
        EXPECT_EQ(pats.inputs[0], before[0]);
      } else {
        EXPECT_NE(pats.inputs[m - 1], before[m - 1]);
      }
      if (m == 2) {
        EXPECT_EQ(pats.inputs[0], before[1]);
      }
    }
  }
}

// Above 32768 patterns every exchange partner 0 ... m-2 can be drawn. With m = 65537 a
// single 15-bit draw gives only even partners, so an odd position q ends holding the
// pattern that stood at an even position at step q: for small q an even pattern.
TEST(Shuffle, BeyondOneDrawEveryPositionCanBeDrawn) {
  Random draws;
  SettingsGuard guard;
  settings.prevSat = 0;
  constexpr uint32_t m = 65537;
  auto net = makeNet({1, 1}, 3);
  net->setMethod(TrainingMethod::Shuffle);
  std::vector<float> values(m);
  std::vector<float*> inputs(m);
  for (uint32_t p = 0; p < m; ++p) {
    values[p] = static_cast<float>(p);
    inputs[p] = &values[p];
  }
  std::vector<float*> targets = inputs;
  uint32_t correct;
  float maximum;
  net->trainEpoch(inputs.data(), targets.data(), m, correct, maximum, draws);
  int oddAtOdd = 0;
  for (uint32_t q = 1; q < 1000; q += 2) oddAtOdd += static_cast<uint32_t>(*inputs[q]) % 2;
  EXPECT_GT(oddAtOdd, 150) << "of 500; about half when every partner can be drawn";
}

// Every value of 0 ... n-1 has the same chance, also where n does not divide 2^30.
TEST(WideDraw, EveryValueHasTheSameChance) {
  Random draws;
  draws.seed(5);
  for (uint32_t n : {32769u, 100000u, 715827883u, (1u << 30) + 7u, 2000000000u}) {
    SCOPED_TRACE(n);
    constexpr int kBuckets = 10, kDraws = 100000;
    int buckets[kBuckets] = {};
    for (int d = 0; d < kDraws; ++d) {
      const uint32_t v = draws.wideDraw(n);
      ASSERT_LT(v, n);
      ++buckets[static_cast<uint64_t>(v) * kBuckets / n];
    }
    for (int b : buckets) EXPECT_NEAR(b, kDraws / kBuckets, 400) << "each tenth of the range";
  }
  // Small ranges reach each value.
  bool seen[3] = {};
  for (int d = 0; d < 100; ++d) seen[draws.wideDraw(3)] = true;
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(Shuffle, KeepsInputsAndTargetsPaired) {
  Random draws;
  SettingsGuard guard;
  auto net = makeNet({1, 1}, 3);
  net->setMethod(TrainingMethod::Shuffle);
  Patterns pats(1, 1, 9, 2);
  for (uint32_t q = 0; q < 9; ++q) pats.out[q][0] = pats.in[q][0];
  pats.relink();
  uint32_t correct;
  float maximum;
  for (int e = 0; e < 5; ++e) net->trainEpoch(pats.inputs.data(), pats.targets.data(), 9, correct, maximum, draws);
  for (uint32_t q = 0; q < 9; ++q) EXPECT_EQ(pats.inputs[q][0], pats.targets[q][0]);
}

// ---- repeatability

TEST(Repeatability, SameSeedSameRun) {
  SettingsGuard guard;
  settings.saturation = 40;
  auto run = [] {
    auto net = makeNet({3, 5, 2}, 21);
    net->setRates(0.5f);
    net->setMethod(TrainingMethod::Shuffle);
    Patterns pats(3, 2, 17, 4);
    float rms = 0;
    // A fresh generator starts from the fixed state, as a training worker's does.
    Random draws;
    uint32_t correct;
    float maximum;
    for (int e = 0; e < 5; ++e)
      rms = net->trainEpoch(pats.inputs.data(), pats.targets.data(), 17, correct, maximum, draws);
    return std::make_pair(std::move(net), rms);
  };
  auto [a, rmsA] = run();
  auto [b, rmsB] = run();
  EXPECT_TRUE(sameBits(rmsA, rmsB));
  Reference ra(*a);
  EXPECT_TRUE(sameState(ra, *b));
}

TEST(Random, DrawsAndUnitValues) {
  Random draws;
  EXPECT_EQ(unitDraw(0), -1.0f);
  EXPECT_EQ(unitDraw(32767), 1.0f);
  draws.seed(9);
  long sum = 0;
  int lowest = 32767, highest = 0;
  for (int q = 0; q < 100000; ++q) {
    const int r = draws.draw();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    sum += r;
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_NEAR(static_cast<double>(sum) / 100000.0, 16383.5, 150.0);
  EXPECT_LT(lowest, 10);
  EXPECT_GT(highest, 32757);
}

// Every generator starts from the same state, so that a run from a fresh one repeats
// its draws; a copy draws what the original would, and leaves it where it was.
TEST(Random, EveryGeneratorStartsFromTheSameStateAndCopiesAreApart) {
  auto firstDraws = [](Random& r) {
    std::vector<int32_t> v;
    for (int q = 0; q < 5; ++q) v.push_back(r.draw());
    return v;
  };
  Random a, b;
  const std::vector<int32_t> fresh = firstDraws(a);
  EXPECT_EQ(firstDraws(b), fresh);
  Random seeded;
  seeded.seed(1234);
  Random copy = seeded;
  const std::vector<int32_t> fromSeed = firstDraws(copy);
  EXPECT_NE(fromSeed, fresh);
  EXPECT_EQ(firstDraws(seeded), fromSeed);
  seeded.restart();
  EXPECT_EQ(firstDraws(seeded), fresh);
}

TEST(Random, FixedSeedReplacesTheClockWhoseSeedsAllDiffer) {
  Random draws;
  draws.fixSeed(42);
  EXPECT_EQ(draws.nextSeed(), 42u);
  EXPECT_EQ(draws.nextSeed(), 42u);
  draws.fixSeed(std::nullopt);
  // A clock of whole seconds gave one seed to every draw of the same second; two
  // generators drawing at once get different seeds too.
  std::set<uint32_t> seeds;
  Random other;
  for (int i = 0; i < 100; ++i) {
    seeds.insert(draws.nextSeed());
    seeds.insert(other.nextSeed());
  }
  EXPECT_EQ(seeds.size(), 200u);
}

// A fixed seed is its generator's: generators on two threads keep theirs.
TEST(Random, AFixedSeedIsItsGeneratorsOwn) {
  Random draws;
  draws.fixSeed(42);
  uint32_t other = 0;
  std::thread([&] {
    Random own;
    own.fixSeed(7);
    other = own.nextSeed();
  }).join();
  EXPECT_EQ(other, 7u);
  EXPECT_EQ(draws.nextSeed(), 42u);
}

// The seed a network shows draws its weights again; perturbed or read from a file, its
// weights come from no one seed.
TEST(Random, ANetworkKnowsTheSeedOfItsWeights) {
  Random draws;
  auto net = makeNet({3, 4, 2}, 42);
  EXPECT_EQ(net->weightSeed(), 42u);
  net->randomizeWeights(draws);  // from the clock
  ASSERT_TRUE(net->weightSeed());
  auto again = makeNet({3, 4, 2}, *net->weightSeed());
  Reference drawn(*net);
  EXPECT_TRUE(sameState(drawn, *again));
  net->perturbWeights(10, draws);
  EXPECT_FALSE(net->weightSeed());
}

}  // namespace
}  // namespace corvalo::test
