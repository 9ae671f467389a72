// The engine's two big kernels on W4's shapes (1000 inputs, 1000 neurons), against the
// peak of peak_bench: dotRowsBlock (the forward pass of one block of 32 patterns over all
// the neurons) and accumulateRows (the gradient sums of a chunk of 512 patterns, unit by
// unit as the epoch runs them: 16 neurons x a span of 256 inputs, span-major), the
// latter on input rows as a data set holds them (one heap block each) and on the
// epoch's 64-byte aligned copies. Counter: GFLOP/s (a multiply and an add per weight
// and pattern).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/engine/kernels.h"

namespace {

namespace kernels = corvalo::kernels;

constexpr int32_t kInputs = 1000, kNeurons = 1000, kPatterns = 512, kGroup = 16, kSpan = 256;

float value(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
}

struct AlignedFree {
  void operator()(float* p) const { ::operator delete[](p, std::align_val_t{64}); }
};
using Aligned = std::unique_ptr<float[], AlignedFree>;
Aligned aligned(size_t n) { return Aligned(static_cast<float*>(::operator new[](n * sizeof(float), std::align_val_t{64}))); }

void forward(benchmark::State& state) {
  const kernels::Table& kt = kernels::table();
  uint32_t seed = 1;
  std::vector<std::vector<float>> w(kNeurons, std::vector<float>(kInputs));
  std::vector<const float*> rows;
  for (auto& r : w) {
    for (float& x : r) x = value(seed);
    rows.push_back(r.data());
  }
  Aligned act = aligned(size_t{kInputs} * kernels::kBlock), out = aligned(size_t{kNeurons} * kernels::kBlock);
  for (size_t k = 0; k < size_t{kInputs} * kernels::kBlock; ++k) act[k] = value(seed);
  for (auto _ : state) {
    kt.dotRowsBlock(act.get(), kInputs, rows.data(), kNeurons, out.get());
    benchmark::DoNotOptimize(out[0]);
  }
  const double flops = 2.0 * kInputs * kNeurons * kernels::kBlock * static_cast<double>(state.iterations());
  state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsRate);
  state.SetLabel(kt.name);
}

void sums(benchmark::State& state, bool copies) {
  const kernels::Table& kt = kernels::table();
  uint32_t seed = 2;
  std::vector<std::vector<float>> inputs(kPatterns, std::vector<float>(kInputs));
  for (auto& r : inputs)
    for (float& x : r) x = value(seed);
  constexpr int32_t stride = (kInputs + 15) / 16 * 16;
  Aligned copy = aligned(size_t{kPatterns} * stride);
  std::vector<const float*> act;
  for (int32_t p = 0; p < kPatterns; ++p) {
    std::copy(inputs[p].begin(), inputs[p].end(), copy.get() + size_t(p) * stride);
    act.push_back(copies ? copy.get() + size_t(p) * stride : inputs[p].data());
  }
  std::vector<std::vector<float>> s(kNeurons, std::vector<float>(kInputs));
  std::vector<float*> sumRows;
  for (auto& r : s) sumRows.push_back(r.data());
  std::vector<float> d(size_t{kNeurons} * kPatterns);
  for (float& x : d) x = value(seed) * 1e-3f;
  for (auto _ : state) {
    for (int32_t k = 0; k < kInputs; k += kSpan)
      for (int32_t j = 0; j < kNeurons; j += kGroup) {
        const int32_t to = k + kSpan < kInputs ? k + kSpan : kInputs;
        const int32_t n = j + kGroup < kNeurons ? kGroup : kNeurons - j;
        kt.accumulateRows(sumRows.data() + j, nullptr, d.data() + size_t(j) * kPatterns, act.data(), nullptr, kPatterns,
                          n, k, to);
      }
    benchmark::DoNotOptimize(s[0][0]);
  }
  const double flops = 2.0 * kInputs * kNeurons * kPatterns * static_cast<double>(state.iterations());
  state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsRate);
  state.SetLabel(kt.name);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Kernel/dotRowsBlock/1000x1000", forward)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Kernel/accumulateRows/1000x1000x512/rows", sums, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Kernel/accumulateRows/1000x1000x512/copies", sums, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
