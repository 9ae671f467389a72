// The kernels: the plain loops, and vector variants for SSE2 (every x86-64), AVX2 and
// AVX-512.
//
// The vector variants are written once as templates over the vector type and compiled
// three times, inside functions without a target and with the "avx2" and "avx512f"
// targets. Each lane of a vector carries one output element (a neuron, a pattern, or a
// weight) through exactly the operations of the plain loop, in the same order, so every
// variant gives the same bits.
#include "core/engine/kernels.h"

#include <cstdlib>
#include <cstring>

// The vector helpers, and expNear on vectors, are always inlined into code built for
// their instruction set, so the calling convention of a wide vector outside it never
// applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "core/engine/netmath.h"

namespace corvalo::kernels {

namespace {

// ---- the plain loops: the definition of every kernel

inline __attribute__((always_inline)) void dotRowsLoop(const float* act, int32_t n, const float* const* rows,
                                                       int32_t count, float* out) {
  // Each sum starts at 0 and adds its products in input order, one rounding for the product and
  // one for the addition. Float addition is not associative, so another order, or a fused
  // multiply-add, would give other bits than this definition. With n = 0 every output is 0.
  for (int32_t j = 0; j < count; ++j) {
    const float* w = rows[j];
    float s = 0.0f;
    for (int32_t k = 0; k < n; ++k) s = act[k] * w[k] + s;
    out[j] = s;
  }
}

// The table needs a function with an address, so the loop gets this wrapper; dotRowsVec inlines
// the loop itself for its last few rows.
void dotRowsPlain(const float* act, int32_t n, const float* const* rows, int32_t count, float* out) {
  dotRowsLoop(act, n, rows, count, out);
}

// Input k of pattern p is at act[k * kBlock + p], and neuron j of pattern p goes to out[j * kBlock
// + p]. All kBlock lanes are computed even when the block holds fewer patterns, so the spare lanes
// must hold defined values; toLanes and activateBlock set them to 0.
void dotRowsBlockPlain(const float* act, int32_t n, const float* const* rows, int32_t count, float* out) {
  for (int32_t j = 0; j < count; ++j) {
    const float* w = rows[j];
    for (int32_t p = 0; p < kBlock; ++p) {
      float s = 0.0f;
      for (int32_t k = 0; k < n; ++k) s = act[k * kBlock + p] * w[k] + s;
      out[j * kBlock + p] = s;
    }
  }
}

inline __attribute__((always_inline)) void toLanesLoop(const float* const* rows, int32_t n, int32_t from,
                                                       int32_t patterns, float* lanes) {
  for (int32_t k = 0; k < n; ++k)
    for (int32_t p = from; p < patterns; ++p) lanes[k * kBlock + p] = rows[p][k];
}

// Turns one row per pattern into one row of kBlock lanes per input. The lanes from `patterns` on
// are zeroed because dotRowsBlock reads the whole row, whatever the number of patterns.
void toLanesPlain(const float* const* rows, int32_t n, int32_t patterns, float* lanes) {
  toLanesLoop(rows, n, 0, patterns, lanes);
  for (int32_t k = 0; k < n; ++k)
    for (int32_t p = patterns; p < kBlock; ++p) lanes[k * kBlock + p] = 0.0f;
}

// The way back from lanes to one row per pattern. Pattern p starts at rows + p * stride, so a
// stride above n leaves the values between the rows untouched. `from` lets fromLanesVec hand over
// just the patterns that its squares did not cover.
inline __attribute__((always_inline)) void fromLanesLoop(const float* lanes, int32_t n, int32_t from, int32_t patterns,
                                                         float* rows, int32_t stride) {
  for (int32_t j = 0; j < n; ++j)
    for (int32_t p = from; p < patterns; ++p) rows[p * stride + j] = lanes[j * kBlock + p];
}

void fromLanesPlain(const float* lanes, int32_t n, int32_t patterns, float* rows, int32_t stride) {
  fromLanesLoop(lanes, n, 0, patterns, rows, stride);
}

// The function is picked at compile time, so the loops that call this carry no test per value.
// Identity matches none of the tests and returns the sum as it is.
template <Unit F>
inline __attribute__((always_inline)) float unitOf(float s) {
  if constexpr (F == Unit::Logistic) return logistic(s);
  if constexpr (F == Unit::Tanh) return tanhUnit(s);
  if constexpr (F == Unit::Relu) return reluUnit(s);
  return s;
}

// The dot kernels leave the bias out; it is added here as the last term, just before the function.
// The unused lanes are set to 0 rather than to the function of their sum, which for the logistic
// would not be 0, so the block can serve as the input of a further dotRowsBlock.
template <Unit F>
inline __attribute__((always_inline)) void activateBlockLoop(float* lanes, const float* bias, int32_t count,
                                                             int32_t patterns) {
  for (int32_t j = 0; j < count; ++j) {
    float* v = lanes + j * kBlock;
    for (int32_t p = 0; p < patterns; ++p) v[p] = unitOf<F>(v[p] + bias[j]);
    for (int32_t p = patterns; p < kBlock; ++p) v[p] = 0.0f;
  }
}

void activateBlockPlain(float* lanes, const float* bias, int32_t count, int32_t patterns) {
  activateBlockLoop<Unit::Logistic>(lanes, bias, count, patterns);
}

// The switch stands outside the loops: each case runs a loop compiled for one function, so the
// choice costs one jump per call instead of one per value.
void activateBlockAsPlain(float* lanes, const float* bias, int32_t count, int32_t patterns, Unit f) {
  switch (f) {
    case Unit::Logistic: return activateBlockLoop<Unit::Logistic>(lanes, bias, count, patterns);
    case Unit::Tanh: return activateBlockLoop<Unit::Tanh>(lanes, bias, count, patterns);
    case Unit::Relu: return activateBlockLoop<Unit::Relu>(lanes, bias, count, patterns);
    case Unit::Identity: return activateBlockLoop<Unit::Identity>(lanes, bias, count, patterns);
  }
}

// Two results come out of one pass: s keeps the sum with its bias, and a gets the function of it.
// Since s is changed in place, a second call on the same row would add the bias twice.
template <Unit F>
inline __attribute__((always_inline)) void activateRowLoop(float* s, const float* bias, float* a, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    s[j] = s[j] + bias[j];
    a[j] = unitOf<F>(s[j]);
  }
}

void activateRowPlain(float* s, const float* bias, float* a, int32_t n) {
  activateRowLoop<Unit::Logistic>(s, bias, a, n);
}

void activateRowAsPlain(float* s, const float* bias, float* a, int32_t n, Unit f) {
  switch (f) {
    case Unit::Logistic: return activateRowLoop<Unit::Logistic>(s, bias, a, n);
    case Unit::Tanh: return activateRowLoop<Unit::Tanh>(s, bias, a, n);
    case Unit::Relu: return activateRowLoop<Unit::Relu>(s, bias, a, n);
    case Unit::Identity: return activateRowLoop<Unit::Identity>(s, bias, a, n);
  }
}

// The error t - a times the logistic's slope a * (1 - a), taken from the activation alone. With a
// = 0.8 and t = 1 this is 0.2 * (0.2 * 0.8) = 0.032. The parentheses are part of the definition:
// another grouping can round differently, so outputDeltasVec repeats them exactly.
inline __attribute__((always_inline)) void outputDeltasLoop(const float* a, const float* t, float* d, int32_t n) {
  for (int32_t j = 0; j < n; ++j) d[j] = (1.0f - a[j]) * ((t[j] - a[j]) * a[j]);
}

void outputDeltasPlain(const float* a, const float* t, float* d, int32_t n) { outputDeltasLoop(a, t, d, n); }

template <Unit F>
inline __attribute__((always_inline)) void hiddenDeltasLoop(const float* a, const float* s, float* d, int32_t n) {
  // Each slope is worked out from the activation, so the net sum is not needed: 1 - a * a for
  // tanh, a * (1 - a) for the logistic. For Relu an activation of exactly 0 gives a delta of 0,
  // and so does not-a-number, because the comparison is false. With tanh, a = 0.5 and s = 2, the
  // delta is 0.75 * 2 = 1.5.
  for (int32_t j = 0; j < n; ++j) {
    if constexpr (F == Unit::Tanh)
      d[j] = (1.0f - a[j] * a[j]) * s[j];
    else if constexpr (F == Unit::Relu)
      d[j] = a[j] > 0.0f ? s[j] : 0.0f;
    else
      d[j] = (1.0f - a[j]) * a[j] * s[j];
  }
}

void hiddenDeltasPlain(const float* a, const float* s, float* d, int32_t n) {
  hiddenDeltasLoop<Unit::Logistic>(a, s, d, n);
}

void hiddenDeltasAsPlain(const float* a, const float* s, float* d, int32_t n, Unit f) {
  if (f == Unit::Tanh) return hiddenDeltasLoop<Unit::Tanh>(a, s, d, n);
  if (f == Unit::Relu) return hiddenDeltasLoop<Unit::Relu>(a, s, d, n);
  hiddenDeltasLoop<Unit::Logistic>(a, s, d, n);
}

// Carries deltas back through the weights. The deltas of one pattern lie together, `count` of
// them, and rows[k][j] is the weight between neuron k, which has the delta, and neuron j, which
// receives the sum. Deltas 0.5 and -1 with weights 2 and 0.25 give 1 - 0.25 = 0.75. Just the
// columns from ... to-1 are written, so separate calls can share out the range. The old contents
// of s are not added in.
void backSumsPlain(const float* d, int32_t patterns, const float* const* rows, int32_t count, int32_t n, int32_t from,
                   int32_t to, float* s) {
  for (int32_t p = 0; p < patterns; ++p)
    for (int32_t j = from; j < to; ++j) {
      float sum = 0.0f;
      for (int32_t k = 0; k < count; ++k) sum = sum + d[p * count + k] * rows[k][j];
      s[p * n + j] = sum;
    }
}

// Also the tail of the vector variants, inlined there so that it runs in their
// instruction encoding (switching between SSE and AVX encodings costs dearly).
template <bool kDecay>
inline __attribute__((always_inline)) void updateRowLoop(float* w, float* change, const float* rates, float rate,
                                                         float delta, const float* act, float factor, int32_t n,
                                                         float momentum, float lo, float hi, float decay) {
  // One step for one row. With rate 0.5, delta 0.2, activation 1 and factor 1, t is 0.1; a last
  // change of 0.1 at momentum 0.5 adds 0.05, so a weight of 0.3 becomes 0.45 and the stored change
  // 0.15.
  for (int32_t k = 0; k < n; ++k) {
    const float r = rates ? rates[k] : rate;
    const float old = w[k];
    // Products are taken from the left, so r * delta comes first. updateRowOf relies on this when
    // it computes rate * delta once for the whole row and still gets the same bits.
    float t = r * delta * act[k] * factor;
    // The pull towards 0 uses the weight from before the step, and neither the activation nor the
    // factor scales it. A weight with an activation of 0 therefore still decays.
    if constexpr (kDecay) t = t - r * decay * old;
    float v = change[k] * momentum + t + old;
    // The upper bound is tested first, then the lower. Both comparisons are false for
    // not-a-number, so such a weight is stored as it is and not replaced by a bound.
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    w[k] = v;
    // What is kept is the distance really moved, not the step wanted. With old = 0.9, a step of
    // 0.3 and hi = 1, the weight stops at 1 and the change is 0.1, so the momentum term of the
    // next step does not build on movement that the bound cut off.
    change[k] = v - old;
  }
}

void updateRowPlain(float* w, float* change, const float* rates, float rate, float delta, const float* act,
                    float factor, int32_t n, float momentum, float lo, float hi) {
  updateRowLoop<false>(w, change, rates, rate, delta, act, factor, n, momentum, lo, hi, 0.0f);
}

void updateRowDecayPlain(float* w, float* change, const float* rates, float rate, float delta, const float* act,
                         float factor, int32_t n, float momentum, float lo, float hi, float decay) {
  updateRowLoop<true>(w, change, rates, rate, delta, act, factor, n, momentum, lo, hi, decay);
}

// One weight's sum over the patterns; also the tail of the vector variants.
inline __attribute__((always_inline)) float accumulateOne(float s, const float* rates, const float* d,
                                                          const float* const* act, const float* factors,
                                                          int32_t patterns, int32_t k) {
  // Adds to the s it is given, so a sum can be carried on over several calls and has to be cleared
  // by whoever starts a new one. The rate multiplies the delta before the activation does, and the
  // factor comes last; accumulateTile keeps that order. Null rates or null factors leave out their
  // multiplication.
  for (int32_t p = 0; p < patterns; ++p) {
    float t = rates ? rates[k] * d[p] * act[p][k] : d[p] * act[p][k];
    if (factors) t = t * factors[p];
    s = s + t;
  }
  return s;
}

// A bias is summed like a weight whose activation is 1. The deltas lie pattern by pattern here,
// neuron j of pattern p at d[p * stride + j], unlike in accumulateRows. Factors may be null, but
// rates may not, since they are read without a test.
inline __attribute__((always_inline)) void sumBiasesLoop(float* sums, const float* rates, const float* d,
                                                         int32_t stride, const float* factors, int32_t patterns,
                                                         int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    float s = sums[j];
    for (int32_t p = 0; p < patterns; ++p) {
      const float t = rates[j] * d[p * stride + j];
      s = s + (factors ? t * factors[p] : t);
    }
    sums[j] = s;
  }
}

void sumBiasesPlain(float* sums, const float* rates, const float* d, int32_t stride, const float* factors,
                    int32_t patterns, int32_t count) {
  sumBiasesLoop(sums, rates, d, stride, factors, patterns, count);
}

// Here the deltas lie neuron by neuron: those of neuron j start at d + j * patterns. The spans
// from ... to-1 of different calls do not overlap in sums if the ranges do not, so one set of rows
// can be worked on in pieces.
void accumulateRowsPlain(float* const* sums, const float* const* rates, const float* d, const float* const* act,
                         const float* factors, int32_t patterns, int32_t count, int32_t from, int32_t to) {
  for (int32_t j = 0; j < count; ++j)
    for (int32_t k = from; k < to; ++k)
      sums[j][k] = accumulateOne(sums[j][k], rates ? rates[j] : nullptr, d + j * patterns, act, factors, patterns, k);
}

// The entries are matched to the fields of Table by position. Several kernels share a signature,
// outputDeltas and hiddenDeltas among them, so swapping two of those would still compile and call
// the wrong kernel.
constexpr Table kPlain{"plain",
                       dotRowsPlain,
                       dotRowsBlockPlain,
                       toLanesPlain,
                       fromLanesPlain,
                       activateBlockPlain,
                       activateBlockAsPlain,
                       activateRowPlain,
                       activateRowAsPlain,
                       outputDeltasPlain,
                       hiddenDeltasPlain,
                       hiddenDeltasAsPlain,
                       backSumsPlain,
                       updateRowPlain,
                       updateRowDecayPlain,
                       sumBiasesPlain,
                       accumulateRowsPlain};

#if defined(__x86_64__)

// ---- vector building blocks (inlined into each instruction-set variant)

typedef float V4 __attribute__((vector_size(16)));
// GCC splits a vector wider than the target's registers into smaller operations, so the 8-lane
// code also works in the SSE2 variant.
typedef float V8 __attribute__((vector_size(32)));
typedef float V16 __attribute__((vector_size(64)));

// The helpers carry no target of their own. Inlined into a function with a target they are built
// for its instruction set; left as separate functions they would be built for the baseline.
#define CORVALO_INLINE inline __attribute__((always_inline))
// Loops over the registers of a tile are unrolled so that the accumulators stay in registers.
#define CORVALO_UNROLL _Pragma("GCC unroll 16")

template <typename V>
constexpr int32_t kLanes = static_cast<int32_t>(sizeof(V) / sizeof(float));

// Copying through memcpy puts no alignment demand on p, so a kernel may start at any column of a
// row; dereferencing a vector pointer would require the vector's full alignment. The same holds
// for store.
template <typename V>
CORVALO_INLINE V load(const float* p) {
  V v = {};
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
CORVALO_INLINE void store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Every lane = x (a copy, not an arithmetic result, so -0 stays -0).
// A shuffle of lane 0, which GCC turns into one broadcast: filling the lanes in a loop
// became one masked broadcast per lane in the AVX-512 variant.
template <typename V>
CORVALO_INLINE V splat(float x) {
  const V v = {x};
  if constexpr (kLanes<V> == 4) {
    return __builtin_shufflevector(v, v, 0, 0, 0, 0);
  } else if constexpr (kLanes<V> == 8) {
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
  } else {
    // Stops the build for a vector width that has no shuffle above, instead of applying the
    // 16-lane one to it.
    static_assert(kLanes<V> == 16);
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
}

// In place: r[t][i] becomes the old r[i][t].
CORVALO_INLINE void transpose(V4 (&r)[4]) {
  // In a shuffle, indices 0 to 3 pick from the first operand and 4 to 7 from the second. So t0 is
  // r0[0], r1[0], r0[1], r1[1], and t2 is the same for rows 2 and 3; their first halves joined
  // give column 0 of all four rows. All four temporaries are made before r is overwritten.
  const V4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
  const V4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
  const V4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  const V4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Three rounds of shuffles for 8 rows. The first interleaves neighbouring rows inside each half of
// 4 lanes: t[0] is r0[0], r1[0], r0[1], r1[1], r0[4], r1[4], r0[5], r1[5]. Indices from 8 on pick
// from the second operand.
CORVALO_INLINE void transpose(V8 (&r)[8]) {
  V8 t[8], u[8];
  CORVALO_UNROLL
  for (int32_t q = 0; q < 4; ++q) {
    t[2 * q] = __builtin_shufflevector(r[2 * q], r[2 * q + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[2 * q + 1] = __builtin_shufflevector(r[2 * q], r[2 * q + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  // Joins pairs to fours, for rows 0 to 3 (h = 0) and rows 4 to 7 (h = 1). Now u[0] holds column 0
  // of rows 0 to 3 in its low half and column 4 of the same rows in its high half.
  CORVALO_UNROLL
  for (int32_t h = 0; h < 2; ++h) {
    const int32_t b = 4 * h;
    u[b + 0] = __builtin_shufflevector(t[b + 0], t[b + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[b + 1] = __builtin_shufflevector(t[b + 0], t[b + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[b + 2] = __builtin_shufflevector(t[b + 1], t[b + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[b + 3] = __builtin_shufflevector(t[b + 1], t[b + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  // Puts the halves together: the low halves of u[q] and u[q + 4] make column q, the high halves
  // column q + 4. This is the one round that moves values across the two halves.
  CORVALO_UNROLL
  for (int32_t q = 0; q < 4; ++q) {
    r[q] = __builtin_shufflevector(u[q], u[q + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[q + 4] = __builtin_shufflevector(u[q], u[q + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// ---- dotRows: lanes are neurons. Rows are loaded kLanes inputs at a time and turned
// into columns, so that lane j adds its own products in input order.

template <typename V, int32_t G>
CORVALO_INLINE void dotGroup(const float* act, int32_t n, const float* const* rows, float* out, int32_t valid) {
  // G vectors of W neurons go through the inputs together, each lane holding the sum of one
  // neuron. `rows` must have G * W readable rows even when `valid` is smaller, because every lane
  // is loaded.
  constexpr int32_t W = kLanes<V>;
  V acc[G];
  CORVALO_UNROLL
  for (int32_t g = 0; g < G; ++g) acc[g] = splat<V>(0.0f);
  int32_t k = 0;
  for (; k + W <= n; k += W) {
    CORVALO_UNROLL
    for (int32_t g = 0; g < G; ++g) {
      V r[W];
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) r[t] = load<V>(rows[g * W + t] + k);
      // Afterwards r[t] holds weight k + t of W neurons, one per lane. Adding r[0], r[1] and so on
      // in turn gives every neuron its products in input order, as in dotRowsLoop.
      transpose(r);
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) acc[g] = r[t] * act[k + t] + acc[g];
    }
  }
  // Inputs that no longer fill a square are gathered one column at a time. With n = 10 and W = 8
  // the squares take inputs 0 to 7, and this loop takes 8 and 9.
  for (; k < n; ++k) {
    CORVALO_UNROLL
    for (int32_t g = 0; g < G; ++g) {
      V c = {};
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) c[t] = rows[g * W + t][k];
      acc[g] = c * act[k] + acc[g];
    }
  }
  // A partly used group goes through a temporary, so that the results of the repeated rows are not
  // written past the end of out.
  if (valid == G * W) {
    CORVALO_UNROLL
    for (int32_t g = 0; g < G; ++g) store(out + g * W, acc[g]);
  } else {
    float tmp[G * W];
    CORVALO_UNROLL
    for (int32_t g = 0; g < G; ++g) store(tmp + g * W, acc[g]);
    for (int32_t j = 0; j < valid; ++j) out[j] = tmp[j];
  }
}

template <typename V>
CORVALO_INLINE void dotRowsVec(const float* act, int32_t n, const float* const* rows, int32_t count, float* out) {
  constexpr int32_t W = kLanes<V>;
  int32_t j = 0;
  // Pairs of vectors first, then what is left. On 8 lanes, 19 rows make one pair of 16, and the
  // last 3 go to the plain loop.
  for (; j + 2 * W <= count; j += 2 * W) dotGroup<V, 2>(act, n, rows + j, out + j, 2 * W);
  if (count - j < 4) {
    // A few rows are quicker one by one than in a mostly empty group.
    dotRowsLoop(act, n, rows + j, count - j, out + j);
    return;
  }
  for (; j < count; j += W) {
    // A short last group repeats its last row in the unused lanes.
    const float* group[W];
    // With 13 rows on 8 lanes the second group takes rows 8 to 12 and then row 12 three more
    // times, with 5 valid results. The repeats give the spare lanes something readable to load.
    for (int32_t t = 0; t < W; ++t) group[t] = rows[j + t < count ? j + t : count - 1];
    dotGroup<V, 1>(act, n, group, out + j, count - j < W ? count - j : W);
  }
}

// ---- dotRowsBlock: lanes are the patterns of the block; R neurons at once.

template <typename V, int32_t R>
CORVALO_INLINE void dotBlockTile(const float* act, int32_t n, const float* const* rows, float* out) {
  // No turning over is needed here, since a block already has its patterns side by side. PV
  // vectors span the kBlock lanes of one row, which requires kBlock to be a multiple of W.
  constexpr int32_t W = kLanes<V>;
  constexpr int32_t PV = kBlock / W;
  V acc[R][PV];
  const float* w[R];
  CORVALO_UNROLL
  for (int32_t r = 0; r < R; ++r) {
    w[r] = rows[r];
    CORVALO_UNROLL
    for (int32_t q = 0; q < PV; ++q) acc[r][q] = splat<V>(0.0f);
  }
  // The activations of input k are loaded once and serve all R neurons of the tile; what differs
  // between neurons is the one weight spread over the lanes. Each lane still adds its products in
  // input order.
  for (int32_t k = 0; k < n; ++k) {
    V a[PV];
    CORVALO_UNROLL
    for (int32_t q = 0; q < PV; ++q) a[q] = load<V>(act + k * kBlock + q * W);
    CORVALO_UNROLL
    for (int32_t r = 0; r < R; ++r) {
      const V b = splat<V>(w[r][k]);
      CORVALO_UNROLL
      for (int32_t q = 0; q < PV; ++q) acc[r][q] = a[q] * b + acc[r][q];
    }
  }
  CORVALO_UNROLL
  for (int32_t r = 0; r < R; ++r) {
    CORVALO_UNROLL
    for (int32_t q = 0; q < PV; ++q) store(out + r * kBlock + q * W, acc[r][q]);
  }
}

template <typename V, int32_t R>
CORVALO_INLINE void dotRowsBlockVec(const float* act, int32_t n, const float* const* rows, int32_t count, float* out) {
  int32_t j = 0;
  // Neurons that do not fill a tile of R go one at a time: with R = 6, 15 neurons make two tiles
  // and three single ones. The tile size has no effect on the results, because no sum involves two
  // neurons.
  for (; j + R <= count; j += R) dotBlockTile<V, R>(act, n, rows + j, out + j * kBlock);
  for (; j < count; ++j) dotBlockTile<V, 1>(act, n, rows + j, out + j * kBlock);
}

// ---- between rows and a block's lanes: squares of W x W values turned over in registers.

// Lanes `patterns` ... kBlock-1 of one row of a block set to 0, 8 at a time where they can.
CORVALO_INLINE void clearLanes(float* v, int32_t patterns) {
  // Single lanes up to the next multiple of 8, then whole vectors: for 5 patterns lanes 5, 6 and 7
  // are cleared one by one, and the vectors start at lane 8. A full block leaves nothing to do.
  // The last store ends exactly at kBlock only because kBlock is a multiple of 8.
  int32_t p = patterns;
  for (; p < kBlock && (p & 7) != 0; ++p) v[p] = 0.0f;
  for (; p < kBlock; p += 8) store(v + p, splat<V8>(0.0f));
}

template <typename V>
CORVALO_INLINE void toLanesVec(const float* const* rows, int32_t n, int32_t patterns, float* lanes) {
  constexpr int32_t W = kLanes<V>;
  // Rounds down to a multiple of W, which works as a mask because W is a power of two: 13 patterns
  // on 8 lanes give 8.
  const int32_t whole = patterns & ~(W - 1);
  int32_t k = 0;
  // Each square takes inputs k ... k+W-1 of W patterns. Loaded by pattern and turned over, r[t] is
  // input k + t for those patterns, which is just what one row of the block stores side by side.
  for (; k + W <= n; k += W)
    for (int32_t p = 0; p < whole; p += W) {
      V r[W];
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) r[t] = load<V>(rows[p + t] + k);
      transpose(r);
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) store(lanes + (k + t) * kBlock + p, r[t]);
    }
  // Here k is the number of inputs the squares covered. This loop fills in the patterns beyond
  // `whole` for those inputs, and the next one takes the remaining inputs for all patterns;
  // together with the squares they write every value once.
  for (int32_t t = 0; t < k; ++t)
    for (int32_t p = whole; p < patterns; ++p) lanes[t * kBlock + p] = rows[p][t];
  for (; k < n; ++k)
    for (int32_t p = 0; p < patterns; ++p) lanes[k * kBlock + p] = rows[p][k];
  // Unused lanes are cleared as in toLanesPlain, since the block kernels read full rows.
  if (patterns < kBlock)
    for (k = 0; k < n; ++k) clearLanes(lanes + k * kBlock, patterns);
}

template <typename V>
CORVALO_INLINE void fromLanesVec(const float* lanes, int32_t n, int32_t patterns, float* rows, int32_t stride) {
  constexpr int32_t W = kLanes<V>;
  const int32_t whole = patterns & ~(W - 1);
  int32_t j = 0;
  // The same squares as in toLanesVec, read the other way: r[t] is loaded as neuron j + t over W
  // patterns and, once turned over, holds W neurons of pattern p + t, ready for that pattern's
  // row.
  for (; j + W <= n; j += W)
    for (int32_t p = 0; p < whole; p += W) {
      V r[W];
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) r[t] = load<V>(lanes + (j + t) * kBlock + p);
      transpose(r);
      CORVALO_UNROLL
      for (int32_t t = 0; t < W; ++t) store(rows + (p + t) * stride + j, r[t]);
    }
  // Two strips are left around the squares. With 10 neurons, 13 patterns and 8 lanes, the first
  // call does neurons 0 to 7 for patterns 8 to 12, and the second neurons 8 and 9 for all 13. The
  // second moves both pointers on by j neurons because the loop counts from 0 again.
  fromLanesLoop(lanes, j, whole, patterns, rows, stride);
  fromLanesLoop(lanes + j * kBlock, n - j, 0, patterns, rows + j, stride);
}

// ---- the logistic, 8 values at a time in double precision: expNear's operations and the
// final division lane by lane, then the clamps and not-a-number put in by blends, which
// gives each lane the bits of the scalar logistic. A row of fewer than 8 values goes the
// scalar way; a block of 4 to 7 patterns is still quicker as one vector of 8.

typedef double D8 __attribute__((vector_size(64)));
// Integer lanes of the same number and width as those of D8, as the second type expNear is given.
typedef uint64_t U8 __attribute__((vector_size(64)));

CORVALO_INLINE V8 logistic8(V8 s) {
  const D8 e = expNear<D8, U8>(-__builtin_convertvector(s, D8));
  // The division is done in double precision and rounded to float once, at the end.
  V8 y = __builtin_convertvector(1.0 / (e + 1.0), V8);
  // The bounds are put in after the calculation, so whatever the exponential gave in a lane beyond
  // 50 or -50 is thrown away. The comparisons yield a mask per lane, and the vector conditional
  // picks lane by lane.
  y = s > splat<V8>(50.0f) ? splat<V8>(1.0f) : y;
  y = s < splat<V8>(-50.0f) ? splat<V8>(0.0f) : y;
  // Only not-a-number differs from itself, so such a lane returns its own input; both comparisons
  // above were false for it.
  return s != s ? s : y;
}

// tanhUnit the same way: 2 / (e^-2s + 1) - 1 lane by lane, the clamps by blends.
CORVALO_INLINE V8 tanh8(V8 s) {
  const D8 e = expNear<D8, U8>(-2.0 * __builtin_convertvector(s, D8));
  // The 1 is subtracted while still in double precision. Near s = 0 the quotient is close to 1,
  // and rounding it to float first would lose most of the small result.
  V8 y = __builtin_convertvector(2.0 / (e + 1.0) - 1.0, V8);
  y = s > splat<V8>(50.0f) ? splat<V8>(1.0f) : y;
  y = s < splat<V8>(-50.0f) ? splat<V8>(-1.0f) : y;
  return s != s ? s : y;
}

template <Unit F>
CORVALO_INLINE V8 unit8(V8 s) {
  if constexpr (F == Unit::Logistic) return logistic8(s);
  if constexpr (F == Unit::Tanh) return tanh8(s);
  // Written as "below 0 gives 0" and not as "above 0 gives s", so that not-a-number and -0, for
  // which the comparison is false, pass through unchanged.
  if constexpr (F == Unit::Relu) return s < splat<V8>(0.0f) ? splat<V8>(0.0f) : s;
  return s;
}

template <Unit F>
CORVALO_INLINE void activateBlockOf(float* lanes, const float* bias, int32_t count, int32_t patterns) {
  if (patterns < 4) {
    activateBlockLoop<F>(lanes, bias, count, patterns);
    return;
  }
  // The last group of 8 may reach past `patterns`; those lanes are cleared after it.
  const int32_t end = (patterns + 7) & ~7;
  // With 13 patterns, end is 16: lanes 13 to 15 first get the function of their sum and bias, and
  // clearLanes then sets them back to 0. The rounding up stays inside the row because kBlock is a
  // multiple of 8.
  for (int32_t j = 0; j < count; ++j) {
    float* v = lanes + j * kBlock;
    const V8 b = splat<V8>(bias[j]);
    for (int32_t p = 0; p < end; p += 8) store(v + p, unit8<F>(load<V8>(v + p) + b));
    clearLanes(v, patterns);
  }
}

CORVALO_INLINE void activateBlockVec(float* lanes, const float* bias, int32_t count, int32_t patterns, Unit f) {
  switch (f) {
    case Unit::Logistic: return activateBlockOf<Unit::Logistic>(lanes, bias, count, patterns);
    case Unit::Tanh: return activateBlockOf<Unit::Tanh>(lanes, bias, count, patterns);
    case Unit::Relu: return activateBlockOf<Unit::Relu>(lanes, bias, count, patterns);
    case Unit::Identity: return activateBlockOf<Unit::Identity>(lanes, bias, count, patterns);
  }
}

template <Unit F>
CORVALO_INLINE void activateRowOf(float* s, const float* bias, float* a, int32_t n) {
  int32_t j = 0;
  // The sum with its bias is stored back to s as well as being used for a, as in activateRowLoop.
  // A row of 19 takes two vectors, and the loop after them finishes the last 3 with the pointers
  // moved on.
  for (; j + 8 <= n; j += 8) {
    const V8 x = load<V8>(s + j) + load<V8>(bias + j);
    store(s + j, x);
    store(a + j, unit8<F>(x));
  }
  activateRowLoop<F>(s + j, bias + j, a + j, n - j);
}

CORVALO_INLINE void activateRowVec(float* s, const float* bias, float* a, int32_t n, Unit f) {
  switch (f) {
    case Unit::Logistic: return activateRowOf<Unit::Logistic>(s, bias, a, n);
    case Unit::Tanh: return activateRowOf<Unit::Tanh>(s, bias, a, n);
    case Unit::Relu: return activateRowOf<Unit::Relu>(s, bias, a, n);
    case Unit::Identity: return activateRowOf<Unit::Identity>(s, bias, a, n);
  }
}

// ---- deltas: lanes are neurons.

template <typename V>
CORVALO_INLINE void outputDeltasVec(const float* a, const float* t, float* d, int32_t n) {
  constexpr int32_t W = kLanes<V>;
  const V one = splat<V>(1.0f);
  int32_t j = 0;
  for (; j + W <= n; j += W) {
    const V x = load<V>(a + j);
    // Grouped exactly as in outputDeltasLoop, which also does the neurons after the last full
    // vector; both must change together or the variants stop agreeing.
    store(d + j, (one - x) * ((load<V>(t + j) - x) * x));
  }
  outputDeltasLoop(a + j, t + j, d + j, n - j);
}

template <typename V, Unit F>
CORVALO_INLINE void hiddenDeltasOf(const float* a, const float* s, float* d, int32_t n) {
  constexpr int32_t W = kLanes<V>;
  const V one = splat<V>(1.0f);
  const V zero = splat<V>(0.0f);
  int32_t j = 0;
  // The branch on the function is settled at compile time. For Relu the comparison works per lane
  // and chooses between the loaded sum and 0, so a lane with not-a-number gets 0 as in
  // hiddenDeltasLoop.
  for (; j + W <= n; j += W) {
    const V x = load<V>(a + j);
    if constexpr (F == Unit::Tanh)
      store(d + j, (one - x * x) * load<V>(s + j));
    else if constexpr (F == Unit::Relu)
      store(d + j, x > zero ? load<V>(s + j) : zero);
    else
      store(d + j, (one - x) * x * load<V>(s + j));
  }
  hiddenDeltasLoop<F>(a + j, s + j, d + j, n - j);
}

template <typename V>
CORVALO_INLINE void hiddenDeltasVec(const float* a, const float* s, float* d, int32_t n, Unit f) {
  if (f == Unit::Tanh) return hiddenDeltasOf<V, Unit::Tanh>(a, s, d, n);
  if (f == Unit::Relu) return hiddenDeltasOf<V, Unit::Relu>(a, s, d, n);
  hiddenDeltasOf<V, Unit::Logistic>(a, s, d, n);
}

// ---- backSums: lanes are the receiving neurons j (contiguous in each row);
// P patterns and J vectors of neurons at once.

template <typename V, int32_t P, int32_t J>
CORVALO_INLINE void backTile(const float* d, int32_t count, const float* const* rows, int32_t j0, int32_t n, float* s) {
  // Sums for P patterns over the J * W neurons from j0 on. Both pointers are already moved to the
  // first pattern of the tile; the stride of d is `count` and that of s is n.
  constexpr int32_t W = kLanes<V>;
  V acc[P][J];
  CORVALO_UNROLL
  for (int32_t p = 0; p < P; ++p) {
    CORVALO_UNROLL
    for (int32_t q = 0; q < J; ++q) acc[p][q] = splat<V>(0.0f);
  }
  // The weights of row k are loaded once and used for all P patterns, each with its own delta
  // spread over the lanes. Going through k in the outer loop keeps the order of additions that
  // backSumsPlain has.
  for (int32_t k = 0; k < count; ++k) {
    V w[J];
    CORVALO_UNROLL
    for (int32_t q = 0; q < J; ++q) w[q] = load<V>(rows[k] + j0 + q * W);
    CORVALO_UNROLL
    for (int32_t p = 0; p < P; ++p) {
      const V dv = splat<V>(d[p * count + k]);
      CORVALO_UNROLL
      for (int32_t q = 0; q < J; ++q) acc[p][q] = acc[p][q] + w[q] * dv;
    }
  }
  CORVALO_UNROLL
  for (int32_t p = 0; p < P; ++p) {
    CORVALO_UNROLL
    for (int32_t q = 0; q < J; ++q) store(s + p * n + j0 + q * W, acc[p][q]);
  }
}

template <typename V, int32_t P, int32_t J>
CORVALO_INLINE void backPatterns(const float* d, int32_t count, const float* const* rows, int32_t n, int32_t from,
                                 int32_t to, float* s) {
  // The range is covered in falling sizes. On 8 lanes with J = 2, columns 0 to 44 take two tiles
  // of 16, one vector of 8 and then 5 single columns. Nothing outside from ... to-1 is loaded or
  // written, so neighbouring ranges may belong to other calls.
  constexpr int32_t W = kLanes<V>;
  int32_t j = from;
  for (; j + J * W <= to; j += J * W) backTile<V, P, J>(d, count, rows, j, n, s);
  for (; j + W <= to; j += W) backTile<V, P, 1>(d, count, rows, j, n, s);
  for (; j < to; ++j)
    for (int32_t p = 0; p < P; ++p) {
      float sum = 0.0f;
      for (int32_t k = 0; k < count; ++k) sum = sum + d[p * count + k] * rows[k][j];
      s[p * n + j] = sum;
    }
}

template <typename V>
CORVALO_INLINE void backSumsVec(const float* d, int32_t patterns, const float* const* rows, int32_t count, int32_t n,
                                int32_t from, int32_t to, float* s) {
  int32_t p = 0;
  // Both shapes keep 8 accumulators: 4 patterns by 2 vectors, or, for the up to 3 patterns left
  // over, 1 pattern by 8 vectors.
  for (; p + 4 <= patterns; p += 4) backPatterns<V, 4, 2>(d + p * count, count, rows, n, from, to, s + p * n);
  for (; p < patterns; ++p) backPatterns<V, 1, 8>(d + p * count, count, rows, n, from, to, s + p * n);
}

// ---- per-weight updates: lanes are consecutive weights of one row.

template <typename V, bool kDecay>
CORVALO_INLINE void updateRowOf(float* w, float* change, const float* rates, float rate, float delta, const float* act,
                                float factor, int32_t n, float momentum, float lo, float hi, float decay) {
  constexpr int32_t W = kLanes<V>;
  const V loV = splat<V>(lo), hiV = splat<V>(hi);
  // Both products are the ones updateRowLoop forms first for each weight, so computing them once
  // per row changes no bits. They are used when there is one rate for the whole row.
  const float rd = rate * delta;
  const float rl = rate * decay;
  int32_t k = 0;
  for (; k + W <= n; k += W) {
    // With a rate per weight the product with delta has to be formed lane by lane. The order after
    // it, activation and then factor, is that of the plain loop.
    const V r = rates ? load<V>(rates + k) * delta : splat<V>(rd);
    V t = r * load<V>(act + k) * factor;
    const V old = load<V>(w + k);
    if constexpr (kDecay) t = t - (rates ? load<V>(rates + k) * decay : splat<V>(rl)) * old;
    V v = load<V>(change + k) * momentum + t + old;
    // The upper bound first and then the lower, as in updateRowLoop; a lane with not-a-number
    // fails both tests and is kept.
    v = v > hiV ? hiV : v;
    v = v < loV ? loV : v;
    store(w + k, v);
    // The change is taken after the bounds, so it again records the real movement of the weight.
    store(change + k, v - old);
  }
  // The null test matters: the loop recognises a shared rate by a null pointer, and moving a null
  // pointer on by k would make it look like an array of rates.
  updateRowLoop<kDecay>(w + k, change + k, rates ? rates + k : nullptr, rate, delta, act + k, factor, n - k, momentum,
                        lo, hi, decay);
}

// ---- sumBiases: lanes are neurons, each adding its patterns in order.

template <typename V>
CORVALO_INLINE void sumBiasesVec(float* sums, const float* rates, const float* d, int32_t stride, const float* factors,
                                 int32_t patterns, int32_t count) {
  constexpr int32_t W = kLanes<V>;
  int32_t j = 0;
  for (; j + W <= count; j += W) {
    // Starts from the sums already there, as sumBiasesLoop does. Each step of p moves on by
    // `stride` in d, and the W neurons from j on lie side by side within that pattern.
    V acc = load<V>(sums + j);
    const V r = load<V>(rates + j);
    for (int32_t p = 0; p < patterns; ++p) {
      const V t = r * load<V>(d + p * stride + j);
      acc = acc + (factors ? t * factors[p] : t);
    }
    store(sums + j, acc);
  }
  sumBiasesLoop(sums + j, rates + j, d + j, stride, factors, patterns, count - j);
}

// ---- accumulateRows: lanes are consecutive weights; J neurons and KV vectors of
// weights at once, the sums held in registers over all the patterns.

template <typename V, int32_t J, int32_t KV, bool kRates, bool kFactors>
CORVALO_INLINE void accumulateTile(float* const* sums, const float* const* rates, const float* d,
                                   const float* const* act, const float* factors, int32_t patterns, int32_t k) {
  constexpr int32_t W = kLanes<V>;
  V acc[J][KV];
  CORVALO_UNROLL
  for (int32_t j = 0; j < J; ++j) {
    CORVALO_UNROLL
    for (int32_t q = 0; q < KV; ++q) acc[j][q] = load<V>(sums[j] + k + q * W);
  }
  // Patterns are the outer loop, so every weight adds them in the order of accumulateOne. The
  // activations of a pattern are loaded once for all J neurons, whose deltas lie `patterns` apart.
  for (int32_t p = 0; p < patterns; ++p) {
    V a[KV];
    CORVALO_UNROLL
    for (int32_t q = 0; q < KV; ++q) a[q] = load<V>(act[p] + k + q * W);
    CORVALO_UNROLL
    for (int32_t j = 0; j < J; ++j) {
      const V dv = splat<V>(d[j * patterns + p]);
      CORVALO_UNROLL
      for (int32_t q = 0; q < KV; ++q) {
        V t;
        // The rate is multiplied by the delta first and the activation second, to round as
        // accumulateOne does. Without rates the two operands are merely swapped, which does not
        // change a product.
        if constexpr (kRates)
          t = load<V>(rates[j] + k + q * W) * dv * a[q];
        else
          t = a[q] * dv;
        if constexpr (kFactors) t = t * splat<V>(factors[p]);
        acc[j][q] = acc[j][q] + t;
      }
    }
  }
  CORVALO_UNROLL
  for (int32_t j = 0; j < J; ++j) {
    CORVALO_UNROLL
    for (int32_t q = 0; q < KV; ++q) store(sums[j] + k + q * W, acc[j][q]);
  }
}

template <typename V, int32_t KV, int32_t J, bool kRates, bool kFactors>
CORVALO_INLINE void accumulateNeurons(float* const* sums, const float* const* rates, const float* d,
                                      const float* const* act, const float* factors, int32_t patterns, int32_t from,
                                      int32_t to) {
  constexpr int32_t W = kLanes<V>;
  // On 16 lanes with KV = 2, a span of 47 weights takes one tile of 32, then 8 and 4 in the
  // narrower vectors, and the last 3 one by one.
  int32_t k = from;
  for (; k + KV * W <= to; k += KV * W)
    accumulateTile<V, J, KV, kRates, kFactors>(sums, rates, d, act, factors, patterns, k);
  for (; k + W <= to; k += W) accumulateTile<V, J, 1, kRates, kFactors>(sums, rates, d, act, factors, patterns, k);
  // The rest of the span in narrower vectors, down to 4 weights (a span of 232 on 16
  // lanes leaves 8 weights a row).
  if constexpr (W > 8)
    for (; k + 8 <= to; k += 8) accumulateTile<V8, J, 1, kRates, kFactors>(sums, rates, d, act, factors, patterns, k);
  if constexpr (W > 4)
    for (; k + 4 <= to; k += 4) accumulateTile<V4, J, 1, kRates, kFactors>(sums, rates, d, act, factors, patterns, k);
  // Continues the stored sums for weights k ... to-1. Null stands for absent rates or factors
  // here, which is how accumulateOne takes what the tiles have as template flags.
  for (int32_t j = 0; j < J; ++j)
    for (int32_t t = k; t < to; ++t)
      sums[j][t] = accumulateOne(sums[j][t], kRates ? rates[j] : nullptr, d + j * patterns, act,
                                 kFactors ? factors : nullptr, patterns, t);
}

// J neurons share each load of the activations; a few left over go 4 and then 1 at a time.
template <typename V, int32_t KV, int32_t J, bool kRates, bool kFactors>
CORVALO_INLINE void accumulateRowsOf(float* const* sums, const float* const* rates, const float* d,
                                     const float* const* act, const float* factors, int32_t patterns, int32_t count,
                                     int32_t from, int32_t to) {
  // With J = 8, 15 neurons go as 8, then 4, then three single ones; where J is 4 the middle step
  // is not compiled. Each call gets d moved on by whole neurons, `patterns` values each, and rates
  // is moved on only when it is there.
  int32_t j = 0;
  for (; j + J <= count; j += J)
    accumulateNeurons<V, KV, J, kRates, kFactors>(sums + j, kRates ? rates + j : nullptr, d + j * patterns, act,
                                                  factors, patterns, from, to);
  if constexpr (J > 4)
    for (; j + 4 <= count; j += 4)
      accumulateNeurons<V, KV, 4, kRates, kFactors>(sums + j, kRates ? rates + j : nullptr, d + j * patterns, act,
                                                    factors, patterns, from, to);
  for (; j < count; ++j)
    accumulateNeurons<V, KV, 1, kRates, kFactors>(sums + j, kRates ? rates + j : nullptr, d + j * patterns, act,
                                                  factors, patterns, from, to);
}

// ---- the instruction-set variants

#define CORVALO_SUMS_FORM(SUFFIX, ATTR, V, A, J, FORM, RATES, FACTORS)                                              \
  ATTR __attribute__((noinline)) void sums##FORM##SUFFIX(                                                           \
      float* const* sums, const float* const* rates, const float* d, const float* const* act, const float* factors, \
      int32_t patterns, int32_t count, int32_t from, int32_t to) {                                                  \
    accumulateRowsOf<V, A, J, RATES, FACTORS>(sums, rates, d, act, factors, patterns, count, from, to);             \
  }

// V: the vector of the kernels; VT: the one whose rows dotRows transposes; R: neurons
// per tile of dotRowsBlock; A, J: vectors of weights and neurons per tile of accumulateRows.
#define CORVALO_VARIANT(SUFFIX, NAME, ATTR, V, VT, R, A, J)                                                           \
  ATTR void dotRows##SUFFIX(const float* act, int32_t n, const float* const* rows, int32_t count, float* out) {       \
    dotRowsVec<VT>(act, n, rows, count, out);                                                                         \
  }                                                                                                                   \
  ATTR void dotRowsBlock##SUFFIX(const float* act, int32_t n, const float* const* rows, int32_t count, float* out) {  \
    dotRowsBlockVec<V, R>(act, n, rows, count, out);                                                                  \
  }                                                                                                                   \
  ATTR void toLanes##SUFFIX(const float* const* rows, int32_t n, int32_t patterns, float* lanes) {                    \
    toLanesVec<VT>(rows, n, patterns, lanes);                                                                         \
  }                                                                                                                   \
  ATTR void fromLanes##SUFFIX(const float* lanes, int32_t n, int32_t patterns, float* rows, int32_t stride) {         \
    fromLanesVec<VT>(lanes, n, patterns, rows, stride);                                                               \
  }                                                                                                                   \
  ATTR void activateBlock##SUFFIX(float* lanes, const float* bias, int32_t count, int32_t patterns) {                 \
    activateBlockOf<Unit::Logistic>(lanes, bias, count, patterns);                                                    \
  }                                                                                                                   \
  ATTR void activateBlockAs##SUFFIX(float* lanes, const float* bias, int32_t count, int32_t patterns, Unit f) {       \
    activateBlockVec(lanes, bias, count, patterns, f);                                                                \
  }                                                                                                                   \
  ATTR void activateRow##SUFFIX(float* s, const float* bias, float* a, int32_t n) {                                   \
    activateRowOf<Unit::Logistic>(s, bias, a, n);                                                                     \
  }                                                                                                                   \
  ATTR void activateRowAs##SUFFIX(float* s, const float* bias, float* a, int32_t n, Unit f) {                         \
    activateRowVec(s, bias, a, n, f);                                                                                 \
  }                                                                                                                   \
  ATTR void outputDeltas##SUFFIX(const float* a, const float* t, float* d, int32_t n) {                               \
    outputDeltasVec<VT>(a, t, d, n);                                                                                  \
  }                                                                                                                   \
  ATTR void hiddenDeltas##SUFFIX(const float* a, const float* s, float* d, int32_t n) {                               \
    hiddenDeltasOf<VT, Unit::Logistic>(a, s, d, n);                                                                   \
  }                                                                                                                   \
  ATTR void hiddenDeltasAs##SUFFIX(const float* a, const float* s, float* d, int32_t n, Unit f) {                     \
    hiddenDeltasVec<VT>(a, s, d, n, f);                                                                               \
  }                                                                                                                   \
  ATTR void backSums##SUFFIX(const float* d, int32_t patterns, const float* const* rows, int32_t count, int32_t n,    \
                             int32_t from, int32_t to, float* s) {                                                    \
    backSumsVec<V>(d, patterns, rows, count, n, from, to, s);                                                         \
  }                                                                                                                   \
  ATTR void updateRow##SUFFIX(float* w, float* change, const float* rates, float rate, float delta, const float* act, \
                              float factor, int32_t n, float momentum, float lo, float hi) {                          \
    updateRowOf<V, false>(w, change, rates, rate, delta, act, factor, n, momentum, lo, hi, 0.0f);                     \
  }                                                                                                                   \
  ATTR void updateRowDecay##SUFFIX(float* w, float* change, const float* rates, float rate, float delta,              \
                                   const float* act, float factor, int32_t n, float momentum, float lo, float hi,     \
                                   float decay) {                                                                     \
    updateRowOf<V, true>(w, change, rates, rate, delta, act, factor, n, momentum, lo, hi, decay);                     \
  }                                                                                                                   \
  ATTR void sumBiases##SUFFIX(float* sums, const float* rates, const float* d, int32_t stride, const float* factors,  \
                              int32_t patterns, int32_t count) {                                                      \
    sumBiasesVec<VT>(sums, rates, d, stride, factors, patterns, count);                                               \
  }                                                                                                                   \
  /* One function for each form of the sum: inlined into a single one, their tiles would */                           \
  /* all take stack space at once where the compiler keeps them apart (sanitizers, -O1), */                           \
  /* more than the training worker's small stack has. */                                                              \
  CORVALO_SUMS_FORM(SUFFIX, ATTR, V, A, J, RatesFactors, true, true)                                                  \
  CORVALO_SUMS_FORM(SUFFIX, ATTR, V, A, J, Rates, true, false)                                                        \
  CORVALO_SUMS_FORM(SUFFIX, ATTR, V, A, J, Factors, false, true)                                                      \
  CORVALO_SUMS_FORM(SUFFIX, ATTR, V, A, J, Plain, false, false)                                                       \
  ATTR void accumulateRows##SUFFIX(float* const* sums, const float* const* rates, const float* d,                     \
                                   const float* const* act, const float* factors, int32_t patterns, int32_t count,    \
                                   int32_t from, int32_t to) {                                                        \
    auto form = rates ? (factors ? sumsRatesFactors##SUFFIX : sumsRates##SUFFIX)                                      \
                      : (factors ? sumsFactors##SUFFIX : sumsPlain##SUFFIX);                                          \
    form(sums, rates, d, act, factors, patterns, count, from, to);                                                    \
  }                                                                                                                   \
  constexpr Table k##SUFFIX{NAME,                                                                                     \
                            dotRows##SUFFIX,                                                                          \
                            dotRowsBlock##SUFFIX,                                                                     \
                            toLanes##SUFFIX,                                                                          \
                            fromLanes##SUFFIX,                                                                        \
                            activateBlock##SUFFIX,                                                                    \
                            activateBlockAs##SUFFIX,                                                                  \
                            activateRow##SUFFIX,                                                                      \
                            activateRowAs##SUFFIX,                                                                    \
                            outputDeltas##SUFFIX,                                                                     \
                            hiddenDeltas##SUFFIX,                                                                     \
                            hiddenDeltasAs##SUFFIX,                                                                   \
                            backSums##SUFFIX,                                                                         \
                            updateRow##SUFFIX,                                                                        \
                            updateRowDecay##SUFFIX,                                                                   \
                            sumBiases##SUFFIX,                                                                        \
                            accumulateRows##SUFFIX};

// SSE2 belongs to every x86-64 processor, so its target is left empty. The AVX-512 variant keeps
// 8-lane vectors as VT, because the kernels that turn squares over need a transpose and there is
// one for V4 and one for V8 only. A wider VT would need its own transpose first.
CORVALO_VARIANT(Sse2, "sse2", , V4, V4, 1, 2, 4)
CORVALO_VARIANT(Avx2, "avx2", __attribute__((target("avx2"))), V8, V8, 2, 2, 4)
CORVALO_VARIANT(Avx512, "avx512", __attribute__((target("avx512f"))), V16, V8, 6, 2, 8)

#undef CORVALO_VARIANT
#undef CORVALO_SUMS_FORM

bool supports(const Table* t) {
  // Fills in the processor data that __builtin_cpu_supports reads. GCC requires this call when the
  // check may run before the static constructors have; repeating it does no harm.
  __builtin_cpu_init();
  // Tables are recognised by address. The plain and SSE2 tables fall through to true, and so would
  // a new variant without a test of its own, even on a processor that lacks its instructions.
  if (t == &kAvx2) return __builtin_cpu_supports("avx2");
  if (t == &kAvx512) return __builtin_cpu_supports("avx512f");
  return true;
}

#endif

// Every variant, slowest first, and whether this processor runs it.
const Table* const kVariants[] = {
    &kPlain,
#if defined(__x86_64__)
    &kSse2,
    &kAvx2,
    &kAvx512,
#endif
};

// Without x86-64 the list holds just the plain table, which needs no processor check.
bool runs(const Table* t) {
#if defined(__x86_64__)
  return supports(t);
#else
  return t != nullptr;
#endif
}

// The fastest variant, or the one named by CORVALO_KERNELS when this processor runs it.
const Table& choose() {
  const char* forced = std::getenv("CORVALO_KERNELS");
  const Table* best = &kPlain;
  // The list runs from slowest to fastest, so the last table that runs is the one kept. On a
  // processor with AVX2 but not AVX-512 the search passes plain and SSE2 and ends with AVX2. A new
  // variant has to be listed at its place by speed.
  for (const Table* t : kVariants) {
    if (!runs(t)) continue;
    // This comes after the check that the processor runs the table, so asking for one it cannot
    // run, or for a name that matches none, falls back to the fastest. The name must match
    // exactly, including case.
    if (forced && std::strcmp(t->name, forced) == 0) return *t;
    best = t;
  }
  return *best;
}

}  // namespace

// Keeps the order of kVariants, slowest first. The plain table runs everywhere, so the result is
// not empty.
std::vector<const Table*> availableTables() {
  std::vector<const Table*> all;
  for (const Table* t : kVariants)
    if (runs(t)) all.push_back(t);
  return all;
}

// The choice is made at the first call and kept for the rest of the run; C++ makes the
// initialisation of a local static happen once even when several threads arrive together. Changing
// CORVALO_KERNELS after that has no effect.
const Table& table() {
  static const Table& chosen = choose();
  return chosen;
}

}  // namespace corvalo::kernels
