// Allocation behaviour: nothing is allocated during an epoch, and construction that
// runs out of memory at any of its allocations leaves a destroyable object.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/engine/pool.h"
#include "core/engine/random.h"
#include "fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> failAt{-1};                       // allocation number that fails, and every later one
std::atomic<unsigned long long> bytesRequested{0};  // while counting

void* allocate(std::size_t size, std::size_t align) {
  if (counting.load()) {
    const long n = allocations.fetch_add(1);
    bytesRequested.fetch_add(size);
    const long f = failAt.load();
    if (f >= 0 && n >= f) return nullptr;
  }
  if (size == 0) size = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* allocateOrThrow(std::size_t size, std::size_t align) {
  void* p = allocate(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// The replaced forms pair malloc with free by construction; GCC's pairing check only
// sees the new-expression and the free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t s) { return allocateOrThrow(s, 0); }
void* operator new[](std::size_t s) { return allocateOrThrow(s, 0); }
void* operator new(std::size_t s, const std::nothrow_t&) noexcept { return allocate(s, 0); }
void* operator new[](std::size_t s, const std::nothrow_t&) noexcept { return allocate(s, 0); }
void* operator new(std::size_t s, std::align_val_t a) { return allocateOrThrow(s, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t s, std::align_val_t a) { return allocateOrThrow(s, static_cast<std::size_t>(a)); }
void* operator new(std::size_t s, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(s, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t s, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(s, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace corvalo::test {
namespace {

TEST(Allocation, NoneDuringEpochsEvaluationOrMethodChanges) {
  Random draws;
  SettingsGuard guard;
  settings.prevSat = 1;
  settings.saturation = 30;
  settings.patternClip = 0.5f;
  settings.errorMargin = 0.4f;
  for (int32_t threads : {1, 3})
    for (TrainingMethod m : {TrainingMethod::Pattern, TrainingMethod::Shuffle, TrainingMethod::Batch,
                             TrainingMethod::Dbd, TrainingMethod::Rprop, TrainingMethod::QuickProp}) {
      SCOPED_TRACE(::testing::Message() << methodToken(m) << " threads " << threads);
      auto net = makeNet({7, 19, 5, 3}, 3);
      net->setRates(0.3f);
      // The threads and their scratch are obtained once, before the run.
      WorkerPool pool(threads);
      ASSERT_TRUE(net->setPool(&pool, 0));
      Patterns pats(7, 3, 45, 2);
      std::vector<float> out(3);
      uint32_t correct;
      float maximum;
      allocations = 0;
      counting = true;
      net->setMethod(m);
      for (int e = 0; e < 3; ++e) net->trainEpoch(pats.inputs.data(), pats.targets.data(), 45, correct, maximum, draws);
      net->evaluateSet(pats.inputs.data(), pats.targets.data(), 45);
      net->computeOutputs(pats.inputs[0], out.data());
      net->randomizeWeights(draws);
      net->perturbWeights(10, draws);
      counting = false;
      EXPECT_EQ(allocations.load(), 0);
    }
}

TEST(Allocation, ConstructionFailingAtAnyAllocation) {
  Random draws;
  const int32_t sizes[4] = {3, 4, 2, 2};
  allocations = 0;
  counting = true;
  delete new (std::nothrow) NeuralNet(4, sizes, -1, 1, settings, draws);
  counting = false;
  const long total = allocations.load();
  ASSERT_GT(total, 20);
  for (long f = 0; f <= total; ++f) {
    allocations = 0;
    failAt = f;
    counting = true;
    auto* net = new (std::nothrow) NeuralNet(4, sizes, -1, 1, settings, draws);
    counting = false;
    failAt = -1;
    if (!net) {
      EXPECT_EQ(f, 0);  // the object itself could not be obtained
      continue;
    }
    EXPECT_EQ(net->isConstructed(), f == total) << "failing allocation " << f;
    delete net;
  }
}

// A pool whose scratch cannot be had at some allocation leaves the network on one thread,
// training as before.
TEST(Allocation, ThreadScratchFailingAtAnyAllocation) {
  Random draws;
  SettingsGuard guard;
  WorkerPool pool(3);
  Patterns pats(7, 3, 45, 2);
  uint32_t correct;
  float maximum;
  auto probe = makeNet({7, 19, 5, 3}, 3);
  allocations = 0;
  counting = true;
  ASSERT_TRUE(probe->setPool(&pool, 0));
  counting = false;
  const long total = allocations.load();
  ASSERT_GT(total, 2);
  for (long f = 0; f < total; ++f) {
    auto net = makeNet({7, 19, 5, 3}, 3);
    net->setRates(0.3f);
    net->setMethod(TrainingMethod::Batch);
    auto alone = makeNet({7, 19, 5, 3}, 3);
    alone->setRates(0.3f);
    alone->setMethod(TrainingMethod::Batch);
    allocations = 0;
    failAt = f;
    counting = true;
    const bool attached = net->setPool(&pool, 0);
    counting = false;
    failAt = -1;
    EXPECT_FALSE(attached) << "failing allocation " << f;
    const float a = net->trainEpoch(pats.inputs.data(), pats.targets.data(), 45, correct, maximum, draws);
    const float b = alone->trainEpoch(pats.inputs.data(), pats.targets.data(), 45, correct, maximum, draws);
    EXPECT_TRUE(sameBits(a, b)) << "failing allocation " << f;
  }
}

// The bytes a network is refused by must cover every array the constructor obtains,
// with 32 bytes of bookkeeping per block, without counting far beyond them (the rows
// aligned for the kernels count about 100 bytes more, what the allocator loses cutting
// them out). Rows of 64-32-16 are whole multiples of 32 bytes: no rounding hides an
// array left out.
TEST(Allocation, BytesNeededCoverWhatConstructionObtains) {
  Random draws;
  const std::vector<std::vector<int32_t>> topologies = {{1, 1},       {2, 5, 1},     {64, 32, 16},
                                                        {1, 3000, 1}, {300, 1, 300}, {3, 4, 5, 6, 7, 8, 2}};
  for (const auto& sizes : topologies) {
    const int32_t L = static_cast<int32_t>(sizes.size());
    SCOPED_TRACE(::testing::PrintToString(sizes));
    allocations = 0;
    bytesRequested = 0;
    counting = true;
    auto net = std::make_unique<NeuralNet>(L, sizes.data(), -1, 1, settings, draws);
    counting = false;
    ASSERT_TRUE(net->isConstructed());
    const unsigned long long requested = bytesRequested.load() - sizeof(NeuralNet);
    const long blocks = allocations.load() - 1;
    const uint64_t needed = NeuralNet::bytesNeeded(L, sizes.data());
    EXPECT_GE(needed, requested + 32ull * static_cast<unsigned long long>(blocks));
    EXPECT_LE(needed, requested + 192ull * static_cast<unsigned long long>(blocks));
  }
}

// What the allocator really takes (the growth of its heap and of its mapped blocks)
// stays within those bytes: a 64-20000-10 network took 13 % more than they counted, so
// that one which passed the check could still run out of memory while being built.
TEST(Allocation, BytesNeededCoverWhatTheAllocatorTakes) {
  Random draws;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
  const std::vector<std::vector<int32_t>> topologies = {{300, 300, 300}, {1, 40000, 1}, {64, 20000, 10}};
  std::vector<std::unique_ptr<NeuralNet>> kept;  // alive, so that no network reuses another's heap
  for (const auto& sizes : topologies) {
    const int32_t L = static_cast<int32_t>(sizes.size());
    SCOPED_TRACE(::testing::PrintToString(sizes));
    const struct mallinfo2 before = mallinfo2();
    kept.push_back(std::make_unique<NeuralNet>(L, sizes.data(), -1, 1, settings, draws));
    const struct mallinfo2 after = mallinfo2();
    ASSERT_TRUE(kept.back()->isConstructed());
    const uint64_t taken = (after.arena + after.hblkhd) - (before.arena + before.hblkhd);
    // The heap grows with a margin of 128 KiB at its top (M_TOP_PAD), not yet used.
    EXPECT_LE(taken, NeuralNet::bytesNeeded(L, sizes.data()) + (128 << 10));
    EXPECT_GT(taken, NeuralNet::bytesNeeded(L, sizes.data()) / 2);  // a measurement, not a freed heap reused
  }
}

}  // namespace
}  // namespace corvalo::test
