// Construction, weight bounds, initialisation, forward pass and the simple setters.
#include "engine/neuralnet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/kernels.h"
#include "engine/netmath.h"
#include "engine/random.h"

namespace corvalo {

namespace {

// Arrays are obtained without exceptions; a null result marks the failure.
template <typename T>
T* obtain(size_t count) {
  // Zeroing also turns arrays of pointers into arrays of null pointers, so a build-up that stops
  // halfway leaves entries that the release functions can recognise as not obtained.
  T* p = new (std::nothrow) T[count];
  if (p) std::memset(static_cast<void*>(p), 0, count * sizeof(T));
  return p;
}

// Rows are aligned for the vector kernels.
constexpr std::align_val_t kRowAlign{32};

float* obtainRow(size_t count) {
  // Memory from this aligned form has to go back through releaseRow; a plain delete[] would not
  // match the alignment argument.
  void* p = ::operator new[](count * sizeof(float), kRowAlign, std::nothrow);
  if (p) std::memset(p, 0, count * sizeof(float));
  return static_cast<float*>(p);
}

void releaseRow(float* p) {
  if (p) ::operator delete[](p, kRowAlign);
}

// A per-weight array: [i] for i = 0 ... L-1 (0 unused), [i][j] one row of n(i-1) floats.
bool obtainWeightArray(float***& a, int32_t L, const int32_t* n) {
  // On failure the partial array stays in `a` with null in the places not reached, for
  // releaseWeightArray to clear up. With sizes 3 and 2, a[1] gets two rows of three floats and
  // a[0] stays null.
  a = obtain<float**>(static_cast<size_t>(L));
  if (!a) return false;
  for (int32_t i = 1; i < L; ++i) {
    a[i] = obtain<float*>(static_cast<size_t>(n[i]));
    if (!a[i]) return false;
    for (int32_t j = 0; j < n[i]; ++j) {
      a[i][j] = obtainRow(static_cast<size_t>(n[i - 1]));
      if (!a[i][j]) return false;
    }
  }
  return true;
}

void releaseWeightArray(float***& a, int32_t L, const int32_t* n) {
  if (!a) return;
  for (int32_t i = 1; i < L; ++i) {
    // A null here means that obtaining stopped before this layer, so there are no rows to walk.
    if (!a[i]) continue;
    for (int32_t j = 0; j < n[i]; ++j) releaseRow(a[i][j]);
    delete[] a[i];
  }
  delete[] a;
  a = nullptr;
}

// A per-neuron array: [i][j], from layer `first` on.
template <typename T>
bool obtainNeuronArray(T**& a, int32_t L, const int32_t* n, int32_t first, size_t perNeuron = 1) {
  a = obtain<T*>(static_cast<size_t>(L));
  if (!a) return false;
  for (int32_t i = first; i < L; ++i) {
    // With perNeuron above 1 the values of a layer lie in one run: 5 neurons at 8 values each take
    // 40.
    a[i] = obtain<T>(static_cast<size_t>(n[i]) * perNeuron);
    if (!a[i]) return false;
  }
  return true;
}

template <typename T>
void releaseNeuronArray(T**& a, int32_t L) {
  if (!a) return;
  // Starts at 0 whatever `first` was, since delete[] on a null entry does nothing.
  for (int32_t i = 0; i < L; ++i) delete[] a[i];
  delete[] a;
  a = nullptr;
}

}  // namespace

NeuralNet::NeuralNet(int32_t count, const int32_t* sizes, int32_t lo, int32_t hi) {
  // The flag is the constructor's only report of failure: it turns 1 at the very end, so each
  // early return leaves it 0.
  constructedOk = 0;
  minWeight = lo;
  maxWeight = hi;
  method = TrainingMethod::Pattern;
  layerCount = count;
  if (count < 2 || !sizes) {
    layerCount = 0;
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    if (sizes[i] < 1) {
      layerCount = 0;
      return;
    }
  // A partial allocation is left as it is. The constructor still returns normally, so the
  // destructor runs and releases what was obtained.
  if (!allocate(sizes)) return;
  randomizeWeights();
  momentum = 0.0f;
  constructedOk = 1;
}

NeuralNet::~NeuralNet() { release(); }

bool NeuralNet::allocate(const int32_t* sizes) {
  const int32_t L = layerCount;
  layerSizes = obtain<int32_t>(static_cast<size_t>(L));
  if (!layerSizes) {
    layerCount = 0;  // nothing else was obtained; release() needs no sizes
    return false;
  }
  std::memcpy(layerSizes, sizes, sizeof(int32_t) * static_cast<size_t>(L));
  const int32_t* n = layerSizes;
  // The widest layer sets the size of blockSums, which one buffer then serves for any layer: sizes
  // 4, 9 and 2 give 9 * kBlock floats.
  for (int32_t i = 0; i < L; ++i) widestLayer = std::max(widestLayer, n[i]);

  // The chain stops obtaining at the first failure, because `ok &&` skips the calls that follow.
  bool ok = (outputErrors = obtain<float>(static_cast<size_t>(n[L - 1]))) != nullptr;
  ok = ok && obtainWeightArray(weights, L, n);
  ok = ok && obtainWeightArray(weightChanges, L, n);
  ok = ok && obtainWeightArray(previousWeightSums, L, n);
  ok = ok && obtainWeightArray(weightSums, L, n);
  ok = ok && obtainWeightArray(weightRates, L, n);
  ok = ok && obtainWeightArray(weightBarDeltas, L, n);
  ok = ok && obtainNeuronArray(biases, L, n, 1);
  ok = ok && obtainNeuronArray(biasChanges, L, n, 1);
  ok = ok && obtainNeuronArray(previousBiasSums, L, n, 1);
  ok = ok && obtainNeuronArray(biasSums, L, n, 1);
  ok = ok && obtainNeuronArray(biasRates, L, n, 1);
  ok = ok && obtainNeuronArray(biasBarDeltas, L, n, 1);
  ok = ok && obtainNeuronArray(netInputs, L, n, 1);
  ok = ok && obtainNeuronArray(saturationCounts, L, n, 1);
  ok = ok && obtainNeuronArray(deltas, L, n, 1);
  ok = ok && obtainNeuronArray(activations, L, n, 0);
  // Scratch of the block passes.
  ok = ok && obtainNeuronArray(blockLanes, L, n, 0, kernels::kBlock);
  ok = ok && obtainNeuronArray(blockRows, L, n, 1, kernels::kBlock);
  ok = ok && obtainNeuronArray(blockDeltas, L, n, 1, kernels::kBlock);
  ok = ok && (blockSums = obtain<float>(static_cast<size_t>(widestLayer) * kernels::kBlock)) != nullptr;
  return ok;
}

void NeuralNet::release() {
  const int32_t L = layerCount;
  const int32_t* n = layerSizes;
  if (n) {
    releaseWeightArray(weights, L, n);
    releaseWeightArray(weightChanges, L, n);
    releaseWeightArray(previousWeightSums, L, n);
    releaseWeightArray(weightSums, L, n);
    releaseWeightArray(weightRates, L, n);
    releaseWeightArray(weightBarDeltas, L, n);
  }
  releaseNeuronArray(biases, L);
  releaseNeuronArray(biasChanges, L);
  releaseNeuronArray(previousBiasSums, L);
  releaseNeuronArray(biasSums, L);
  releaseNeuronArray(biasRates, L);
  releaseNeuronArray(biasBarDeltas, L);
  releaseNeuronArray(netInputs, L);
  releaseNeuronArray(saturationCounts, L);
  releaseNeuronArray(deltas, L);
  releaseNeuronArray(activations, L);
  releaseNeuronArray(blockLanes, L);
  releaseNeuronArray(blockRows, L);
  releaseNeuronArray(blockDeltas, L);
  delete[] blockSums;
  blockSums = nullptr;
  delete[] outputErrors;
  outputErrors = nullptr;
  // The sizes go last, since releasing the weight arrays reads the row counts from them.
  delete[] layerSizes;
  layerSizes = nullptr;
}

// ---- bounds and initialisation

void NeuralNet::setWeightBounds(int32_t lo, int32_t hi) {
  // Only the limits change here; weights already stored keep their values until something passes
  // them through bound().
  minWeight = lo;
  maxWeight = hi;
}

float NeuralNet::bound(float v) const {
  return boundValue(v, static_cast<float>(minWeight), static_cast<float>(maxWeight));
}

void NeuralNet::randomizeWeights() {
  seedRandom(clockSeed());
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      // The bias is drawn before the neuron's weights. Another order would give different weights
      // for the same seed.
      biases[i][j] = unitDraw(randomDraw());
      // A cleared change keeps momentum from carrying a step of earlier training into the fresh
      // weights, as moveBy adds change * momentum.
      biasChanges[i][j] = 0.0f;
      float* w = weights[i][j];
      float* c = weightChanges[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) {
        w[k] = unitDraw(randomDraw());
        c[k] = 0.0f;
      }
    }
}

void NeuralNet::perturbWeights(int32_t percent) {
  seedRandom(clockSeed());
  // percent * 0.01 and every factor u * f + 1 in single precision (100 % gives f = 1).
  const float f = static_cast<float>(percent) * 0.01f;
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      biasChanges[i][j] = 0.0f;
      // The disturbance is relative: at 10 percent f is 0.1, and a draw of 0.5 multiplies the bias
      // by 1.05. A value of exactly 0 therefore stays 0.
      biases[i][j] = biases[i][j] * (unitDraw(randomDraw()) * f + 1.0f);
      float* w = weights[i][j];
      float* c = weightChanges[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) {
        c[k] = 0.0f;
        w[k] = w[k] * (unitDraw(randomDraw()) * f + 1.0f);
      }
    }
}

// ---- forward pass and errors

void NeuralNet::forwardPass(const float* input) {
  // The caller's array must hold at least layerSizes[0] floats. Working on a copy lets layer 1
  // read its inputs from activations like every later layer.
  std::memcpy(activations[0], input, sizeof(float) * static_cast<size_t>(layerSizes[0]));
  const kernels::Table& kt = kernels::table();
  for (int32_t i = 1; i < layerCount; ++i) {
    float* s = netInputs[i];
    kt.dotRows(activations[i - 1], layerSizes[i - 1], weights[i], layerSizes[i], s);
    const float* b = biases[i];
    float* a = activations[i];
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      // The bias is added in place, so netInputs holds the complete sum that went into the
      // logistic function, not just the weighted inputs.
      s[j] = s[j] + b[j];
      a[j] = logistic(s[j]);
    }
  }
}

void NeuralNet::computeOutputErrors(const float* target) {
  // Reads the activations of the last forwardPass, which must have run on the matching input. A
  // positive error means that the output was too low.
  const float* a = activations[layerCount - 1];
  for (int32_t k = 0; k < layerSizes[layerCount - 1]; ++k) outputErrors[k] = target[k] - a[k];
}

float NeuralNet::patternError() const {
  // Sums the magnitudes left by computeOutputErrors, so opposite errors do not cancel: 0.25 and
  // -0.5 give 0.75.
  float e = 0.0f;
  for (int32_t k = 0; k < layerSizes[layerCount - 1]; ++k) e = e + std::fabs(outputErrors[k]);
  return e;
}

void NeuralNet::setRates(float rate) {
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      biasRates[i][j] = rate;
      float* r = weightRates[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) r[k] = rate;
    }
  // Records that every rate now equals uniformRate. Code that changes a single rate afterwards has
  // to clear this flag, or the pair no longer describes the arrays.
  ratesUniform = true;
  uniformRate = rate;
}

}  // namespace corvalo
