// Method switching and the adaptive rules that replace the plain batch step.
//
// Every rule visits layer by layer, neuron by neuron, the bias first and then the
// weights of the row; each element is independent of the others. Thresholds are
// single-precision constants compared with single-precision values.
#include <cmath>
#include <cstring>

#include "core/engine/netmath.h"
#include "core/engine/neuralnet.h"
#include "core/engine/parts.h"

namespace corvalo {

namespace {

void zeroWeightArray(float*** a, int32_t L, const ProfileInt* n) {
  for (int32_t i = 1; i < L; ++i)
    for (int32_t j = 0; j < n[i]; ++j) std::memset(a[i][j], 0, sizeof(float) * static_cast<size_t>(n[i - 1]));
}

void zeroNeuronArray(float** a, int32_t L, const ProfileInt* n) {
  for (int32_t i = 1; i < L; ++i) std::memset(a[i], 0, sizeof(float) * static_cast<size_t>(n[i]));
}

// The method parameters Corvalo16 hands to the network whatever the settings and the
// parameter dialogs hold.
struct MethodParameters {
  float rpropIncrease, rpropDecrease, rpropLargest, rpropSmallest, rpropInitial;
  float quickpropMu;
  float dbdIncrease, dbdDecrease, dbdAveraging;
};
constexpr MethodParameters kBuiltIn{1.2f, 0.5f, 50.0f, 0.000001f, 0.001f, 1.75f, 0.065f, 0.2f, 0.7f};

MethodParameters methodParameters(const TrainingSettings& settings) {
  if constexpr (profile.builtInMethodParameters) return kBuiltIn;
  return {settings.rpropWtInc,  settings.rpropWtDec, settings.rpropWtMax, settings.rpropWtMin, settings.rpropIniWt,
          settings.quickPropMu, settings.dbdWtInc,   settings.dbdWtDec,   settings.dbdAverage};
}

}  // namespace

template <typename F>
void NeuralNet::forEachElement(F&& f) {
  forNeurons([&](int32_t i, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
      f(Element{biases[i][j], biasChanges[i][j], biasSums[i][j], previousBiasSums[i][j], biasRates[i][j],
                biasBarDeltas[i][j]});
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k)
        f(Element{weights[i][j][k], weightChanges[i][j][k], weightSums[i][j][k], previousWeightSums[i][j][k],
                  weightRates[i][j][k], weightBarDeltas[i][j][k]});
    }
  });
}

void NeuralNet::setMethod(TrainingMethod m) {
  method = m;
  const MethodParameters p = methodParameters(settings);
  if (m == TrainingMethod::Rprop)
    setRpropParameters(p.rpropIncrease, p.rpropDecrease, p.rpropLargest, p.rpropSmallest, p.rpropInitial);
  if (m == TrainingMethod::QuickProp) setQuickpropMaxGrowth(p.quickpropMu);
  if (m == TrainingMethod::Dbd) {
    clearSums();
    setDbdParameters(p.dbdIncrease, p.dbdDecrease, p.dbdAveraging);
  }
  zeroNeuronArray(previousBiasSums, layerCount, layerSizes);
  zeroNeuronArray(biasChanges, layerCount, layerSizes);
  zeroNeuronArray(biasBarDeltas, layerCount, layerSizes);
  zeroWeightArray(previousWeightSums, layerCount, layerSizes);
  zeroWeightArray(weightChanges, layerCount, layerSizes);
  zeroWeightArray(weightBarDeltas, layerCount, layerSizes);
}

void NeuralNet::clearSums() {
  forNeurons([&](int32_t i, int32_t from, int32_t to) {
    std::memset(biasSums[i] + from, 0, sizeof(float) * static_cast<size_t>(to - from));
    for (int32_t j = from; j < to; ++j)
      std::memset(weightSums[i][j], 0, sizeof(float) * static_cast<size_t>(layerSizes[i - 1]));
  });
}

void NeuralNet::setRpropParameters(float increase, float decrease, float largest, float smallest, float initialStep) {
  setRates(initialStep);
  rpropIncrease = increase;
  rpropDecrease = decrease;
  rpropMaxStep = largest;
  rpropMinStep = smallest;
}

void NeuralNet::setDbdParameters(float increase, float decrease, float averaging) {
  dbdIncrease = increase;
  dbdDecrease = decrease;
  dbdAveraging = averaging;
}

// Delta-Bar-Delta (Jacobs 1988): a rate grows linearly while the epoch's sum agrees in
// sign with the running average of earlier sums, and shrinks geometrically when not.
void NeuralNet::updateDbdRates() {
  const float inc = dbdIncrease;
  const float keep = 1.0f - dbdDecrease;
  const float theta = dbdAveraging;
  forEachElement([&](Element e) {
    const float p = e.barDelta * e.sum;
    if (p > 1e-6f)
      e.rate = e.rate + inc;
    else if (p < -1e-6f)
      e.rate = keep * e.rate;
    e.barDelta = (1.0f - theta) * e.sum + theta * e.barDelta;
  });
  ratesUniform = false;
}

// RPROP (Riedmiller & Braun 1993): each element moves by its own step in the direction
// of its sum; the step grows while the sign holds and shrinks, taking the last change
// back, when the sign flips.
void NeuralNet::applyRpropUpdate() {
  const float lo = static_cast<float>(minWeight);
  const float hi = static_cast<float>(maxWeight);
  forEachElement([&](Element e) {
    const float p = e.sum * e.previousSum;
    const float sign = e.sum >= 0.0f ? 1.0f : -1.0f;
    float taken;
    if (std::fabs(p) < 1e-9f) {
      taken = sign * e.rate;
      e.previousSum = e.sum;
    } else if (p >= 1e-9f) {
      const float grown = e.rate * rpropIncrease;
      e.rate = grown >= rpropMaxStep ? rpropMaxStep : grown;
      taken = sign * e.rate;
      e.previousSum = e.sum;
    } else {
      const float shrunk = e.rate * rpropDecrease;
      e.rate = shrunk <= rpropMinStep ? rpropMinStep : shrunk;
      taken = -e.change;
      e.previousSum = 0.0f;
    }
    moveBy(e.value, e.change, taken, momentum, lo, hi);
  });
  ratesUniform = false;
}

// QuickProp (Fahlman 1988): jumps towards the minimum of a parabola through the current
// and the previous slope, growing at most by the factor mu, plus a gradient term.
void NeuralNet::applyQuickpropUpdate() {
  const float lo = static_cast<float>(minWeight);
  const float hi = static_cast<float>(maxWeight);
  const float mu = quickpropMaxGrowth;
  const float shrink = mu / (mu + 1.0f);
  forEachElement([&](Element e) {
    const float S = -e.sum;
    const float P = e.previousSum;
    const float D = P - S;
    const float d = e.change;
    float step = 0.0f;
    if (d < 0.0f) {
      if (S > 0.0f) step = -e.rate * S;
      if (shrink * P > S) {
        if (std::fabs(D) > 0.0001f) step = step + S / D * d;
      } else {
        step = step + mu * d;
      }
    } else if (d > 0.0f) {
      if (S < 0.0f) step = -e.rate * S;
      if (shrink * P < S) {
        if (std::fabs(D) > 0.0001f) step = step + S / D * d;
      } else {
        step = step + mu * d;
      }
    } else if (d == 0.0f) {
      step = -e.rate * S;
    }
    e.previousSum = S;
    moveBy(e.value, e.change, step, momentum, lo, hi);
  });
}

}  // namespace corvalo
