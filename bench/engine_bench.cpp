// One training epoch, and one evaluation pass, on the four workloads:
//   W1 xor 2-2-1 (4 patterns), W2 digits 64-32-10 (1797), W3 synth256 256-512-256-10
//   (4000), W4 wide1000 1000-1000-10 (1000);
// methods PATTERN, BATCH, RPROP, QUICKPROP; with the default settings (saturation
// prevention on at 80 %, pattern clipping 1) and with the peer comparison settings
// (saturation prevention off, clipping 1). Counters: epochs/s and ns per
// pattern-weight, where weights include the biases (as the peer counts them).
// A last benchmark reports the heap bytes per weight of each network.
// --threads=N (or --threads=all: the cores this process may use) shares every epoch and
// evaluation among N threads as a training run does; 1 without it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
  corvalo::setFixedSeed(1);
  auto net = std::make_unique<NeuralNet>(static_cast<int32_t>(w.sizes.size()), w.sizes.data(), -10, 10, settings);
  corvalo::setFixedSeed(std::nullopt);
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
  for (auto _ : state) {
    float rms = net->trainEpoch(data.inputList.data(), data.targetList.data(), m, correct, maximum);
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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
