// Tanh and ReLU hidden units, linear and softmax outputs, weight decay and the scaled
// initialisations, checked against values worked out independently: hand-computed forward
// values and deltas, gradients by finite differences, and the weights' norm under decay.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/engine/random.h"
#include "fixture.h"

namespace corvalo::test {
namespace {

// A 2-2-2 network with hand-set weights; input (0.5, -1), target (1, 0). The hidden net
// inputs are 0.3 and -0.6, so a ReLU network has one live and one dead unit.
void setHandWeights(NeuralNet& net) {
  NeuralNetProbe p{net};
  const float wh[2][2] = {{0.8f, 0.2f}, {-0.6f, 0.5f}}, bh[2] = {0.1f, 0.2f};
  const float wo[2][2] = {{1.0f, -0.5f}, {-0.7f, 0.9f}}, bo[2] = {0.05f, -0.1f};
  for (int j = 0; j < 2; ++j) {
    p.biases()[1][j] = bh[j];
    p.biases()[2][j] = bo[j];
    for (int k = 0; k < 2; ++k) {
      p.weights()[1][j][k] = wh[j][k];
      p.weights()[2][j][k] = wo[j][k];
    }
  }
}

struct HandCase {
  HiddenActivation hidden;
  OutputActivation output;
  float hiddenOut[2], out[2], outDelta[2], hiddenDelta[2];
  float loss;  // half the squared errors, or the cross-entropy for softmax
};

// Worked out in double precision with the textbook formulas (tanh, max(0, s), softmax).
const HandCase kHand[] = {
    {HiddenActivation::Sigmoid,
     OutputActivation::Sigmoid,
     {0.57444252f, 0.35434369f},
     {0.60999012f, 0.45432756f},
     {0.0927842f, -0.11263418f},
     {0.041955921f, -0.033805813f},
     0.17926062f},
    {HiddenActivation::Sigmoid,
     OutputActivation::Linear,
     {0.57444252f, 0.35434369f},
     {0.44727067f, -0.18320044f},
     {0.55272933f, 0.18320044f},
     {0.10376987f, -0.025505844f},
     0.16953606f},
    {HiddenActivation::Sigmoid,
     OutputActivation::Softmax,
     {0.57444252f, 0.35434369f},
     {0.65259628f, 0.34740372f},
     {0.34740372f, -0.34740372f},
     {0.14437374f, -0.1112727f},
     0.4267966f},
    {HiddenActivation::Tanh,
     OutputActivation::Sigmoid,
     {0.29131261f, -0.53704957f},
     {0.64790371f, 0.31275656f},
     {0.080321788f, -0.067223863f},
     {0.11656877f, -0.071629105f},
     0.11089423f},
    {HiddenActivation::Tanh,
     OutputActivation::Linear,
     {0.29131261f, -0.53704957f},
     {0.6098374f, -0.78726344f},
     {0.3901626f, 0.78726344f},
     {-0.14726549f, 0.36536372f},
     0.38600529f},
    {HiddenActivation::Tanh,
     OutputActivation::Softmax,
     {0.29131261f, -0.53704957f},
     {0.80172343f, 0.19827657f},
     {0.19827657f, -0.19827657f},
     {0.30846537f, -0.19752488f},
     0.22099158f},
    {HiddenActivation::Relu,
     OutputActivation::Sigmoid,
     {0.3f, 0.0f},
     {0.58661758f, 0.42311474f},
     {0.10024416f, -0.10327751f},
     {0.17253842f, 0.0f},
     0.17495555f},
    {HiddenActivation::Relu,
     OutputActivation::Linear,
     {0.3f, 0.0f},
     {0.35f, -0.31f},
     {0.65f, 0.31f},
     {0.433f, 0.0f},
     0.2593f},
    {HiddenActivation::Relu,
     OutputActivation::Softmax,
     {0.3f, 0.0f},
     {0.65926039f, 0.34073961f},
     {0.34073961f, -0.34073961f},
     {0.57925734f, 0.0f},
     0.4166367f},
};

TEST(Activations, HandComputedForwardValuesDeltasAndLoss) {
  SettingsGuard guard;
  const float x[2] = {0.5f, -1.0f}, t[2] = {1.0f, 0.0f};
  for (const HandCase& c : kHand) {
    SCOPED_TRACE(::testing::Message() << activationToken(c.hidden) << "/" << activationToken(c.output));
    auto net = makeNet({2, 2, 2}, 3);
    net->setActivations(c.hidden, c.output);
    setHandWeights(*net);
    net->forwardPass(x);
    net->computeOutputErrors(t);
    net->backPropagate();
    NeuralNetProbe p{*net};
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(net->getActivations()[1][j], c.hiddenOut[j], 1e-6) << j;
      EXPECT_NEAR(net->getActivations()[2][j], c.out[j], 1e-6) << j;
      EXPECT_NEAR(p.deltas()[2][j], c.outDelta[j], 1e-6) << j;
      EXPECT_NEAR(p.deltas()[1][j], c.hiddenDelta[j], 1e-6) << j;
    }
    const float* in[] = {x};
    const float* tg[] = {t};
    EXPECT_NEAR(net->trainedLoss(in, tg, 1), c.loss, 1e-6);
  }
}

// The clamps: tanh beyond +-50 is exactly +-1; softmax gives exactly 0 to an output more
// than 50 below the largest (here at tanh 1: 50.5 below; at -1 only 48.5 and 49.5); the
// functions agree with the C library elsewhere.
TEST(Activations, ClampsAndLibraryAgreement) {
  SettingsGuard guard;
  auto net = makeNet({1, 1, 3}, 3);
  net->setActivations(HiddenActivation::Tanh, OutputActivation::Softmax);
  NeuralNetProbe p{*net};
  p.weights()[1][0][0] = 1.0f;
  p.biases()[1][0] = 0.0f;
  const float outW[3] = {1.0f, 0.0f, 0.0f}, outB[3] = {0.0f, -49.5f, -50.5f};
  for (int j = 0; j < 3; ++j) {
    p.weights()[2][j][0] = outW[j];
    p.biases()[2][j] = outB[j];
  }
  for (float in : {60.0f, -60.0f, 50.0f, 0.3f, -2.0f, 1e-6f}) {
    SCOPED_TRACE(in);
    net->forwardPass(&in);
    const float h = net->getActivations()[1][0];
    if (std::fabs(in) > 50.0f)
      EXPECT_EQ(h, in > 0 ? 1.0f : -1.0f);
    else
      EXPECT_NEAR(h, std::tanh(in), 1e-7 + 1e-7 * std::fabs(std::tanh(in)));
    const float* o = net->getActivations()[2];
    double e[3], sum = 0;
    for (int j = 0; j < 3; ++j) {
      const double gap = h - (h * outW[j] + outB[j]);  // output 0 is the largest
      e[j] = gap > 50 ? 0.0 : std::exp(-gap);
      sum += e[j];
    }
    for (int j = 0; j < 3; ++j) {
      if (e[j] == 0.0)
        EXPECT_EQ(o[j], 0.0f) << j;
      else
        EXPECT_NEAR(o[j], e[j] / sum, 1e-6 * e[j] / sum) << j;
    }
  }
}

// -dLoss/dw by central differences against the step the batch rule takes (rate 1 after
// scaling), for every combination, with and without weight decay. Net inputs of the
// ReLU units stay clear of the kink by more than the difference step.
TEST(Activations, GradientsAgreeWithFiniteDifferences) {
  Random draws;
  const HiddenActivation hiddens[] = {HiddenActivation::Sigmoid, HiddenActivation::Tanh, HiddenActivation::Relu};
  const OutputActivation outputs[] = {OutputActivation::Sigmoid, OutputActivation::Linear, OutputActivation::Softmax};
  const float x[3] = {0.9f, -0.4f, 0.6f}, t[2] = {0.0f, 1.0f};
  const float* in[] = {x};
  const float* tg[] = {t};
  for (HiddenActivation h : hiddens)
    for (OutputActivation o : outputs)
      for (float decay : {0.0f, 0.2f}) {
        SCOPED_TRACE(::testing::Message() << activationToken(h) << "/" << activationToken(o) << " decay " << decay);
        SettingsGuard guard;
        settings.prevSat = 0;
        auto net = makeNet({3, 3, 2}, 21, -100, 100);
        net->setActivations(h, o);
        net->setWeightDecay(decay);
        NeuralNetProbe p{*net};
        // Hidden net inputs 0.9, -0.77, 0.53 for this input: none near 0.
        const float wh[3][3] = {{0.5f, -0.5f, 0.5f}, {-0.3f, 0.8f, -0.1f}, {0.2f, 0.1f, 0.4f}};
        for (int j = 0; j < 3; ++j) {
          p.biases()[1][j] = 0.1f * static_cast<float>(j);
          for (int k = 0; k < 3; ++k) p.weights()[1][j][k] = wh[j][k];
        }
        const float wo[2][3] = {{0.7f, -0.4f, 0.3f}, {-0.6f, 0.5f, 0.9f}};
        for (int j = 0; j < 2; ++j) {
          p.biases()[2][j] = 0.05f;
          for (int k = 0; k < 3; ++k) p.weights()[2][j][k] = wo[j][k];
        }
        // The finite differences first, on the untouched weights.
        const double step = 1e-3;
        std::vector<double> numeric;
        for (int i = 1; i <= 2; ++i)
          for (int j = 0; j < (i == 1 ? 3 : 2); ++j)
            for (int k = 0; k < 3; ++k) {
              float& w = p.weights()[i][j][k];
              const float keep = w;
              w = static_cast<float>(keep + step);
              const double up = net->trainedLoss(in, tg, 1);
              w = static_cast<float>(keep - step);
              const double down = net->trainedLoss(in, tg, 1);
              w = keep;
              numeric.push_back(-(up - down) / (2 * step));
            }
        // One batch epoch with rate r moves each weight by r x (-dLoss/dw).
        const float rate = 1.0f / 1024.0f;  // a power of two: the division below is exact
        net->setRates(rate);
        net->setMethod(TrainingMethod::Batch);
        std::vector<float> before;
        for (int i = 1; i <= 2; ++i)
          for (int j = 0; j < (i == 1 ? 3 : 2); ++j)
            for (int k = 0; k < 3; ++k) before.push_back(p.weights()[i][j][k]);
        float* inputs[] = {const_cast<float*>(x)};
        float* targets[] = {const_cast<float*>(t)};
        uint32_t correct = 0;
        float maximum = 0;
        net->trainEpoch(inputs, targets, 1, correct, maximum, draws);
        size_t at = 0;
        int nonZero = 0;
        for (int i = 1; i <= 2; ++i)
          for (int j = 0; j < (i == 1 ? 3 : 2); ++j)
            for (int k = 0; k < 3; ++k, ++at) {
              const double analytic = (static_cast<double>(p.weights()[i][j][k]) - before[at]) / rate;
              EXPECT_NEAR(analytic, numeric[at], 2e-3 * std::max(1.0, std::fabs(numeric[at])))
                  << "weight " << i << " " << j << " " << k;
              if (std::fabs(numeric[at]) > 1e-2) ++nonZero;
            }
        // Guard: the comparison means something only where the gradient is not zero.
        EXPECT_GE(nonZero, 6);
      }
}

// Weight decay shrinks the weights against the same run without it, for an online and a
// batch method.
TEST(Activations, WeightDecayShrinksTheWeights) {
  Random draws;
  for (TrainingMethod method : {TrainingMethod::Pattern, TrainingMethod::Rprop}) {
    SCOPED_TRACE(methodToken(method));
    double norm[2] = {0, 0};
    for (int withDecay = 0; withDecay < 2; ++withDecay) {
      SettingsGuard guard;
      settings.prevSat = 0;
      auto net = makeNet({3, 5, 2}, 8);
      net->setActivations(HiddenActivation::Tanh, OutputActivation::Linear);
      net->setWeightDecay(withDecay ? 0.05f : 0.0f);
      net->setRates(0.2f);
      net->setMethod(method);
      Patterns pats(3, 2, 12, 4);
      uint32_t correct = 0;
      float maximum = 0;
      for (int e = 0; e < 200; ++e)
        net->trainEpoch(pats.inputs.data(), pats.targets.data(), 12, correct, maximum, draws);
      for (int i = 1; i < 3; ++i)
        for (int j = 0; j < net->getLayerSizes()[i]; ++j)
          for (int k = 0; k < net->getLayerSizes()[i - 1]; ++k)
            norm[withDecay] += std::pow(net->getWeights()[i][j][k], 2);
    }
    EXPECT_LT(norm[1], 0.8 * norm[0]) << "without " << norm[0] << " with " << norm[1];
  }
}

// Glorot and He draw the very numbers of the plain range, scaled by the layer's limit.
TEST(Activations, ScaledInitialisations) {
  const std::vector<int32_t> sizes = {6, 4, 3};
  SettingsGuard guard;
  auto plain = makeNet(sizes, 17);
  for (auto [kind, limit1, limit2] :
       {std::tuple{Initialization::Glorot, std::sqrt(6.0 / (6 + 3)), std::sqrt(6.0 / (4 + 1))},
        std::tuple{Initialization::He, std::sqrt(6.0 / 6), std::sqrt(6.0 / 4)}}) {
    SCOPED_TRACE(initializationToken(kind));
    settings.initialization = kind;
    auto scaled = makeNet(sizes, 17);
    EXPECT_EQ(scaled->getInitialization(), kind);
    for (int i = 1; i < 3; ++i) {
      const float limit = static_cast<float>(i == 1 ? limit1 : limit2);
      for (int j = 0; j < sizes[i]; ++j) {
        EXPECT_EQ(scaled->getBiases()[i][j], plain->getBiases()[i][j] * limit);
        for (int k = 0; k < sizes[i - 1]; ++k)
          EXPECT_EQ(scaled->getWeights()[i][j][k], plain->getWeights()[i][j][k] * limit);
      }
    }
  }
}

// Saturation prevention leaves other hidden units alone (threshold 0 would re-draw every
// logistic unit at every epoch); softmax counts a pattern correct by its largest output.
TEST(Activations, SaturationOnlyForLogisticUnitsAndCorrectByClass) {
  Random draws;
  SettingsGuard guard;
  settings.prevSat = 1;
  settings.saturation = 0;
  settings.errorMargin = 0.0f;
  auto net = makeNet({2, 2, 2}, 3);
  net->setActivations(HiddenActivation::Tanh, OutputActivation::Softmax);
  setHandWeights(*net);
  net->setRates(0.0f);
  net->setMethod(TrainingMethod::Batch);
  float x[2] = {0.5f, -1.0f}, t[2] = {1.0f, 0.0f};
  float* in[] = {x};
  float* tg[] = {t};
  uint32_t correct = 9;
  float maximum = 0;
  net->trainEpoch(in, tg, 1, correct, maximum, draws);
  EXPECT_EQ(net->getWeights()[1][0][0], 0.8f);  // not re-drawn
  EXPECT_EQ(correct, 1u);                       // 0.80 > 0.20, though the error is 0.4
  t[0] = 0.0f;
  t[1] = 1.0f;
  net->trainEpoch(in, tg, 1, correct, maximum, draws);
  EXPECT_EQ(correct, 0u);
}

}  // namespace
}  // namespace corvalo::test
