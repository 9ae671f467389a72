// Every kernel variant gives the bits of the plain loops, on sizes around every vector
// width and block boundary, for random values, zeros of both signs and non-finite values.
#include "core/engine/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/engine/random.h"
#include "fixture.h"

namespace corvalo::test {
namespace {

// The test data's generator, seeded by each test.
Random draws;

// `ptrs` points into the vectors of `data`. A copy of a Rows keeps pointers into the original, so
// whoever writes to a copy has to collect its pointers anew.
struct Rows {
  std::vector<std::vector<float>> data;
  std::vector<const float*> ptrs;
  Rows(int count, int n) : data(count, std::vector<float>(n)) {
    for (auto& r : data) {
      for (float& v : r) v = unitDraw(draws.draw()) * 4.0f;
      ptrs.push_back(r.data());
    }
  }
};

// Draws from the shared generator, so the order of the calls in a test decides which numbers each
// array gets.
std::vector<float> values(size_t n) {
  std::vector<float> v(n);
  for (float& x : v) x = unitDraw(draws.draw());
  return v;
}

// Compares bytes, so equal not-a-number values match and zeros of opposite sign do not. The sizes
// are compared first, which keeps memcmp within both arrays.
bool sameVector(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Lengths just below, at and above powers of two exercise whole vectors as well as the leftover
// elements; 67, for example, leaves 3 after steps of 4, 8 or 16.
const int kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 67};

// Calls check(variant, plain) for every variant this processor runs.
template <typename F>
void forEachVariant(F check) {
  // The first table serves as the plain one, so the first round compares it with itself. The trace
  // adds the variant's name to a failure message.
  const auto all = kernels::availableTables();
  for (const kernels::Table* variant : all) {
    SCOPED_TRACE(variant->name);
    check(*variant, *all.front());
  }
}

TEST(Kernels, ForwardSums) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    // Seeding inside the callback gives each variant the same numbers, so a failure does not
    // depend on which variants ran before.
    draws.seed(5);
    for (int n : kSizes)
      for (int count : kSizes) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " count " << count);
        Rows rows(count, n);
        // One array feeds both calls: dotRows gets a single pattern of n activations, dotRowsBlock
        // a block of n * kBlock.
        std::vector<float> act = values(static_cast<size_t>(n) * kernels::kBlock);
        // The negative zero checks that signs of zero survive alike. The infinity turns the sums
        // it enters infinite or not-a-number, and the variants must agree on those bits too.
        act[0] = -0.0f;
        if (n > 3) act[3] = std::numeric_limits<float>::infinity();
        std::vector<float> a(count), b(count);
        fast.dotRows(act.data(), n, rows.ptrs.data(), count, a.data());
        plain.dotRows(act.data(), n, rows.ptrs.data(), count, b.data());
        EXPECT_TRUE(sameVector(a, b));
        // The block form writes kBlock sums for a row where dotRows writes one.
        std::vector<float> ab(static_cast<size_t>(count) * kernels::kBlock), bb(ab.size());
        fast.dotRowsBlock(act.data(), n, rows.ptrs.data(), count, ab.data());
        plain.dotRowsBlock(act.data(), n, rows.ptrs.data(), count, bb.data());
        EXPECT_TRUE(sameVector(ab, bb));
      }
  });
}

TEST(Kernels, RowsToLanesAndBack) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    draws.seed(4);
    for (int n : kSizes)
      for (int patterns : {1, 3, 4, 7, 8, 9, 16, 29, kernels::kBlock}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " patterns " << patterns);
        Rows rows(patterns, n);
        // Lanes and rows start as NaN, so that a value left out or written twice shows.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The lanes have room for kBlock patterns even when fewer are converted, and the
        // comparison covers the unused ones, so a variant may not treat them differently from the
        // plain loops.
        std::vector<float> lanes(static_cast<size_t>(n) * kernels::kBlock, nan), lanes2 = lanes;
        fast.toLanes(rows.ptrs.data(), n, patterns, lanes.data());
        plain.toLanes(rows.ptrs.data(), n, patterns, lanes2.data());
        EXPECT_TRUE(sameVector(lanes, lanes2));
        // The stride leaves three floats after each row. With n = 5 it is 8, so row 1 starts at
        // float 8 and floats 5 to 7 belong to no row; a variant that spills into such a gap where
        // the plain loops do not is caught.
        const int stride = n + 3;
        std::vector<float> out(static_cast<size_t>(stride) * patterns, nan), out2 = out;
        fast.fromLanes(lanes.data(), n, patterns, out.data(), stride);
        plain.fromLanes(lanes.data(), n, patterns, out2.data(), stride);
        EXPECT_TRUE(sameVector(out, out2));
        // Comparing with the source rows also catches an error that both variants share, which the
        // comparisons above would miss.
        for (int p = 0; p < patterns; ++p)
          EXPECT_EQ(0, std::memcmp(out.data() + p * stride, rows.data[p].data(), sizeof(float) * n)) << "row " << p;
      }
  });
}

// Net inputs where a logistic could go wrong: the clamps and their neighbours, zeros of
// both signs, denormals, huge and infinite values, not-a-number of both signs, points
// where 2^k or the rounding of k changes, and a sweep of floats in [-55, 55] by their
// bit patterns.
std::vector<float> hardNetInputs() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> v = {50.0f,
                          -50.0f,
                          std::nextafter(50.0f, 0.0f),
                          std::nextafter(50.0f, inf),
                          std::nextafter(-50.0f, 0.0f),
                          std::nextafter(-50.0f, -inf),
                          0.0f,
                          -0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          1e-40f,
                          -1e-40f,
                          std::numeric_limits<float>::min(),
                          1e30f,
                          -1e30f,
                          inf,
                          -inf,
                          nan,
                          -nan,
                          0.34657359f,
                          -0.34657359f,
                          1.03972077f,
                          -1.03972077f,
                          16.635532f,
                          17.0f,
                          -49.9f,
                          49.9f,
                          1.0f,
                          -1.0f};
  // Steps of 9973 units in the last place from 1e-8 to 55, with both signs.
  for (float x = 1e-8f; x < 55.0f;) {
    v.push_back(x);
    v.push_back(-x);
    // Adding to the bits of a positive float moves it up by that many representable values, so the
    // steps grow with x. A doubling spans 2^23 floats, about 841 steps of 9973, which gives some
    // 27000 values of each sign from 1e-8 to 55. memcpy reads the bits without breaking the
    // aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits += 9973;
    std::memcpy(&x, &bits, sizeof x);
  }
  return v;
}

const kernels::Unit kUnits[] = {kernels::Unit::Logistic, kernels::Unit::Tanh, kernels::Unit::Relu,
                                kernels::Unit::Identity};

TEST(Kernels, ActivationsOfHardValues) {
  const std::vector<float> hard = hardNetInputs();
  // Makes sure the sweep really ran; without it the list would hold only the few dozen values
  // written out by hand.
  ASSERT_GT(hard.size(), 10000u);
  for (kernels::Unit unit : kUnits)
    forEachVariant([&](const kernels::Table& fast, const kernels::Table& plain) {
      SCOPED_TRACE(::testing::Message() << "unit " << static_cast<int>(unit));
      // One pattern's neurons in one row, at every length around the vector width.
      for (int n : {1, 7, 8, 9, 17, static_cast<int>(hard.size())}) {
        SCOPED_TRACE(::testing::Message() << "row of " << n);
        std::vector<float> bias(n, 0.0f);
        // Only every fifth neuron has a bias, so most values reach the unit exactly as listed,
        // while value 0, for example, becomes 50.5.
        for (int j = 0; j < n; j += 5) bias[j] = 0.5f;
        // The kernels get writable net inputs, so each call needs its own copy, and the sums are
        // compared as well as the answers. Answers start at -1 so that an element one variant
        // skips and the other fills shows up.
        std::vector<float> s(hard.begin(), hard.begin() + n), s2 = s, a(n, -1.0f), a2 = a;
        std::vector<float> s3 = s, a3 = a;
        fast.activateRowAs(s.data(), bias.data(), a.data(), n, unit);
        plain.activateRowAs(s2.data(), bias.data(), a2.data(), n, unit);
        EXPECT_TRUE(sameVector(s, s2));
        EXPECT_TRUE(sameVector(a, a2));
        if (unit == kernels::Unit::Logistic) {  // the logistic's own form gives the same bits
          fast.activateRow(s3.data(), bias.data(), a3.data(), n);
          EXPECT_TRUE(sameVector(a, a3));
        }
      }
      // Blocks with every pattern count around the vector width; each neuron's bias moves
      // the hard values (49.5 + 0.5 lands on the clamp itself); unused lanes start as NaN.
      const float biases[] = {0.0f, 0.5f, -0.5f, 1e-45f, -3.0f};
      // Must equal the number of entries in `biases`, as each neuron of the block reads its own.
      const int count = 5;
      for (int patterns : {1, 3, 4, 7, 8, 9, 16, 29, kernels::kBlock}) {
        SCOPED_TRACE(::testing::Message() << "patterns " << patterns);
        // One block uses up patterns * count hard values, so the steps together cover the whole
        // list.
        for (size_t first = 0; first < hard.size(); first += static_cast<size_t>(patterns) * count) {
          std::vector<float> lanes(static_cast<size_t>(count) * kernels::kBlock,
                                   std::numeric_limits<float>::quiet_NaN());
          for (int j = 0; j < count; ++j)
            for (int p = 0; p < patterns; ++p) {
              // Hard values are taken neuron by neuron but stored kBlock apart. With 3 patterns,
              // neuron 2 and pattern 1 take value first + 7 and put it at lane 2 * kBlock + 1.
              // Past the end of the list 49.5 fills in, which neuron 1's bias of 0.5 lifts to 50.
              const size_t at = first + static_cast<size_t>(j * patterns + p);
              lanes[j * kernels::kBlock + p] = at < hard.size() ? hard[at] : 49.5f;
            }
          // The block kernels replace net inputs by answers in place, so the copies have to be
          // made before the first call.
          std::vector<float> lanes2 = lanes, lanes3 = lanes;
          fast.activateBlockAs(lanes.data(), biases, count, patterns, unit);
          plain.activateBlockAs(lanes2.data(), biases, count, patterns, unit);
          if (unit == kernels::Unit::Logistic) {  // the logistic's own form gives the same bits
            fast.activateBlock(lanes3.data(), biases, count, patterns);
            ASSERT_TRUE(sameVector(lanes, lanes3));
          }
          // ASSERT leaves only this callback, so a wrong variant reports one block rather than
          // thousands, and the remaining variants and units still run.
          ASSERT_TRUE(sameVector(lanes, lanes2)) << "from value " << first;
          // The lanes beyond `patterns` went in as NaN and must come out as zero, so later code
          // may read whole blocks. For a full block this loop has nothing to check.
          for (int j = 0; j < count; ++j)
            for (int p = patterns; p < kernels::kBlock; ++p) ASSERT_EQ(lanes[j * kernels::kBlock + p], 0.0f);
        }
      }
    });
}

TEST(Kernels, BackwardSums) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    draws.seed(6);
    for (int n : kSizes)
      for (int count : kSizes)
        for (int patterns : {1, 3, 4, 7, kernels::kBlock}) {
          SCOPED_TRACE(::testing::Message() << "n " << n << " count " << count << " patterns " << patterns);
          Rows rows(count, n);
          // Holds one delta for each pair of pattern and neuron; `rows` holds the weights that
          // carry them back to the n neurons below.
          std::vector<float> d = values(static_cast<size_t>(count) * patterns);
          // The whole row, and a part of it from an odd neuron on, as a thread computes it.
          for (int from : {0, n / 3}) {
            // Results start at -1, so writes before `from` show when the plain loops make none
            // there. With n = 7 the second round starts at neuron 2; for n below 3 it starts at 0
            // again and repeats the first.
            std::vector<float> a(static_cast<size_t>(n) * patterns, -1.0f), b(a.size(), -1.0f);
            fast.backSums(d.data(), patterns, rows.ptrs.data(), count, n, from, n, a.data());
            plain.backSums(d.data(), patterns, rows.ptrs.data(), count, n, from, n, b.data());
            EXPECT_TRUE(sameVector(a, b)) << "from " << from;
          }
        }
  });
}

TEST(Kernels, PatternUpdateOfARow) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    draws.seed(7);
    for (int n : kSizes)
      for (bool perWeightRates : {false, true})
        for (float decay : {0.0f, 0.03f}) {
          SCOPED_TRACE(::testing::Message()
                       << "n " << n << " per-weight rates " << perWeightRates << " decay " << decay);
          std::vector<float> w = values(n), c = values(n), rates = values(n), act = values(n);
          // The special values sit at the front: a negative zero with a zero change, a
          // not-a-number, and 3.0, above the upper bound of 1.5. Comparisons with not-a-number are
          // false, so what bounding makes of it depends on how the comparison is written, and the
          // variants must agree.
          w[0] = -0.0f;
          c[0] = 0.0f;
          if (n > 1) w[1] = std::numeric_limits<float>::quiet_NaN();
          if (n > 2) w[2] = 3.0f;  // bound by hi
          std::vector<float> w2 = w, c2 = c;
          // A null pointer selects the form without per-weight rates.
          const float* r = perWeightRates ? rates.data() : nullptr;
          // Decay has a kernel of its own, so a decay of zero goes through updateRow and only 0.03
          // reaches updateRowDecay.
          if (decay == 0.0f) {
            fast.updateRow(w.data(), c.data(), r, 0.7f, -0.3f, act.data(), 0.5f, n, 0.25f, -1.0f, 1.5f);
            plain.updateRow(w2.data(), c2.data(), r, 0.7f, -0.3f, act.data(), 0.5f, n, 0.25f, -1.0f, 1.5f);
          } else {
            fast.updateRowDecay(w.data(), c.data(), r, 0.7f, -0.3f, act.data(), 0.5f, n, 0.25f, -1.0f, 1.5f, decay);
            plain.updateRowDecay(w2.data(), c2.data(), r, 0.7f, -0.3f, act.data(), 0.5f, n, 0.25f, -1.0f, 1.5f, decay);
          }
          EXPECT_TRUE(sameVector(w, w2));
          EXPECT_TRUE(sameVector(c, c2));
        }
  });
}

TEST(Kernels, Deltas) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    draws.seed(3);
    for (int n : kSizes) {
      SCOPED_TRACE(::testing::Message() << "n " << n);
      // `t` plays two parts: the targets for outputDeltas and the sums passed back for the hidden
      // deltas. Its infinity therefore tests both.
      std::vector<float> a = values(n), t = values(n);
      a[0] = -0.0f;
      if (n > 1) t[1] = std::numeric_limits<float>::infinity();
      std::vector<float> d(n, -1.0f), d2 = d;
      fast.outputDeltas(a.data(), t.data(), d.data(), n);
      plain.outputDeltas(a.data(), t.data(), d2.data(), n);
      EXPECT_TRUE(sameVector(d, d2));
      // Overwrites the output deltas in `d`, which were compared just before; the logistic check
      // below relies on `d` holding hidden deltas by then.
      fast.hiddenDeltas(a.data(), t.data(), d.data(), n);
      plain.hiddenDeltas(a.data(), t.data(), d2.data(), n);
      EXPECT_TRUE(sameVector(d, d2));
      for (kernels::Unit unit : {kernels::Unit::Logistic, kernels::Unit::Tanh, kernels::Unit::Relu}) {
        std::vector<float> e(n, -1.0f), e2 = e;
        fast.hiddenDeltasAs(a.data(), t.data(), e.data(), n, unit);
        plain.hiddenDeltasAs(a.data(), t.data(), e2.data(), n, unit);
        EXPECT_TRUE(sameVector(e, e2)) << "unit " << static_cast<int>(unit);
        if (unit == kernels::Unit::Logistic) {
          // The general form asked for the logistic must give the bits of hiddenDeltas, still held
          // in `d`.
          EXPECT_TRUE(sameVector(e, d));
        }
      }
    }
  });
}

TEST(Kernels, BiasSums) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    draws.seed(9);
    for (int count : kSizes)
      for (int patterns : {1, 5, kernels::kBlock + 3})
        for (bool withFactors : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << "count " << count << " patterns " << patterns << " factors " << withFactors);
          // Each pattern's deltas lie `stride` apart, of which the first `count` are summed. With
          // count 5 the stride is 8, so pattern 1 starts at d[8]; stepping by count instead would
          // read the wrong neurons.
          const int stride = count + 3;  // the deltas of a part of a layer's neurons
          std::vector<float> d = values(static_cast<size_t>(stride) * patterns), f = values(patterns);
          // The sums start from random numbers, not zeros, so a variant that loses the starting
          // values differs from one that keeps them.
          std::vector<float> rates = values(count), s = values(count), s2 = s;
          d[0] = std::numeric_limits<float>::infinity();
          // A null pointer stands for patterns without factors, a separate path in the kernels'
          // interface.
          const float* fp = withFactors ? f.data() : nullptr;
          fast.sumBiases(s.data(), rates.data(), d.data(), stride, fp, patterns, count);
          plain.sumBiases(s2.data(), rates.data(), d.data(), stride, fp, patterns, count);
          EXPECT_TRUE(sameVector(s, s2));
        }
  });
}

TEST(Kernels, AccumulatedSumsOfRows) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    draws.seed(8);
    for (int n : kSizes)
      for (int count : {1, 3, 4, 9, 13})
        for (bool perWeightRates : {false, true})
          for (bool withFactors : {false, true})
            for (int patterns : {1, 5, kernels::kBlock + 3}) {
              SCOPED_TRACE(::testing::Message()
                           << "n " << n << " count " << count << " per-weight rates " << perWeightRates << " factors "
                           << withFactors << " patterns " << patterns);
              Rows rates(count, n);
              std::vector<std::vector<float>> acts;
              std::vector<const float*> actPtrs;
              for (int q = 0; q < patterns; ++q) acts.push_back(values(n));
              for (auto& v : acts) actPtrs.push_back(v.data());
              // The infinity goes into the last pattern, which for kBlock + 3 patterns lies in the
              // part after a full block. With one pattern both special values share a vector.
              acts[0][0] = -0.0f;
              if (n > 2) acts[patterns - 1][2] = std::numeric_limits<float>::infinity();
              std::vector<float> d = values(static_cast<size_t>(count) * patterns), f = values(patterns);
              Rows s(count, n), s2 = s;
              // The copied s2.ptrs still point into `s`, so the writable pointers are collected
              // from each object's own data; otherwise both variants would write to the same sums.
              std::vector<float*> sp, sp2;
              for (auto& r : s.data) sp.push_back(r.data());
              for (auto& r : s2.data) sp2.push_back(r.data());
              const float* const* r = perWeightRates ? rates.ptrs.data() : nullptr;
              const float* fp = withFactors ? f.data() : nullptr;
              // All the weights, and a span of them from an odd one on.
              for (int from : {0, n / 3}) {
                // The second round works on the sums the first one left, so an error in either
                // round remains visible in the comparison after the loop.
                fast.accumulateRows(sp.data(), r, d.data(), actPtrs.data(), fp, patterns, count, from, n);
                plain.accumulateRows(sp2.data(), r, d.data(), actPtrs.data(), fp, patterns, count, from, n);
              }
              for (int j = 0; j < count; ++j) EXPECT_TRUE(sameVector(s.data[j], s2.data[j])) << "neuron " << j;
            }
  });
}

TEST(Kernels, TheFastestVariantOrTheNamedOneIsChosen) {
  const auto all = kernels::availableTables();
  // Needs a processor that runs at least one variant besides the plain loops.
  ASSERT_GE(all.size(), 2u);
  // A name this processor does not run falls back to the fastest variant.
  const char* forced = std::getenv("CORVALO_KERNELS");
  // The tables are expected in rising order of speed, so the last is the default. The loop
  // replaces it only when the environment names an available table; the null test comes first
  // because strcmp needs a string.
  const char* expected = all.back()->name;
  for (const kernels::Table* t : all)
    if (forced && std::strcmp(t->name, forced) == 0) expected = forced;
  EXPECT_STREQ(kernels::table().name, expected);
}

}  // namespace
}  // namespace corvalo::test
