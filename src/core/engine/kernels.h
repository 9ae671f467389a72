#pragma once
// The inner loops of the engine, with one implementation per instruction set chosen
// once at start-up. Every variant performs the same single-precision operations in the
// same order for every output element (no fused multiply-add, no reassociation), so
// all of them give the same bits; they differ only in how many elements run at once.
#include <cstdint>
#include <vector>

namespace corvalo::kernels {

// The activation of a layer's units as the kernels see it: Identity for Linear outputs
// and for Softmax outputs, which are normalised afterwards over the whole layer.
enum class Unit : int32_t { Logistic, Tanh, Relu, Identity };

// Patterns handled at once by the passes whose weights stay fixed.
inline constexpr int32_t kBlock = 32;

struct Table {
  const char* name;

  // out[j] = sum over k = 0 ... n-1 in order of act[k] * rows[j][k], starting from 0,
  // for j = 0 ... count-1.
  void (*dotRows)(const float* act, int32_t n, const float* const* rows, int32_t count, float* out);

  // The same for kBlock patterns at once: act[k * kBlock + p] is input k of pattern p;
  // out[j * kBlock + p] receives neuron j's sum for pattern p.
  void (*dotRowsBlock)(const float* act, int32_t n, const float* const* rows, int32_t count, float* out);

  // Into a block's lanes: lanes[k * kBlock + p] = rows[p][k] for k = 0 ... n-1 and
  // p = 0 ... patterns-1, and 0 for the lanes from `patterns` on.
  void (*toLanes)(const float* const* rows, int32_t n, int32_t patterns, float* lanes);

  // Out of a block's lanes: rows[p * stride + j] = lanes[j * kBlock + p] for j = 0 ... n-1
  // and p = 0 ... patterns-1.
  void (*fromLanes)(const float* lanes, int32_t n, int32_t patterns, float* rows, int32_t stride);

  // The activations of a block: for j = 0 ... count-1, lanes[j * kBlock + p] becomes
  // f(lanes[j * kBlock + p] + bias[j]) for p = 0 ... patterns-1 and 0 for the lanes from
  // `patterns` on; f is the logistic, or in the ...As form the unit's function (logistic,
  // tanhUnit, reluUnit, identity). Logistic units, the default, have forms of their own.
  void (*activateBlock)(float* lanes, const float* bias, int32_t count, int32_t patterns);
  void (*activateBlockAs)(float* lanes, const float* bias, int32_t count, int32_t patterns, Unit f);

  // The activations of one pattern: s[j] = s[j] + bias[j], a[j] = f(s[j]) for
  // j = 0 ... n-1.
  void (*activateRow)(float* s, const float* bias, float* a, int32_t n);
  void (*activateRowAs)(float* s, const float* bias, float* a, int32_t n, Unit f);

  // Deltas of n neurons of one pattern: of a logistic output layer from its activations a
  // and targets t, d[j] = (1 - a[j]) * ((t[j] - a[j]) * a[j]); of a hidden layer from its
  // activations and back sums s, d[j] = f'(a[j]) * s[j] with the derivative written in the
  // output: ((1 - a) * a) for Logistic, (1 - a * a) for Tanh, and for Relu d[j] = s[j]
  // where a[j] > 0, else 0.
  void (*outputDeltas)(const float* a, const float* t, float* d, int32_t n);
  void (*hiddenDeltas)(const float* a, const float* s, float* d, int32_t n);
  void (*hiddenDeltasAs)(const float* a, const float* s, float* d, int32_t n, Unit f);

  // s[p * n + j] = sum over k = 0 ... count-1 in order of d[p * count + k] * rows[k][j],
  // starting from 0, for j = from ... to-1 and each of `patterns` patterns.
  void (*backSums)(const float* d, int32_t patterns, const float* const* rows, int32_t count, int32_t n, int32_t from,
                   int32_t to, float* s);

  // Online step of one row: t = ((rate * delta) * act[k]) * factor, with rate = rates[k]
  // or, when `rates` is null, `rate`; in the Decay form, t = t - (rate * decay) * w[k];
  // new = (change[k] * momentum + t) + w[k]; new is bounded by hi then lo;
  // change[k] = new - w[k]; w[k] = new.
  void (*updateRow)(float* w, float* change, const float* rates, float rate, float delta, const float* act,
                    float factor, int32_t n, float momentum, float lo, float hi);
  void (*updateRowDecay)(float* w, float* change, const float* rates, float rate, float delta, const float* act,
                         float factor, int32_t n, float momentum, float lo, float hi, float decay);

  // Bias sums over patterns: for j = 0 ... count-1, sums[j] += t(p) for p = 0 ... patterns-1
  // in order, t(p) = (rates[j] * d[p * stride + j]) * factors[p], or without the factor
  // when `factors` is null.
  void (*sumBiases)(float* sums, const float* rates, const float* d, int32_t stride, const float* factors,
                    int32_t patterns, int32_t count);

  // Sums over patterns of `count` neurons: for j = 0 ... count-1 and k = from ... to-1,
  // sums[j][k] += t(p) for p = 0 ... patterns-1 in order, where
  //   t(p) = ((rates[j][k] * d[j * patterns + p]) * act[p][k]) * factors[p],
  // or, when `rates` is null (d then holds rate * delta, the same product made once per
  // neuron), t(p) = (d[j * patterns + p] * act[p][k]) * factors[p]. When `factors` is null
  // every factor is 1 and its multiply, which changes no bit, is left out.
  void (*accumulateRows)(float* const* sums, const float* const* rates, const float* d, const float* const* act,
                         const float* factors, int32_t patterns, int32_t count, int32_t from, int32_t to);
};

// The table in use: the fastest variant this processor runs, unless the environment
// variable CORVALO_KERNELS names another ("plain", "sse2", "avx2", "avx512").
const Table& table();
// The activations of one pattern by the kernel of the unit (logistic units have their own).
inline void activateRowOf(const Table& kt, Unit unit, float* s, const float* bias, float* a, int32_t n) {
  if (unit == Unit::Logistic)
    kt.activateRow(s, bias, a, n);
  else
    kt.activateRowAs(s, bias, a, n, unit);
}

// Every variant this processor can run, the plain loops first; for the tests.
std::vector<const Table*> availableTables();

}  // namespace corvalo::kernels
