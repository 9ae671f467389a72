// Every kernel variant gives the bits of the plain loops, on sizes around every vector
// width and block boundary, for random values, zeros of both signs and non-finite values.
#include "engine/kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/random.h"
#include "fixture.h"

namespace corvalo::test {
namespace {

// The pointers lead into this object's own row buffers. A copy gets new buffers but the old
// pointers, which still lead into the source, so code that copies a Rows must collect its pointers
// again from `data`.
struct Rows {
  std::vector<std::vector<float>> data;
  std::vector<const float*> ptrs;
  Rows(int count, int n) : data(count, std::vector<float>(n)) {
    for (auto& r : data) {
      for (float& v : r) v = unitDraw(randomDraw()) * 4.0f;
      ptrs.push_back(r.data());
    }
  }
};

std::vector<float> values(size_t n) {
  std::vector<float> v(n);
  for (float& x : v) x = unitDraw(randomDraw());
  return v;
}

// Compares bytes, not values: 0.0f and -0.0f count as different, and a NaN equals a NaN of the
// same bits. With == on the floats both would come out the other way round.
bool sameVector(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const int kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 67};

// Calls check(variant, plain) for every variant this processor runs.
template <typename F>
void forEachVariant(F check) {
  // The front table serves as the plain reference. The loop does not skip it, so it is also
  // compared with itself.
  const auto all = kernels::availableTables();
  for (const kernels::Table* variant : all) {
    SCOPED_TRACE(variant->name);
    check(*variant, *all.front());
  }
}

TEST(Kernels, ForwardSums) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    // Seeding inside the callback restarts the draws for each variant, so all of them meet the
    // same inputs, whichever tests ran before.
    seedRandom(5);
    for (int n : kSizes)
      for (int count : kSizes) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " count " << count);
        Rows rows(count, n);
        // Sized for the block call, n activations for each of kBlock patterns. The single-pattern
        // call below gets the same pointer and fills just one sum per row.
        std::vector<float> act = values(static_cast<size_t>(n) * kernels::kBlock);
        act[0] = -0.0f;
        if (n > 3) act[3] = std::numeric_limits<float>::infinity();
        std::vector<float> a(count), b(count);
        fast.dotRows(act.data(), n, rows.ptrs.data(), count, a.data());
        plain.dotRows(act.data(), n, rows.ptrs.data(), count, b.data());
        EXPECT_TRUE(sameVector(a, b));
        std::vector<float> ab(static_cast<size_t>(count) * kernels::kBlock), bb(ab.size());
        fast.dotRowsBlock(act.data(), n, rows.ptrs.data(), count, ab.data());
        plain.dotRowsBlock(act.data(), n, rows.ptrs.data(), count, bb.data());
        EXPECT_TRUE(sameVector(ab, bb));
      }
  });
}

TEST(Kernels, BackwardSums) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    seedRandom(6);
    for (int n : kSizes)
      for (int count : kSizes)
        for (int patterns : {1, 3, 4, 7, kernels::kBlock}) {
          SCOPED_TRACE(::testing::Message() << "n " << n << " count " << count << " patterns " << patterns);
          Rows rows(count, n);
          std::vector<float> d = values(static_cast<size_t>(count) * patterns);
          // The whole row, and a part of it from an odd neuron on, as a thread computes it.
          for (int from : {0, n / 3}) {
            // Both buffers start at -1, so entries before `from` that neither side writes stay
            // equal, and a variant that strays below its range shows up as a difference. With n =
            // 17 the second pass starts at neuron 5; below n = 3 it repeats the whole row.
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
    seedRandom(7);
    for (int n : kSizes)
      for (bool perWeightRates : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " per-weight rates " << perWeightRates);
        std::vector<float> w = values(n), c = values(n), rates = values(n), act = values(n);
        w[0] = -0.0f;
        c[0] = 0.0f;
        // A comparison with NaN is false, so what a clamp makes of this weight depends on the
        // order of its operands; a variant that orders them differently from the plain loop fails
        // here.
        if (n > 1) w[1] = std::numeric_limits<float>::quiet_NaN();
        if (n > 2) w[2] = 3.0f;  // bound by hi
        // The update changes weights and `c` in place, so the plain run needs copies taken before
        // the fast one.
        std::vector<float> w2 = w, c2 = c;
        const float* r = perWeightRates ? rates.data() : nullptr;
        fast.updateRow(w.data(), c.data(), r, 0.7f, -0.3f, act.data(), 0.5f, n, 0.25f, -1.0f, 1.5f);
        plain.updateRow(w2.data(), c2.data(), r, 0.7f, -0.3f, act.data(), 0.5f, n, 0.25f, -1.0f, 1.5f);
        EXPECT_TRUE(sameVector(w, w2));
        EXPECT_TRUE(sameVector(c, c2));
      }
  });
}

TEST(Kernels, AccumulatedSumsOfRows) {
  forEachVariant([](const kernels::Table& fast, const kernels::Table& plain) {
    seedRandom(8);
    for (int n : kSizes)
      for (int count : {1, 3, 4, 9})
        for (bool perWeightRates : {false, true})
          for (bool withFactors : {false, true})
            for (int patterns : {1, 5, kernels::kBlock + 3}) {
              SCOPED_TRACE(::testing::Message() << "n " << n << " count " << count << " per-weight rates "
                                                << perWeightRates << " factors " << withFactors << " patterns "
                                                << patterns);
              // The largest pattern count, kBlock + 3, goes past one full block and leaves a
              // remainder of three.
              Rows rates(count, n);
              std::vector<std::vector<float>> acts;
              std::vector<const float*> actPtrs;
              for (int q = 0; q < patterns; ++q) acts.push_back(values(n));
              for (auto& v : acts) actPtrs.push_back(v.data());
              acts[0][0] = -0.0f;
              // The infinity sits in the last pattern, so with kBlock + 3 patterns it falls in the
              // remainder after the full block.
              if (n > 2) acts[patterns - 1][2] = std::numeric_limits<float>::infinity();
              std::vector<float> d = values(static_cast<size_t>(count) * patterns), f = values(patterns);
              Rows s(count, n), s2 = s;
              // The pointers are collected from `data` because those copied into s2 still lead
              // into s; using them would make both kernels write to the same rows.
              std::vector<float*> sp, sp2;
              for (auto& r : s.data) sp.push_back(r.data());
              for (auto& r : s2.data) sp2.push_back(r.data());
              const float* const* r = perWeightRates ? rates.ptrs.data() : nullptr;
              const float* fp = withFactors ? f.data() : nullptr;
              // All the weights, and a span of them from an odd one on.
              for (int from : {0, n / 3}) {
                // The second pass goes on from the first one's sums without a reset: with n = 9,
                // weights 3 to 8 are handled twice on both sides, and the comparison after the
                // loop covers both passes.
                fast.accumulateRows(sp.data(), r, d.data(), actPtrs.data(), fp, patterns, count, from, n);
                plain.accumulateRows(sp2.data(), r, d.data(), actPtrs.data(), fp, patterns, count, from, n);
              }
              for (int j = 0; j < count; ++j) EXPECT_TRUE(sameVector(s.data[j], s2.data[j])) << "neuron " << j;
            }
  });
}

TEST(Kernels, TheFastestVariantOrTheNamedOneIsChosen) {
  const auto all = kernels::availableTables();
  // With one table alone, the comparisons above would only set the plain loops against themselves.
  ASSERT_GE(all.size(), 2u);
  // A name this processor does not run falls back to the fastest variant.
  const char* forced = std::getenv("CORVALO_KERNELS");
  // This relies on the list ending with the fastest variant, just as the other tests rely on it
  // starting with the plain one.
  const char* expected = all.back()->name;
  for (const kernels::Table* t : all)
    if (forced && std::strcmp(t->name, forced) == 0) expected = forced;
  EXPECT_STREQ(kernels::table().name, expected);
}

}  // namespace
}  // namespace corvalo::test
