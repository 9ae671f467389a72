// The training epoch: saturation pass, shuffle, online and batch training, statistics.
//
// Passes whose weights stay fixed (saturation, batch training, statistics) run a chunk
// of patterns at a time: the forward pass kernels::kBlock patterns at once, the backward
// pass, then every weight's sum over the chunk's patterns in pattern order. With a pool
// the chunk's patterns are shared out for the forward and backward passes and the
// neurons for the sums; online training shares out the neurons of wide layers. Every
// value is still computed by the same operations in the same order as one pattern at a
// time on one thread.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/engine/kernels.h"
#include "core/engine/netmath.h"
#include "core/engine/neuralnet.h"
#include "core/engine/parts.h"
#include "core/engine/random.h"

namespace corvalo {

using kernels::kBlock;

// ---- one pattern at a time

// Hidden deltas by the kernel of the unit (logistic units have their own).
static void hiddenDeltasOf(const kernels::Table& kt, kernels::Unit unit, const float* a, const float* s, float* d,
                           int32_t n) {
  if (unit == kernels::Unit::Logistic)
    kt.hiddenDeltas(a, s, d, n);
  else
    kt.hiddenDeltasAs(a, s, d, n, unit);
}

// Output deltas of one pattern from its output errors: the logistic's derivative times
// the error, or for Linear and Softmax outputs the error itself.
static void outputDeltasOf(OutputActivation out, const float* a, const float* errors, float* d, int32_t n) {
  if (out == OutputActivation::Sigmoid)
    for (int32_t j = 0; j < n; ++j) d[j] = (1.0f - a[j]) * (errors[j] * a[j]);
  else
    std::copy_n(errors, n, d);
}

void NeuralNet::backPropagate() {
  const int32_t L = layerCount;
  outputDeltasOf(outputActivation, activations[L - 1], outputErrors, deltas[L - 1], layerSizes[L - 1]);
  const kernels::Table& kt = kernels::table();
  float* sums = scratch[0].sums;
  const kernels::Unit unit = unitOf(1);
  for (int32_t i = L - 2; i >= 1; --i) {
    kt.backSums(deltas[i + 1], 1, weights[i + 1], layerSizes[i + 1], layerSizes[i], 0, layerSizes[i], sums);
    hiddenDeltasOf(kt, unit, activations[i], sums, deltas[i], layerSizes[i]);
  }
}

void NeuralNet::updateNeurons(int32_t i, int32_t from, int32_t to) {
  const kernels::Table& kt = kernels::table();
  const float lo = static_cast<float>(minWeight);
  const float hi = static_cast<float>(maxWeight);
  // The choice of the weights' kernel is made once, outside the loop over the neurons.
  auto update = [&](auto decayed) {
    for (int32_t j = from; j < to; ++j) {
      const float d = deltas[i][j];
      const float old = biases[i][j];
      const float t = biasRates[i][j] * d * patternFactor;
      const float v = boundValue(biasChanges[i][j] * momentum + t + old, lo, hi);
      biases[i][j] = v;
      biasChanges[i][j] = v - old;
      const float* rates = ratesUniform ? nullptr : weightRates[i][j];
      if constexpr (decltype(decayed)::value)
        kt.updateRowDecay(weights[i][j], weightChanges[i][j], rates, uniformRate, d, activations[i - 1], patternFactor,
                          layerSizes[i - 1], momentum, lo, hi, weightDecay);
      else
        kt.updateRow(weights[i][j], weightChanges[i][j], rates, uniformRate, d, activations[i - 1], patternFactor,
                     layerSizes[i - 1], momentum, lo, hi);
    }
  };
  if (weightDecay == 0.0f)
    update(std::false_type{});
  else
    update(std::true_type{});
}

void NeuralNet::applyPatternUpdate() {
  for (int32_t i = 1; i < layerCount; ++i) updateNeurons(i, 0, layerSizes[i]);
}

void NeuralNet::accumulateSums() {
  const kernels::Table& kt = kernels::table();
  float* scaled = scratch[0].sums;
  const float* factors = patternFactor == 1.0f ? nullptr : &patternFactor;
  for (int32_t i = 1; i < layerCount; ++i) {
    const float* act = activations[i - 1];
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      const float d = deltas[i][j];
      biasSums[i][j] += biasRates[i][j] * d * patternFactor;
      scaled[j] = ratesUniform ? uniformRate * d : d;
    }
    kt.accumulateRows(weightSums[i], ratesUniform ? nullptr : weightRates[i], scaled, &act, factors, 1, layerSizes[i],
                      0, layerSizes[i - 1]);
  }
}

void NeuralNet::applyBatchUpdate() {
  const float lo = static_cast<float>(minWeight);
  const float hi = static_cast<float>(maxWeight);
  forNeurons([&](int32_t i, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
      moveBy(biases[i][j], biasChanges[i][j], biasSums[i][j], momentum, lo, hi);
      float* w = weights[i][j];
      float* c = weightChanges[i][j];
      const float* s = weightSums[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) moveBy(w[k], c[k], s[k], momentum, lo, hi);
    }
  });
}

// Learned-pattern clipping for a pattern with error e: true when the pattern is
// skipped; otherwise patternFactor holds its learning scale.
bool NeuralNet::clipPattern(float e) {
  const float clip = settings.patternClip;
  if (clip >= 1.0f) return false;
  if (e > settings.errorMargin) {
    patternFactor = 1.0f;
    return false;
  }
  if (clip == 0.0f) return true;
  patternFactor = clip;
  return false;
}

// ---- several patterns at once (weights fixed)

void NeuralNet::forwardBlock(const float* const* inputs, uint32_t count, PassScratch& sc, uint32_t first,
                             int32_t keep) {
  const kernels::Table& kt = kernels::table();
  // Lanes past `count` are kept at 0 so that they stay finite.
  kt.toLanes(inputs, layerSizes[0], static_cast<int32_t>(count), sc.lanes[0]);
  for (int32_t i = 1; i < layerCount; ++i) {
    const int32_t n = layerSizes[i];
    float* lanes = sc.lanes[i];
    float* rows = chunkRows[i] + static_cast<size_t>(first) * n;
    kt.dotRowsBlock(sc.lanes[i - 1], layerSizes[i - 1], weights[i], n, lanes);
    // The sums of one pattern are those dotRows gives: its net inputs need no pass of their own.
    if (keep >= 0)
      for (int32_t j = 0; j < n; ++j) netInputs[i][j] = lanes[j * kBlock + keep] + biases[i][j];
    if (unitOf(i) == kernels::Unit::Logistic)
      kt.activateBlock(lanes, biases[i], n, static_cast<int32_t>(count));
    else
      kt.activateBlockAs(lanes, biases[i], n, static_cast<int32_t>(count), unitOf(i));
    if (i == layerCount - 1 && outputActivation == OutputActivation::Softmax)
      for (uint32_t p = 0; p < count; ++p) softmaxInPlace(lanes + p, n, kBlock);
    kt.fromLanes(lanes, n, static_cast<int32_t>(count), rows, n);
  }
}

float NeuralNet::chunkPatternError(const float* target, uint32_t slot) const {
  const int32_t nOut = layerSizes[layerCount - 1];
  const float* a = chunkRows[layerCount - 1] + static_cast<size_t>(slot) * nOut;
  float e = 0.0f;
  for (int32_t k = 0; k < nOut; ++k) e = e + std::fabs(target[k] - a[k]);
  return e;
}

// The forward pass of `count` <= chunk patterns into chunkRows, with their pattern
// errors into chunkErrors when there are targets, or their saturations counted.
void NeuralNet::forwardChunk(const float* const* inputs, const float* const* targets, uint32_t count, int32_t parts,
                             bool countSaturation, int32_t keep) {
  const uint32_t blocks = (count + kBlock - 1) / kBlock;
  forUnits(parts, blocks, [&](uint32_t b, int32_t part) {
    PassScratch& sc = scratch[part];
    const uint32_t first = b * kBlock;
    const uint32_t n = std::min<uint32_t>(kBlock, count - first);
    const bool kept = keep >= static_cast<int32_t>(first) && keep < static_cast<int32_t>(first + n);
    forwardBlock(inputs + first, n, sc, first, kept ? keep - static_cast<int32_t>(first) : -1);
    if (targets)
      for (uint32_t p = first; p < first + n; ++p) chunkErrors[p] = chunkPatternError(targets[p], p);
    if (countSaturation)
      for (int32_t i = 1; i < layerCount; ++i)
        for (int32_t j = 0; j < layerSizes[i]; ++j) {
          const float* a = sc.lanes[i] + j * kBlock;
          int32_t c = 0;
          for (uint32_t p = 0; p < n; ++p) {
            const double v = a[p];
            c += (v > 0.99 || v < 0.01) ? 1 : 0;
          }
          sc.counts[i][j] += c;
        }
  });
}

// Backward pass of the trained patterns q0 ... q0+count-1 of chunkSlots' list (at most
// kBlock) of `trained`; chunkDeltas[i] receives them in list order, chunkScaled[i] and
// chunkCopies (their inputs) too.
void NeuralNet::backwardGroup(const float* const* inputs, const float* const* targets, uint32_t q0, uint32_t count,
                              uint32_t trained, float* sums) {
  const int32_t L = layerCount;
  const kernels::Table& kt = kernels::table();
  const int32_t nOut = layerSizes[L - 1];
  for (uint32_t q = q0; chunkCopies && q < q0 + count; ++q)
    std::memcpy(chunkCopies + static_cast<size_t>(q) * copyStride, inputs[chunkSlots[q]],
                sizeof(float) * static_cast<size_t>(layerSizes[0]));
  for (uint32_t q = q0; q < q0 + count; ++q) {
    const float* a = chunkRows[L - 1] + static_cast<size_t>(chunkSlots[q]) * nOut;
    const float* t = targets[chunkSlots[q]];
    float* d = chunkDeltas[L - 1] + static_cast<size_t>(q) * nOut;
    if (outputActivation == OutputActivation::Sigmoid)
      kt.outputDeltas(a, t, d, nOut);
    else
      for (int32_t j = 0; j < nOut; ++j) d[j] = t[j] - a[j];
  }
  const kernels::Unit unit = unitOf(1);
  for (int32_t i = L - 2; i >= 1; --i) {
    const int32_t n = layerSizes[i];
    kt.backSums(chunkDeltas[i + 1] + static_cast<size_t>(q0) * layerSizes[i + 1], static_cast<int32_t>(count),
                weights[i + 1], layerSizes[i + 1], n, 0, n, sums);
    for (uint32_t q = 0; q < count; ++q) {
      const float* a = chunkRows[i] + static_cast<size_t>(chunkSlots[q0 + q]) * n;
      const float* s = sums + static_cast<size_t>(q) * n;
      hiddenDeltasOf(kt, unit, a, s, chunkDeltas[i] + static_cast<size_t>(q0 + q) * n, n);
    }
  }
  scaleDeltas(q0, count, trained);
}

// Backward pass of the `trained` patterns listed in chunkSlots.
void NeuralNet::backPropagateChunk(const float* const* inputs, const float* const* targets, uint32_t trained,
                                   int32_t parts) {
  const uint32_t groups = (trained + kBlock - 1) / kBlock;
  forUnits(parts, groups, [&](uint32_t g, int32_t part) {
    const uint32_t q0 = g * kBlock;
    backwardGroup(inputs, targets, q0, std::min<uint32_t>(kBlock, trained - q0), trained, scratch[part].sums);
  });
}

// Forward and backward pass of a chunk whose every pattern is trained at factor 1 (no
// clipping): each block's backward pass follows its forward pass on the same thread,
// while its rows are still in the cache, with no wait for the other blocks between.
void NeuralNet::trainChunkWhole(const float* const* inputs, const float* const* targets, uint32_t count,
                                int32_t parts) {
  const uint32_t blocks = (count + kBlock - 1) / kBlock;
  forUnits(parts, blocks, [&](uint32_t b, int32_t part) {
    PassScratch& sc = scratch[part];
    const uint32_t first = b * kBlock;
    const uint32_t n = std::min<uint32_t>(kBlock, count - first);
    forwardBlock(inputs + first, n, sc, first);
    for (uint32_t p = first; p < first + n; ++p) chunkSlots[p] = p;
    backwardGroup(inputs, targets, first, n, count, sc.sums);
  });
}

// Inputs are taken a few hundred at a time across all the neurons, so that the rows of
// the chunk's patterns stay in the cache while they are summed.
constexpr int32_t kInputSpan = 256;

// The rate-scaled deltas (or the deltas alone) of trained patterns q0 ... q0+count-1 of
// every layer into chunkScaled, neuron-major with `trained` patterns a neuron.
void NeuralNet::scaleDeltas(uint32_t q0, uint32_t count, uint32_t trained) {
  for (int32_t i = 1; i < layerCount; ++i) {
    const int32_t n = layerSizes[i];
    const float* d = chunkDeltas[i] + static_cast<size_t>(q0) * n;
    // Neuron by neuron: each neuron's run of patterns is written as one.
    for (int32_t c = 0; c < n; ++c) {
      float* scaled = chunkScaled[i] + static_cast<size_t>(c) * trained + q0;
      if (ratesUniform)
        for (uint32_t q = 0; q < count; ++q) scaled[q] = uniformRate * d[static_cast<size_t>(q) * n + c];
      else
        for (uint32_t q = 0; q < count; ++q) scaled[q] = d[static_cast<size_t>(q) * n + c];
    }
  }
}

// Units of the sums of layer i: its groups of neurons for each span of inputs.
static uint32_t groupsOf(int32_t n) { return static_cast<uint32_t>((n + kNeuronGroup - 1) / kNeuronGroup); }
static uint32_t spansOf(int32_t n) { return static_cast<uint32_t>((n + kInputSpan - 1) / kInputSpan); }

void NeuralNet::accumulateChunk(const float* const* inputs, uint32_t trained, const float* factors, int32_t parts) {
  for (uint32_t q = 0; q < trained; ++q)
    chunkInputs[1][q] = chunkCopies ? chunkCopies + static_cast<size_t>(q) * copyStride : inputs[chunkSlots[q]];
  for (int32_t i = 2; i < layerCount; ++i)
    for (uint32_t q = 0; q < trained; ++q)
      chunkInputs[i][q] = chunkRows[i - 1] + static_cast<size_t>(chunkSlots[q]) * layerSizes[i - 1];
  uint32_t units = 0;
  for (int32_t i = 1; i < layerCount; ++i) units += groupsOf(layerSizes[i]) * spansOf(layerSizes[i - 1]);
  // Span by span: every group of a layer's neurons sums one span of the inputs before the
  // next span is taken, so that the span's rows are read from the cache again.
  forUnits(parts, units, [&](uint32_t u, int32_t) {
    int32_t i = 1;
    for (; u >= groupsOf(layerSizes[i]) * spansOf(layerSizes[i - 1]); ++i)
      u -= groupsOf(layerSizes[i]) * spansOf(layerSizes[i - 1]);
    const uint32_t groups = groupsOf(layerSizes[i]);
    const int32_t k = static_cast<int32_t>(u / groups) * kInputSpan;
    const int32_t from = static_cast<int32_t>(u % groups) * kNeuronGroup;
    const int32_t to = std::min<int32_t>(layerSizes[i], from + kNeuronGroup);
    const kernels::Table& kt = kernels::table();
    if (k == 0)
      kt.sumBiases(biasSums[i] + from, biasRates[i] + from, chunkDeltas[i] + from, layerSizes[i], factors,
                   static_cast<int32_t>(trained), to - from);
    kt.accumulateRows(weightSums[i] + from, ratesUniform ? nullptr : weightRates[i] + from,
                      chunkScaled[i] + static_cast<size_t>(from) * trained, chunkInputs[i], factors,
                      static_cast<int32_t>(trained), to - from, k,
                      std::min<int32_t>(layerSizes[i - 1], k + kInputSpan));
  });
}

// ---- the passes of an epoch

void NeuralNet::saturationPass(const float* const* inputs, uint32_t m, Random& random) {
  const int32_t L = layerCount;
  const int32_t parts = partsFor(weightCount, m);
  for (int32_t t = 0; t < parts; ++t)
    for (int32_t i = 1; i < L; ++i) std::fill_n(scratch[t].counts[i], layerSizes[i], 0);
  for (uint32_t c0 = 0; c0 < m; c0 += static_cast<uint32_t>(chunk))
    forwardChunk(inputs + c0, nullptr, std::min<uint32_t>(static_cast<uint32_t>(chunk), m - c0), parts, true);
  for (int32_t t = 1; t < parts; ++t)
    for (int32_t i = 1; i < L; ++i)
      for (int32_t j = 0; j < layerSizes[i]; ++j) saturationCounts[i][j] += scratch[t].counts[i][j];
  const int64_t threshold = static_cast<int64_t>(m) * settings.saturation / 100;
  for (int32_t i = 1; i < L - 1; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      if (saturationCounts[i][j] < threshold) continue;
      float* w = weights[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) w[k] = unitDraw(random.draw());
      biases[i][j] = unitDraw(random.draw());
    }
}

void NeuralNet::trainOnline(float** inputs, float** targets, uint32_t m) {
  patternFactor = 1.0f;
  if (pool) {
    int64_t widest = 0;
    for (int32_t i = 1; i < layerCount; ++i)
      widest = std::max<int64_t>(widest, static_cast<int64_t>(layerSizes[i]) * layerSizes[i - 1]);
    if (widest >= splitWeights * kOnlineFactor) {
      trainOnlineInParts(inputs, targets, m);
      return;
    }
  }
  for (uint32_t p = 0; p < m; ++p) {
    forwardPass(inputs[p]);
    computeOutputErrors(targets[p]);
    if (clipPattern(patternError())) continue;
    backPropagate();
    applyPatternUpdate();
  }
}

// The online epoch on every thread of the pool: each layer of at least kOnlineFactor x
// splitWeights weights is shared out by neurons, the rest is done by part 0. A barrier
// comes wherever a step reads what other threads wrote: part 0 runs on through the
// unshared layers without one.
void NeuralNet::trainOnlineInParts(float** inputs, float** targets, uint32_t m) {
  const int32_t L = layerCount;
  const int32_t parts = pool->threads();
  auto shared = [&](int32_t i, int32_t below) {
    return static_cast<int64_t>(layerSizes[i]) * layerSizes[below] >= splitWeights * kOnlineFactor;
  };
  // Hidden layers L-2 down to lastAlone+1 (those whose sums run over unshared weights)
  // are back-propagated by part 0 alone, straight after the output layer's deltas.
  int32_t lastAlone = L - 2;
  while (lastAlone >= 1 && !shared(lastAlone + 1, lastAlone)) --lastAlone;
  bool skip = false;  // written by part 0 before a barrier, read by all after it
  auto task = [&](int32_t part) {
    const kernels::Table& kt = kernels::table();
    float* sums = scratch[part].sums;
    // The neurons of layer i this part computes, when layer i and layer `below` meet.
    auto range = [&](int32_t i, int32_t below, int32_t& from, int32_t& to) {
      if (shared(i, below)) {
        shareOf(layerSizes[i], part, parts, from, to);
      } else {
        from = 0;
        to = part == 0 ? layerSizes[i] : 0;
      }
    };
    auto backward = [&](int32_t i, int32_t from, int32_t to) {
      kt.backSums(deltas[i + 1], 1, weights[i + 1], layerSizes[i + 1], layerSizes[i], from, to, sums);
      const float* a = activations[i];
      hiddenDeltasOf(kt, unitOf(i), a + from, sums + from, deltas[i] + from, to - from);
    };
    for (uint32_t p = 0; p < m; ++p) {
      if (part == 0) std::memcpy(activations[0], inputs[p], sizeof(float) * static_cast<size_t>(layerSizes[0]));
      for (int32_t i = 1; i < L; ++i) {
        int32_t from, to;
        range(i, i - 1, from, to);
        if (from < to) {
          const float* in = i == 1 ? inputs[p] : activations[i - 1];
          float* s = netInputs[i];
          kt.dotRows(in, layerSizes[i - 1], weights[i] + from, to - from, s + from);
          kernels::activateRowOf(kt, unitOf(i), s + from, biases[i] + from, activations[i] + from, to - from);
        }
        if (shared(i, i - 1) || (i + 1 < L && shared(i + 1, i))) pool->barrier();
      }
      if (part == 0) {
        normaliseOutputs();
        computeOutputErrors(targets[p]);
        skip = clipPattern(patternError());
        if (!skip) {
          outputDeltasOf(outputActivation, activations[L - 1], outputErrors, deltas[L - 1], layerSizes[L - 1]);
          for (int32_t i = L - 2; i > lastAlone; --i) backward(i, 0, layerSizes[i]);
        }
      }
      pool->barrier();
      if (skip) continue;
      for (int32_t i = lastAlone; i >= 1; --i) {
        int32_t from = 0, to = part == 0 ? layerSizes[i] : 0;
        // The sums of layer i's neurons run over the weights of layer i+1.
        if (shared(i + 1, i)) shareOf(layerSizes[i], part, parts, from, to);
        if (from < to) backward(i, from, to);
        pool->barrier();
      }
      for (int32_t i = 1; i < L; ++i) {
        int32_t from, to;
        range(i, i - 1, from, to);
        updateNeurons(i, from, to);
      }
      pool->barrier();
    }
  };
  pool->run(task);
}

void NeuralNet::trainBatch(float** inputs, float** targets, uint32_t m) {
  patternFactor = 1.0f;
  clearSums();
  const int32_t parts = partsFor(weightCount, m);
  uint32_t lastTrained = 0;
  for (uint32_t c0 = 0; c0 < m; c0 += static_cast<uint32_t>(chunk)) {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(chunk), m - c0);
    if (settings.patternClip >= 1.0f) {
      trainChunkWhole(inputs + c0, targets + c0, count, parts);
      accumulateChunk(inputs + c0, count, nullptr, parts);
      lastTrained = count;
      continue;
    }
    forwardChunk(inputs + c0, targets + c0, count, parts, false);
    uint32_t trained = 0;
    bool unit = true;  // every factor is 1
    for (uint32_t p = 0; p < count; ++p) {
      if (clipPattern(chunkErrors[p])) continue;
      chunkSlots[trained] = p;
      chunkFactors[trained] = patternFactor;
      unit = unit && patternFactor == 1.0f;
      ++trained;
    }
    if (trained == 0) continue;
    backPropagateChunk(inputs + c0, targets + c0, trained, parts);
    accumulateChunk(inputs + c0, trained, unit ? nullptr : chunkFactors, parts);
    lastTrained = trained;
  }
  // deltas keep the values of the last trained pattern.
  if (lastTrained > 0)
    for (int32_t i = 1; i < layerCount; ++i)
      std::copy_n(chunkDeltas[i] + static_cast<size_t>(lastTrained - 1) * layerSizes[i], layerSizes[i], deltas[i]);
}

float NeuralNet::statisticsPass(const float* const* inputs, const float* const* targets, uint32_t m, uint32_t* correct,
                                float* maximum) {
  const int32_t parts = partsFor(weightCount, m);
  uint32_t good = 0;
  float largest = 0.0f;
  float s = 0.0f;
  // The scratch members end with the values of the last pattern: its net inputs are kept
  // by its block, its activations are in the rows of the last chunk.
  const uint32_t last = (m - 1) % static_cast<uint32_t>(chunk);
  for (uint32_t c0 = 0; c0 < m; c0 += static_cast<uint32_t>(chunk)) {
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(chunk), m - c0);
    forwardChunk(inputs + c0, targets + c0, count, parts, false,
                 c0 + count == m ? static_cast<int32_t>(last) : -1);
    const bool byClass = outputActivation == OutputActivation::Softmax;
    const int32_t nOut = layerSizes[layerCount - 1];
    for (uint32_t p = 0; p < count; ++p) {
      const float e = chunkErrors[p];
      s = s + e * e;
      if (correct) {
        if (byClass ? largestAgrees(chunkRows[layerCount - 1] + static_cast<size_t>(p) * nOut, targets[c0 + p], nOut)
                    : e <= settings.errorMargin)
          ++good;
        if (e > largest) largest = e;
      }
    }
  }
  std::memcpy(activations[0], inputs[m - 1], sizeof(float) * static_cast<size_t>(layerSizes[0]));
  for (int32_t i = 1; i < layerCount; ++i)
    std::copy_n(chunkRows[i] + static_cast<size_t>(last) * layerSizes[i], layerSizes[i], activations[i]);
  computeOutputErrors(targets[m - 1]);
  if (correct) *correct = good;
  if (maximum) *maximum = largest;
  return std::sqrt(s / static_cast<float>(m));
}

void NeuralNet::decaySums() {
  forNeurons([&](int32_t i, int32_t from, int32_t to) {
    for (int32_t j = from; j < to; ++j) {
      float* s = weightSums[i][j];
      const float* w = weights[i][j];
      const float* r = weightRates[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) s[k] = s[k] - r[k] * weightDecay * w[k];
    }
  });
}

bool NeuralNet::largestAgrees(const float* output, const float* target, int32_t n) {
  int32_t o = 0, t = 0;
  for (int32_t k = 1; k < n; ++k) {
    if (output[k] > output[o]) o = k;
    if (target[k] > target[t]) t = k;
  }
  return o == t;
}

float NeuralNet::trainedLoss(const float* const* inputs, const float* const* targets, uint32_t m) {
  if (m == 0) return 0.0f;
  const int32_t nOut = layerSizes[layerCount - 1];
  double total = 0.0;
  for (uint32_t p = 0; p < m; ++p) {
    forwardPass(inputs[p]);
    const float* a = activations[layerCount - 1];
    for (int32_t k = 0; k < nOut; ++k) {
      const double t = targets[p][k];
      if (outputActivation == OutputActivation::Softmax) {
        // An output of 0 would give an infinite loss; the smallest normal float caps it.
        if (t != 0.0) total -= t * std::log(std::max(static_cast<double>(a[k]), 1.17549435e-38));
      } else {
        const double e = t - a[k];
        total += 0.5 * e * e;
      }
    }
  }
  double squares = 0.0;
  if (weightDecay != 0.0f)
    for (int32_t i = 1; i < layerCount; ++i)
      for (int32_t j = 0; j < layerSizes[i]; ++j)
        for (int32_t k = 0; k < layerSizes[i - 1]; ++k) {
          const double w = weights[i][j][k];
          squares += w * w;
        }
  return static_cast<float>(total / m + 0.5 * weightDecay * squares);
}

float NeuralNet::trainEpoch(float** inputs, float** targets, uint32_t m, uint32_t& correct, float& maximum,
                            Random& random) {
  if (m == 0) return 0.0f;
  // Saturation is a property of logistic units: other hidden units are never re-drawn.
  if (settings.prevSat && hiddenActivation == HiddenActivation::Sigmoid) saturationPass(inputs, m, random);
  switch (method) {
    case TrainingMethod::Shuffle:
      for (uint32_t i = 0; i < m; ++i) {
        // j in 0 ... m-2. Up to 32768 patterns r / 32768 * (m - 1) in double precision,
        // as runs have always drawn it; beyond, one draw cannot reach every position.
        uint32_t j = 0;
        if (m <= 32768) {
          const double r = random.draw();
          j = static_cast<uint32_t>(r * (1.0 / 32768.0) * static_cast<double>(m - 1));
        } else {
          j = random.wideDraw(m - 1);
        }
        std::swap(inputs[i], inputs[j]);
        std::swap(targets[i], targets[j]);
      }
      trainOnline(inputs, targets, m);
      break;
    case TrainingMethod::Pattern: trainOnline(inputs, targets, m); break;
    case TrainingMethod::Batch:
      trainBatch(inputs, targets, m);
      if (weightDecay != 0.0f) decaySums();
      applyBatchUpdate();
      break;
    case TrainingMethod::Dbd:
      updateDbdRates();
      trainBatch(inputs, targets, m);
      if (weightDecay != 0.0f) decaySums();
      applyBatchUpdate();
      break;
    case TrainingMethod::Rprop:
      trainBatch(inputs, targets, m);
      if (weightDecay != 0.0f) decaySums();
      applyRpropUpdate();
      break;
    case TrainingMethod::QuickProp:
      trainBatch(inputs, targets, m);
      if (weightDecay != 0.0f) decaySums();
      applyQuickpropUpdate();
      break;
  }
  return statisticsPass(inputs, targets, m, &correct, &maximum);
}

}  // namespace corvalo
