// Collapsed outputs: a network that answers every pattern alike although the targets
// differ, on hand-set weights whose answers are known.
#include "core/engine/collapse.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/engine/pool.h"

#include "core/engine/random.h"

namespace corvalo::test {
namespace {

// The weight that makes sigmoid(w x) deviate by `d` from its mean over the inputs 0
// and 1 (answers 0.5 and 0.5 + 2d).
float weightFor(double d) { return static_cast<float>(std::log((0.5 + 2 * d) / (0.5 - 2 * d))); }

TEST(OutputsCollapsed, EveryOutputDeviatesLessThanOnePercentWhileTheTargetsDiffer) {
  Random draws;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One input, two outputs without a hidden layer: output k = sigmoid(w_k x). The inputs
  // are 0 and 1, so output k deviates by (sigmoid(w_k) - 0.5) / 2.
  const struct {
    const char* what;
    float w0, w1;
    float targets[2][2];
    uint32_t patterns;
    bool collapsed;
  } cases[] = {
      {"constant answers", 0, 0, {{0, 1}, {1, 0}}, 2, true},
      {"deviations 0.0099", weightFor(0.0099), weightFor(0.0099), {{0, 1}, {1, 0}}, 2, true},
      {"one output deviates 0.0101", weightFor(0.0101), 0, {{0, 1}, {1, 0}}, 2, false},
      {"the second output spreads", 0, 20, {{0, 1}, {1, 0}}, 2, false},
      {"targets agree", 0, 0, {{1, 0}, {1, 0}}, 2, false},
      {"targets deviate 0.005", 0, 0, {{0.5f, 0.5f}, {0.51f, 0.5f}}, 2, false},
      {"one pattern", 0, 0, {{0, 1}, {1, 0}}, 1, false},
      {"answers not numbers", nan, nan, {{0, 1}, {1, 0}}, 2, false},
  };
  const int32_t sizes[] = {1, 2};
  const TrainingSettings settings;
  NeuralNet net(2, sizes, -100, 100, settings, draws);
  ASSERT_TRUE(net.isConstructed());
  const float inputs[2][1] = {{0}, {1}};
  const float* in[] = {inputs[0], inputs[1]};
  for (const auto& c : cases) {
    const float parameters[] = {0, c.w0, 0, c.w1};  // each bias before its weight
    net.setParameters(parameters);
    const float* targets[] = {c.targets[0], c.targets[1]};
    EXPECT_EQ(outputsCollapsed(net, in, targets, c.patterns), c.collapsed) << c.what;
  }
}

// A set large enough to be shared among threads and to end the check early: the same
// answers on one thread and on four, whether the check ends early or runs to the end
// (the last pattern's target read too).
TEST(OutputsCollapsed, ALargeSetGetsTheSameAnswerOnEveryThreadCount) {
  constexpr uint32_t kPatterns = 3 * NeuralNet::kSplitPatterns + 5;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float w0, w1;
    bool lastTargetNotANumber;
    bool collapsed;
  } cases[] = {
      {"constant answers", 0, 0, false, true},
      {"deviations 0.0099", weightFor(0.0099), weightFor(0.0099), false, true},
      {"one output deviates 0.0101", weightFor(0.0101), 0, false, false},
      {"the second output spreads", 0, 20, false, false},
      {"constant answers, the last target not a number", 0, 0, true, false},
      {"spread answers, the last target not a number", 0, 20, true, false},
  };
  const int32_t sizes[] = {1, 2};
  const TrainingSettings settings;
  Random draws;
  NeuralNet net(2, sizes, -100, 100, settings, draws);
  ASSERT_TRUE(net.isConstructed());
  const float inputs[2][1] = {{0}, {1}};
  std::vector<std::array<float, 2>> wanted(kPatterns);
  std::vector<const float*> in(kPatterns), targets(kPatterns);
  for (uint32_t p = 0; p < kPatterns; ++p) {
    in[p] = inputs[p % 2];
    wanted[p] = {static_cast<float>(p % 2), static_cast<float>(1 - p % 2)};
    targets[p] = wanted[p].data();
  }
  for (int32_t threads : {1, 4}) {
    WorkerPool pool(threads);
    ASSERT_TRUE(net.setPool(&pool));
    for (const auto& c : cases) {
      const float parameters[] = {0, c.w0, 0, c.w1};
      net.setParameters(parameters);
      wanted.back()[0] = c.lastTargetNotANumber ? nan : static_cast<float>((kPatterns - 1) % 2);
      EXPECT_EQ(outputsCollapsed(net, in.data(), targets.data(), kPatterns), c.collapsed)
          << c.what << ", threads " << threads;
    }
    net.setPool(nullptr);
  }
}

}  // namespace
}  // namespace corvalo::test
