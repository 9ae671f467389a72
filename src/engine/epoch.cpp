// The training epoch: saturation pass, shuffle, online and batch training, statistics.
//
// Passes whose weights stay fixed (saturation, batch training, statistics) run
// kernels::kBlock patterns at once; every value of every pattern is still computed by
// the same operations in the same order as one pattern at a time.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/kernels.h"
#include "engine/netmath.h"
#include "engine/neuralnet.h"
#include "engine/random.h"

namespace corvalo {

using kernels::kBlock;

// ---- one pattern at a time

void NeuralNet::backPropagate() {
  // Needs forwardPass and computeOutputErrors of the same pattern first: it reads activations and
  // outputErrors, and leaves deltas for applyPatternUpdate. blockSums serves as scratch.
  const int32_t L = layerCount;
  const float* a = activations[L - 1];
  // Error times the sigmoid's slope: output 0.5 with error 0.2 gives 0.5 * (0.2 * 0.5) = 0.05.
  // backPropagateBlock groups the product the same way, which keeps the rounding equal.
  for (int32_t j = 0; j < layerSizes[L - 1]; ++j) deltas[L - 1][j] = (1.0f - a[j]) * (outputErrors[j] * a[j]);
  const kernels::Table& kt = kernels::table();
  for (int32_t i = L - 2; i >= 1; --i) {
    kt.backSums(deltas[i + 1], 1, weights[i + 1], layerSizes[i + 1], layerSizes[i], blockSums);
    a = activations[i];
    for (int32_t j = 0; j < layerSizes[i]; ++j) deltas[i][j] = (1.0f - a[j]) * a[j] * blockSums[j];
  }
}

void NeuralNet::applyPatternUpdate() {
  const kernels::Table& kt = kernels::table();
  const float lo = static_cast<float>(minWeight);
  const float hi = static_cast<float>(maxWeight);
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      const float d = deltas[i][j];
      const float old = biases[i][j];
      const float t = biasRates[i][j] * d * patternFactor;
      const float v = boundValue(biasChanges[i][j] * momentum + t + old, lo, hi);
      biases[i][j] = v;
      // The difference is taken after boundValue, so momentum carries on the move really made, not
      // the step asked for.
      biasChanges[i][j] = v - old;
      // Uniform weight rates pass no rate row, but the bias above still reads biasRates, which
      // must be filled in both cases.
      kt.updateRow(weights[i][j], weightChanges[i][j], ratesUniform ? nullptr : weightRates[i][j],
                   uniformRate, d, activations[i - 1], patternFactor, layerSizes[i - 1], momentum, lo, hi);
    }
}

void NeuralNet::accumulateSums() {
  const kernels::Table& kt = kernels::table();
  for (int32_t i = 1; i < layerCount; ++i) {
    const float* act = activations[i - 1];
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      const float d = deltas[i][j];
      biasSums[i][j] += biasRates[i][j] * d * patternFactor;
      kt.accumulateRow(weightSums[i][j], ratesUniform ? nullptr : weightRates[i][j], uniformRate, &act, &d,
                       &patternFactor, 1, layerSizes[i - 1]);
    }
  }
}

void NeuralNet::applyBatchUpdate() {
  const float lo = static_cast<float>(minWeight);
  const float hi = static_cast<float>(maxWeight);
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      // The sums already hold rate, delta and pattern factor, so no rate appears here. They are
      // not cleared either; trainBatch does that before its next pass.
      moveBy(biases[i][j], biasChanges[i][j], biasSums[i][j], momentum, lo, hi);
      float* w = weights[i][j];
      float* c = weightChanges[i][j];
      const float* s = weightSums[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) moveBy(w[k], c[k], s[k], momentum, lo, hi);
    }
}

// Learned-pattern clipping for a pattern with error e: true when the pattern is
// skipped; otherwise patternFactor holds its learning scale.
bool NeuralNet::clipPattern(float e) {
  // Read once, so that the tests below agree even when the setting changes during the run. At 1 or
  // more patternFactor is left alone, which is why callers set it to 1 first.
  const float clip = settings.patternClip;
  if (clip >= 1.0f) return false;
  if (e > settings.errorMargin) {
    patternFactor = 1.0f;
    return false;
  }
  // The error is within the margin here: with margin 0.1 and clip 0.3, error 0.25 has already
  // returned with factor 1, error 0.05 gets 0.3, and clip 0 skips the pattern.
  if (clip == 0.0f) return true;
  patternFactor = clip;
  return false;
}

// ---- several patterns at once (weights fixed)

void NeuralNet::forwardBlock(const float* const* inputs, uint32_t count) {
  // Leaves the activations of layers 1 and up in two layouts: blockLanes keeps unit k of pattern p
  // at k * kBlock + p for the kernel, blockRows keeps each pattern's units together at p * n + j.
  // The inputs go into the lanes only. `count` must not exceed kBlock.
  const kernels::Table& kt = kernels::table();
  float* in = blockLanes[0];
  const int32_t n0 = layerSizes[0];
  // Lanes past `count` are kept at 0 so that they stay finite.
  for (uint32_t p = 0; p < static_cast<uint32_t>(kBlock); ++p) {
    if (p < count)
      for (int32_t k = 0; k < n0; ++k) in[k * kBlock + p] = inputs[p][k];
    else
      for (int32_t k = 0; k < n0; ++k) in[k * kBlock + p] = 0.0f;
  }
  for (int32_t i = 1; i < layerCount; ++i) {
    const int32_t n = layerSizes[i];
    float* lanes = blockLanes[i];
    float* rows = blockRows[i];
    kt.dotRowsBlock(blockLanes[i - 1], layerSizes[i - 1], weights[i], n, lanes);
    for (int32_t j = 0; j < n; ++j) {
      const float b = biases[i][j];
      for (uint32_t p = 0; p < count; ++p) {
        const float a = logistic(lanes[j * kBlock + p] + b);
        lanes[j * kBlock + p] = a;
        rows[p * n + j] = a;
      }
      for (uint32_t p = count; p < static_cast<uint32_t>(kBlock); ++p) lanes[j * kBlock + p] = 0.0f;
    }
  }
}

// Summed over the outputs, so errorMargin limits the whole pattern: targets 1 and 0 with outputs
// 0.8 and 0.3 give 0.2 + 0.3 = 0.5.
float NeuralNet::blockPatternError(const float* target, uint32_t p) const {
  const int32_t L = layerCount;
  const float* a = blockRows[L - 1] + p * layerSizes[L - 1];
  float e = 0.0f;
  for (int32_t k = 0; k < layerSizes[L - 1]; ++k) e = e + std::fabs(target[k] - a[k]);
  return e;
}

// Backward pass of `count` patterns of the block; pattern q of the list is block
// pattern slots[q]. blockDeltas[i] receives the deltas pattern by pattern.
void NeuralNet::backPropagateBlock(const float* const* targets, const uint32_t* slots, uint32_t count) {
  const kernels::Table& kt = kernels::table();
  const int32_t L = layerCount;
  const int32_t nOut = layerSizes[L - 1];
  for (uint32_t q = 0; q < count; ++q) {
    // Activations are found by block slot, deltas are packed by list position: with slots {0, 2,
    // 5}, q = 2 reads row 5 and writes row 2.
    const float* a = blockRows[L - 1] + slots[q] * nOut;
    const float* t = targets[slots[q]];
    float* d = blockDeltas[L - 1] + q * nOut;
    for (int32_t j = 0; j < nOut; ++j) d[j] = (1.0f - a[j]) * ((t[j] - a[j]) * a[j]);
  }
  for (int32_t i = L - 2; i >= 1; --i) {
    const int32_t n = layerSizes[i];
    kt.backSums(blockDeltas[i + 1], static_cast<int32_t>(count), weights[i + 1], layerSizes[i + 1], n,
                blockSums);
    for (uint32_t q = 0; q < count; ++q) {
      const float* a = blockRows[i] + slots[q] * n;
      const float* s = blockSums + q * n;
      float* d = blockDeltas[i] + q * n;
      for (int32_t j = 0; j < n; ++j) d[j] = (1.0f - a[j]) * a[j] * s[j];
    }
  }
}

void NeuralNet::accumulateBlock(const float* const* inputs, const uint32_t* slots, uint32_t count,
                                const float* factors) {
  const kernels::Table& kt = kernels::table();
  const float* act[kBlock];
  float d[kBlock];
  for (int32_t i = 1; i < layerCount; ++i) {
    const int32_t n = layerSizes[i];
    const int32_t nIn = layerSizes[i - 1];
    // forwardBlock fills no blockRows for the input layer, so layer 1 takes the caller's vectors.
    for (uint32_t q = 0; q < count; ++q)
      act[q] = i == 1 ? inputs[slots[q]] : blockRows[i - 1] + slots[q] * nIn;
    for (int32_t j = 0; j < n; ++j) {
      const float rate = biasRates[i][j];
      float sum = biasSums[i][j];
      // Patterns are added one by one in list order; adding a subtotal instead would round
      // differently from accumulateSums.
      for (uint32_t q = 0; q < count; ++q) {
        d[q] = blockDeltas[i][q * n + j];
        sum += rate * d[q] * factors[q];
      }
      biasSums[i][j] = sum;
      kt.accumulateRow(weightSums[i][j], ratesUniform ? nullptr : weightRates[i][j], uniformRate, act, d,
                       factors, static_cast<int32_t>(count), nIn);
    }
  }
}

// ---- the passes of an epoch

void NeuralNet::saturationPass(const float* const* inputs, uint32_t m) {
  const int32_t L = layerCount;
  for (int32_t i = 1; i < L; ++i) std::fill_n(saturationCounts[i], layerSizes[i], 0);
  for (uint32_t p0 = 0; p0 < m; p0 += kBlock) {
    const uint32_t count = std::min<uint32_t>(kBlock, m - p0);
    forwardBlock(inputs + p0, count);
    for (int32_t i = 1; i < L; ++i)
      for (int32_t j = 0; j < layerSizes[i]; ++j) {
        const float* a = blockLanes[i] + j * kBlock;
        int32_t c = 0;
        for (uint32_t p = 0; p < count; ++p) {
          // Compared in double: the float nearest 0.99 is about 0.9900000095 and counts as
          // saturated, which it would not against 0.99f.
          const double v = a[p];
          c += (v > 0.99 || v < 0.01) ? 1 : 0;
        }
        saturationCounts[i][j] += c;
      }
  }
  // 64 bits, since 2000000000 patterns times 100 overflow 32. The division truncates: 33 patterns
  // at 80 percent give 26.
  const int64_t threshold = static_cast<int64_t>(m) * settings.saturation / 100;
  // Output units are counted above but not redrawn.
  for (int32_t i = 1; i < L - 1; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      if (saturationCounts[i][j] < threshold) continue;
      float* w = weights[i][j];
      // Weights first, then the bias: another order would hand the draws to other places and
      // change the results of a given seed.
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) w[k] = unitDraw(randomDraw());
      biases[i][j] = unitDraw(randomDraw());
    }
}

void NeuralNet::trainOnline(float** inputs, float** targets, uint32_t m) {
  // Weights move after each trained pattern, so forwardBlock, which needs them fixed, cannot be
  // used here.
  patternFactor = 1.0f;
  for (uint32_t p = 0; p < m; ++p) {
    forwardPass(inputs[p]);
    computeOutputErrors(targets[p]);
    if (clipPattern(patternError())) continue;
    backPropagate();
    applyPatternUpdate();
  }
}

void NeuralNet::trainBatch(float** inputs, float** targets, uint32_t m) {
  patternFactor = 1.0f;
  clearSums();
  uint32_t slots[kBlock];
  float factors[kBlock];
  uint32_t lastCount = 0;
  for (uint32_t p0 = 0; p0 < m; p0 += kBlock) {
    const uint32_t count = std::min<uint32_t>(kBlock, m - p0);
    forwardBlock(inputs + p0, count);
    uint32_t trained = 0;
    for (uint32_t p = 0; p < count; ++p) {
      if (clipPattern(blockPatternError(targets[p0 + p], p))) continue;
      slots[trained] = p;
      factors[trained] = patternFactor;
      ++trained;
    }
    // A block whose patterns were all skipped leaves blockDeltas and lastCount from the last
    // trained block, which the copy at the end relies on.
    if (trained == 0) continue;
    backPropagateBlock(targets + p0, slots, trained);
    accumulateBlock(inputs + p0, slots, trained, factors);
    lastCount = trained;
  }
  // deltas keep the values of the last trained pattern.
  if (lastCount > 0)
    for (int32_t i = 1; i < layerCount; ++i)
      std::copy_n(blockDeltas[i] + (lastCount - 1) * layerSizes[i], layerSizes[i], deltas[i]);
}

// Returns the root mean square of the pattern errors: 0.3 and 0.4 give sqrt((0.09 + 0.16) / 2),
// about 0.354. m must be at least 1, for the division and for inputs[m - 1].
float NeuralNet::statisticsPass(const float* const* inputs, const float* const* targets, uint32_t m,
                                uint32_t* correct, float* maximum) {
  uint32_t good = 0;
  float largest = 0.0f;
  float s = 0.0f;
  for (uint32_t p0 = 0; p0 < m; p0 += kBlock) {
    const uint32_t count = std::min<uint32_t>(kBlock, m - p0);
    forwardBlock(inputs + p0, count);
    for (uint32_t p = 0; p < count; ++p) {
      const float e = blockPatternError(targets[p0 + p], p);
      s = s + e * e;
      // The maximum is gathered only along with the count, so a caller who wants it must pass
      // `correct` too.
      if (correct) {
        if (e <= settings.errorMargin) ++good;
        if (e > largest) largest = e;
      }
    }
  }
  // The scratch members end with the values of the last pattern.
  forwardPass(inputs[m - 1]);
  computeOutputErrors(targets[m - 1]);
  if (correct) *correct = good;
  if (maximum) *maximum = largest;
  return std::sqrt(s / static_cast<float>(m));
}

float NeuralNet::trainEpoch(float** inputs, float** targets, uint32_t m, uint32_t& correct, float& maximum) {
  // `correct` and `maximum` keep their old values here.
  if (m == 0) return 0.0f;
  if (settings.prevSat) saturationPass(inputs, m);
  switch (method) {
    case TrainingMethod::Shuffle:
      for (uint32_t i = 0; i < m; ++i) {
        // r / 32768 * (m - 1) in double precision: always below m - 1.
        const double r = randomDraw();
        // For m = 5, r = 32767 gives 3.9999 and so j = 3. Both lists are swapped with the same j,
        // which keeps each input with its target; the caller's arrays stay reordered.
        const auto j = static_cast<uint32_t>(r * (1.0 / 32768.0) * static_cast<double>(m - 1));
        std::swap(inputs[i], inputs[j]);
        std::swap(targets[i], targets[j]);
      }
      trainOnline(inputs, targets, m);
      break;
    case TrainingMethod::Pattern:
      trainOnline(inputs, targets, m);
      break;
    case TrainingMethod::Batch:
      trainBatch(inputs, targets, m);
      applyBatchUpdate();
      break;
    case TrainingMethod::Dbd:
      // Before trainBatch, because the rates are multiplied into the sums there; changed later,
      // they would miss this epoch's update.
      updateDbdRates();
      trainBatch(inputs, targets, m);
      applyBatchUpdate();
      break;
    case TrainingMethod::Rprop:
      trainBatch(inputs, targets, m);
      applyRpropUpdate();
      break;
    case TrainingMethod::QuickProp:
      trainBatch(inputs, targets, m);
      applyQuickpropUpdate();
      break;
  }
  // Measured after the update, so the figures describe the weights this epoch leaves.
  return statisticsPass(inputs, targets, m, &correct, &maximum);
}

}  // namespace corvalo
