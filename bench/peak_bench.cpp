// The single-core peak of separate multiplies and adds (no fused multiply-add), the
// yardstick for the engine's kernels: independent chains of vector multiplies and of
// vector adds, enough of them to cover each instruction's latency on two pipes of each
// kind, on 16, 8 and 4 floats a vector. Written in assembly so that the compiler can
// neither merge the chains nor keep them in memory. Counter: GFLOP/s (a lane's multiply
// or add is one flop). The chains start at 0 and multiply by 1 and add 0, so no
// denormal or overflow slows them.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int64_t kSteps = 4096;
const float kOne = 1.0f;

// 12 multiply chains (zmm0-11, by zmm24) and 12 add chains (zmm12-23, of zmm25).
__attribute__((target("avx512f"))) void steps16(int64_t n) {
  __asm__ volatile(
      ".irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,25\n"
      "vpxord %%zmm\\r, %%zmm\\r, %%zmm\\r\n"
      ".endr\n"
      "vbroadcastss %[one], %%zmm24\n"
      "1:\n"
      ".irp r,0,1,2,3,4,5,6,7,8,9,10,11\n"
      "vmulps %%zmm24, %%zmm\\r, %%zmm\\r\n"
      ".endr\n"
      ".irp r,12,13,14,15,16,17,18,19,20,21,22,23\n"
      "vaddps %%zmm25, %%zmm\\r, %%zmm\\r\n"
      ".endr\n"
      "dec %[n]\n"
      "jnz 1b\n"
      "vzeroupper\n"
      : [n] "+r"(n)
      : [one] "m"(kOne)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
        "xmm25", "cc");
}

// 6 multiply chains (ymm0-5, by ymm12) and 6 add chains (ymm6-11, of ymm13).
__attribute__((target("avx2"))) void steps8(int64_t n) {
  __asm__ volatile(
      ".irp r,0,1,2,3,4,5,6,7,8,9,10,11,13\n"
      "vxorps %%ymm\\r, %%ymm\\r, %%ymm\\r\n"
      ".endr\n"
      "vbroadcastss %[one], %%ymm12\n"
      "1:\n"
      ".irp r,0,1,2,3,4,5\n"
      "vmulps %%ymm12, %%ymm\\r, %%ymm\\r\n"
      ".endr\n"
      ".irp r,6,7,8,9,10,11\n"
      "vaddps %%ymm13, %%ymm\\r, %%ymm\\r\n"
      ".endr\n"
      "dec %[n]\n"
      "jnz 1b\n"
      "vzeroupper\n"
      : [n] "+r"(n)
      : [one] "m"(kOne)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "cc");
}

// The same on SSE2 registers.
void steps4(int64_t n) {
  __asm__ volatile(
      ".irp r,0,1,2,3,4,5,6,7,8,9,10,11,13\n"
      "xorps %%xmm\\r, %%xmm\\r\n"
      ".endr\n"
      "movss %[one], %%xmm12\n"
      "shufps $0, %%xmm12, %%xmm12\n"
      "1:\n"
      ".irp r,0,1,2,3,4,5\n"
      "mulps %%xmm12, %%xmm\\r\n"
      ".endr\n"
      ".irp r,6,7,8,9,10,11\n"
      "addps %%xmm13, %%xmm\\r\n"
      ".endr\n"
      "dec %[n]\n"
      "jnz 1b\n"
      : [n] "+r"(n)
      : [one] "m"(kOne)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
        "xmm13", "cc");
}

// flops a step: chains of each kind x 2 kinds x lanes.
void peak(benchmark::State& state, void (*steps)(int64_t), int32_t flopsPerStep) {
  for (auto _ : state) steps(kSteps);
  const double flops = static_cast<double>(state.iterations()) * kSteps * flopsPerStep;
  state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) benchmark::RegisterBenchmark("Peak/MulAdd/avx512", peak, steps16, 12 * 2 * 16);
  if (__builtin_cpu_supports("avx2")) benchmark::RegisterBenchmark("Peak/MulAdd/avx2", peak, steps8, 6 * 2 * 8);
  benchmark::RegisterBenchmark("Peak/MulAdd/sse2", peak, steps4, 6 * 2 * 4);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
