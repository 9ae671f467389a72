// One training epoch, and one evaluation pass, on the four workloads:
//   W1 xor 2-2-1 (4 patterns), W2 digits 64-32-10 (1797), W3 synth256 256-512-256-10
//   (4000), W4 wide1000 1000-1000-10 (1000);
// methods PATTERN, BATCH, RPROP, QUICKPROP; with the default settings (saturation
// prevention on at 80 %, pattern clipping 1) and with the peer comparison settings
// (saturation prevention off, clipping 1). Counters: epochs/s and ns per
// pattern-weight, where weights include the biases (as the peer counts them).
// A last benchmark reports the heap bytes per weight of each network. HandLoop/W1_xor
// is the yardstick of W1: the BATCH epoch's operations written out as plain loops over
// fixed-size arrays (forward, deltas, sums, update, the statistics pass), no engine.
// --threads=N (or --threads=all: the cores this process may use) shares every epoch and
// evaluation among N threads as a training run does; 1 without it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/netmath.h"
#include "core/engine/neuralnet.h"
#include "core/engine/pool.h"
#include "core/engine/random.h"

namespace {

using corvalo::NeuralNet;
using corvalo::TrainingMethod;
using corvalo::WorkerPool;

// The settings the benchmarks' networks are built on.
corvalo::TrainingSettings settings;

int32_t threads = 1;

// A training file read with a few lines of our own: "[INPUTS] n", "[OUTPUTS] m", then
// the numbers, n inputs and m targets per pattern.
struct DataSet {
  int32_t inputs = 0, outputs = 0;
  std::vector<std::vector<float>> in, out;
  std::vector<float*> inputList, targetList;
};

const DataSet& load(const std::string& name) {
  static std::map<std::string, std::unique_ptr<DataSet>> cache;
  auto& slot = cache[name];
  if (slot) return *slot;
  slot = std::make_unique<DataSet>();
  DataSet& d = *slot;
  const std::string path = std::string(CORVALO_DATA_DIR) + "/" + name;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(2);
  }
  std::string text;
  char buf[1 << 16];
  for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
  std::fclose(f);
  const char* p = text.c_str();
  char* end = nullptr;
  auto header = [&](const char* key) {
    p = std::strstr(p, key);
    if (!p) std::exit(2);
    p += std::strlen(key);
    const long v = std::strtol(p, &end, 10);
    p = end;
    return static_cast<int32_t>(v);
  };
  d.inputs = header("[INPUTS]");
  d.outputs = header("[OUTPUTS]");
  for (;;) {
    std::vector<float> x(d.inputs), t(d.outputs);
    bool complete = true;
    for (int32_t k = 0; complete && k < d.inputs + d.outputs; ++k) {
      const float v = std::strtof(p, &end);
      if (end == p) complete = false;
      p = end;
      (k < d.inputs ? x[k] : t[k - d.inputs]) = v;
    }
    if (!complete) break;
    d.in.push_back(std::move(x));
    d.out.push_back(std::move(t));
  }
  for (auto& v : d.in) d.inputList.push_back(v.data());
  for (auto& v : d.out) d.targetList.push_back(v.data());
  return d;
}

struct Workload {
  const char* name;
  const char* file;
  std::vector<int32_t> sizes;
};

const Workload kWorkloads[] = {
    {"W1_xor", "xor.trn", {2, 2, 1}},
    {"W2_digits", "digits.trn", {64, 32, 10}},
    {"W3_synth256", "synth256.trn", {256, 512, 256, 10}},
    {"W4_wide1000", "wide1000.trn", {1000, 1000, 10}},
};

const std::pair<const char*, TrainingMethod> kMethods[] = {
    {"PATTERN", TrainingMethod::Pattern},
    {"BATCH", TrainingMethod::Batch},
    {"RPROP", TrainingMethod::Rprop},
    {"QUICKPROP", TrainingMethod::QuickProp},
};

double connections(const std::vector<int32_t>& sizes) {
  double c = 0;
  for (size_t i = 1; i < sizes.size(); ++i) c += double(sizes[i]) * (sizes[i - 1] + 1);
  return c;
}

std::unique_ptr<NeuralNet> makeNet(const Workload& w, TrainingMethod method) {
  corvalo::Random draws;
  draws.fixSeed(1);
  auto net =
      std::make_unique<NeuralNet>(static_cast<int32_t>(w.sizes.size()), w.sizes.data(), -10, 10, settings, draws);
  if (!net->isConstructed()) std::exit(3);
  net->setRates(settings.gain);
  net->setMethod(method);
  net->setMomentum(settings.momentum);
  return net;
}

// epochs/s and ns per pattern-weight from the wall time of the whole timing loop.
class Counters {
 public:
  Counters() : start_(std::chrono::steady_clock::now()) {}
  void set(benchmark::State& state, const Workload& w, uint32_t m) const {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double epochs = static_cast<double>(state.iterations());
    state.counters["epochs/s"] = epochs / seconds;
    state.counters["ns/pw"] = seconds * 1e9 / (epochs * m * connections(w.sizes));
    state.counters["threads"] = threads;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

void epoch(benchmark::State& state, const Workload& w, TrainingMethod method, bool peerSettings) {
  settings = corvalo::TrainingSettings{};
  if (peerSettings) settings.prevSat = 0;
  settings.patternClip = 1.0f;
  DataSet data = load(w.file);  // a copy: the shuffle may permute its lists
  const auto m = static_cast<uint32_t>(data.inputList.size());
  auto net = makeNet(w, method);
  WorkerPool pool(threads);
  net->setPool(&pool);
  uint32_t correct = 0;
  float maximum = 0;
  const Counters counters;
  corvalo::Random draws;
  for (auto _ : state) {
    float rms = net->trainEpoch(data.inputList.data(), data.targetList.data(), m, correct, maximum, draws);
    benchmark::DoNotOptimize(rms);
  }
  counters.set(state, w, m);
  settings = corvalo::TrainingSettings{};
}

void evaluate(benchmark::State& state, const Workload& w) {
  const DataSet& data = load(w.file);
  const auto m = static_cast<uint32_t>(data.inputList.size());
  auto net = makeNet(w, TrainingMethod::Pattern);
  WorkerPool pool(threads);
  net->setPool(&pool);
  const Counters counters;
  for (auto _ : state) {
    float rms = net->evaluateSet(data.inputList.data(), data.targetList.data(), m);
    benchmark::DoNotOptimize(rms);
  }
  counters.set(state, w, m);
}

// One BATCH epoch of an A-B-C logistic network by hand, with the engine's operations in
// its order: per pattern the forward pass, output and hidden deltas, bias and weight
// sums of rate x delta x input; then every value moved by its sum with momentum and
// bounds; then the statistics pass (a forward pass per pattern, the sum of squared
// pattern errors, the patterns within the margin, the largest error).
template <int A, int B, int C>
struct HandNet {
  float w1[B][A], b1[B], w2[C][B], b2[C];
  float c1[B][A] = {}, cb1[B] = {}, c2[C][B] = {}, cb2[C] = {};

  template <int N, int K>
  static void layer(const float (&w)[N][K], const float (&b)[N], const float* in, float* out) {
    for (int j = 0; j < N; ++j) {
      float s = 0.0f;
      for (int k = 0; k < K; ++k) s = in[k] * w[j][k] + s;
      out[j] = corvalo::logistic(s + b[j]);
    }
  }

  float epoch(const float* const* inputs, const float* const* targets, int m, float rate, float momentum, float lo,
              float hi, float margin, uint32_t& correct, float& maximum) {
    float s1[B][A] = {}, sb1[B] = {}, s2[C][B] = {}, sb2[C] = {};
    for (int p = 0; p < m; ++p) {
      float h[B], o[C], d2[C], d1[B];
      layer<B, A>(w1, b1, inputs[p], h);
      layer<C, B>(w2, b2, h, o);
      for (int j = 0; j < C; ++j) d2[j] = (1.0f - o[j]) * ((targets[p][j] - o[j]) * o[j]);
      for (int k = 0; k < B; ++k) {
        float s = 0.0f;
        for (int j = 0; j < C; ++j) s = s + d2[j] * w2[j][k];
        d1[k] = (1.0f - h[k]) * h[k] * s;
      }
      for (int j = 0; j < C; ++j) {
        const float r = rate * d2[j];
        sb2[j] += r;
        for (int k = 0; k < B; ++k) s2[j][k] = s2[j][k] + r * h[k];
      }
      for (int j = 0; j < B; ++j) {
        const float r = rate * d1[j];
        sb1[j] += r;
        for (int k = 0; k < A; ++k) s1[j][k] = s1[j][k] + r * inputs[p][k];
      }
    }
    for (int j = 0; j < B; ++j) {
      corvalo::moveBy(b1[j], cb1[j], sb1[j], momentum, lo, hi);
      for (int k = 0; k < A; ++k) corvalo::moveBy(w1[j][k], c1[j][k], s1[j][k], momentum, lo, hi);
    }
    for (int j = 0; j < C; ++j) {
      corvalo::moveBy(b2[j], cb2[j], sb2[j], momentum, lo, hi);
      for (int k = 0; k < B; ++k) corvalo::moveBy(w2[j][k], c2[j][k], s2[j][k], momentum, lo, hi);
    }
    float sum = 0.0f, largest = 0.0f;
    uint32_t good = 0;
    for (int p = 0; p < m; ++p) {
      float h[B], o[C];
      layer<B, A>(w1, b1, inputs[p], h);
      layer<C, B>(w2, b2, h, o);
      float e = 0.0f;
      for (int j = 0; j < C; ++j) e = e + std::fabs(targets[p][j] - o[j]);
      sum = sum + e * e;
      good += e <= margin ? 1 : 0;
      if (e > largest) largest = e;
    }
    correct = good;
    maximum = largest;
    return std::sqrt(sum / static_cast<float>(m));
  }
};

void handLoop(benchmark::State& state, const Workload& w) {
  const DataSet& data = load(w.file);
  const auto m = static_cast<int>(data.inputList.size());
  HandNet<2, 2, 1> net;
  uint32_t seed = 1;
  auto draw = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
  };
  for (auto& r : net.w1)
    for (float& x : r) x = draw();
  for (auto& r : net.w2)
    for (float& x : r) x = draw();
  for (float& x : net.b1) x = draw();
  for (float& x : net.b2) x = draw();
  const corvalo::TrainingSettings peer{};
  uint32_t correct = 0;
  float maximum = 0;
  const Counters counters;
  for (auto _ : state) {
    float rms = net.epoch(data.inputList.data(), data.targetList.data(), m, peer.gain, peer.momentum, -10.0f, 10.0f,
                          peer.errorMargin, correct, maximum);
    benchmark::DoNotOptimize(rms);
  }
  counters.set(state, w, static_cast<uint32_t>(m));
}

// Heap bytes taken by constructing the network, per weight (biases counted as weights).
void memory(benchmark::State& state, const Workload& w) {
  double perWeight = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    auto net = makeNet(w, TrainingMethod::Pattern);
    const size_t after = mallinfo2().uordblks;
    perWeight = double(after - before) / connections(w.sizes);
    benchmark::DoNotOptimize(net.get());
  }
  state.counters["bytes/weight"] = perWeight;
}

// Takes --threads=N or --threads=all out of the arguments.
void takeThreads(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--threads=", 10) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    threads = std::strcmp(a + 10, "all") == 0 ? corvalo::availableCores() : std::atoi(a + 10);
    if (threads < 1) {
      std::fprintf(stderr, "--threads takes a whole number from 1 on, or all\n");
      std::exit(2);
    }
  }
  argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  takeThreads(argc, argv);
  for (const Workload& w : kWorkloads) {
    for (const auto& [token, method] : kMethods)
      for (bool peer : {true, false}) {
        const std::string name = std::string("Epoch/") + w.name + "/" + token + (peer ? "/peer" : "/default");
        benchmark::RegisterBenchmark(name.c_str(), epoch, w, method, peer)->Unit(benchmark::kMillisecond);
      }
    benchmark::RegisterBenchmark((std::string("Evaluate/") + w.name).c_str(), evaluate, w)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Memory/") + w.name).c_str(), memory, w)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("HandLoop/W1_xor/BATCH", handLoop, kWorkloads[0])->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
