// Reading a large training file (both passes, and the counting pass alone), the same
// load followed by one epoch of a tiny network on 1 and 8 threads (the epoch alone, and a
// whole run as corvalo-train makes it), and writing the weights file of a 1000-1000-10
// network. CORVALO_READ_FILE names another training file to read (such as one of 1 GB,
// made by make_large_set.py).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "core/engine/neuralnet.h"
#include "core/engine/pool.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/formats/text_reader.h"
#include "core/formats/text_writer.h"
#include "core/session/commands.h"
#include "core/session/files.h"
#include "core/session/session.h"
#include "scratch.h"
#include "ui/platform/headless/headless.h"

namespace corvalo {
namespace {

// The session the loads read into.
Session session;

constexpr int32_t kInputs = 64;
constexpr int32_t kOutputs = 10;
constexpr uint64_t kTargetBytes = 200ull * 1000 * 1000;

// The file named by CORVALO_READ_FILE, or else 200 MB of random values in [0, 1)
// written like the program writes floats, made once.
const std::string& trainingFile() {
  static const std::string path = [] {
    if (const char* given = std::getenv("CORVALO_READ_FILE")) return std::string(given);
    std::string p = scratch().path("big.trn");
    AtomicFileWriter out;
    if (!out.open(p)) std::abort();
    out.write("[INPUTS] " + std::to_string(kInputs) + "\n[OUTPUTS] " + std::to_string(kOutputs) + "\n");
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    uint64_t written = 0;
    while (written < kTargetBytes) {
      std::string line;
      for (int i = 0; i < kInputs + kOutputs; ++i) {
        line += formatGeneral(value(gen));
        line += ' ';
      }
      line += '\n';
      out.write(line);
      written += line.size();
    }
    if (!out.commit()) std::abort();
    return p;
  }();
  return path;
}

HeadlessPlatform& headless() {
  static HeadlessPlatform hp;
  static bool once = [] {
    setPlatform(&hp);
    return true;
  }();
  (void)once;
  return hp;
}

double peakResidentMB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

void BM_CountPass(benchmark::State& state) {
  const std::string& path = trainingFile();
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  uint64_t values = 0;
  for (auto _ : state) {
    TextReader in;
    if (!in.open(path)) std::abort();
    values = countNumbers(in);
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_CountPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ReadTrainingFile(benchmark::State& state) {
  const std::string& path = trainingFile();
  headless();
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  // The resident size before the first load: the program without a set.
  static const double before = peakResidentMB();
  for (auto _ : state) {
    releasePatterns(session.trainingSet);
    if (!readTrainingFile(session, path)) std::abort();
  }
  state.SetBytesProcessed(bytes * state.iterations());
  const double setMB = static_cast<double>(session.trainingSet.count) *
                       ((kInputs + kOutputs) * sizeof(float) + 2 * sizeof(float*)) / 1e6;
  state.counters["patterns"] = session.trainingSet.count;
  state.counters["set_MB"] = setMB;
  state.counters["peak_RSS_MB"] = peakResidentMB();
  state.counters["RSS_MB_before_first_load"] = before;
  releasePatterns(session.trainingSet);
}
BENCHMARK(BM_ReadTrainingFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The resident size now, from /proc.
double residentMB() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The load of the file and one BATCH epoch of an inputs-2-outputs network, on
// state.range(0) threads for both (load_s and epoch_s are their wall times).
// set_overhead is what the loaded set adds to the resident size beyond its values, as a
// share of them.
void BM_LoadAndOneEpoch(benchmark::State& state) {
  const std::string& path = trainingFile();
  headless();
  const auto threads = static_cast<int32_t>(state.range(0));
  session.threads = threads;
  double load = 0, epoch = 0, overhead = 0, valuesMB = 0;
  for (auto _ : state) {
    releasePatterns(session.trainingSet);
    malloc_trim(0);  // what the last set took goes back, so that it is not reused unseen
    const double before = residentMB();
    const auto start = std::chrono::steady_clock::now();
    if (!readTrainingFile(session, path)) std::abort();
    load += secondsSince(start);
    const PatternSet& set = session.trainingSet;
    valuesMB = static_cast<double>(set.count) * (set.inputLength + set.outputLength) * sizeof(float) / 1e6;
    overhead = (residentMB() - before - valuesMB) / valuesMB;
    const int32_t sizes[] = {set.inputLength, 2, set.outputLength};
    NeuralNet net(3, sizes, -10, 10, session.settings, session.random);
    if (!net.isConstructed()) std::abort();
    net.setMethod(TrainingMethod::Batch);
    WorkerPool pool(threads);
    net.setPool(&pool);
    uint32_t correct = 0;
    float maximum = 0;
    const auto trained = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(net.trainEpoch(set.inputs, set.outputs, set.count, correct, maximum, session.random));
    epoch += secondsSince(trained);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["load_s"] = load / n;
  state.counters["epoch_s"] = epoch / n;
  state.counters["values_MB"] = valuesMB;
  state.counters["set_overhead"] = overhead;
  state.counters["peak_RSS_MB"] = peakResidentMB();
  releasePatterns(session.trainingSet);
  session.threads = defaultRunThreads();
}
BENCHMARK(BM_LoadAndOneEpoch)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What corvalo-train NET --epochs 1 does with the file: the load, then a whole run of one
// BATCH epoch of an inputs-4-outputs network on state.range(0) threads, with the end of
// the run (the collapse check over the set). load_s and run_s are their wall times;
// set_overhead as above, after the load; `collapsed` tells which way the check went (a
// collapsed network's check runs over every pattern, a spread one's ends early).
void BM_LoadAndRunOneEpoch(benchmark::State& state) {
  const std::string& path = trainingFile();
  headless();
  const auto threads = static_cast<int32_t>(state.range(0));
  session.threads = threads;
  double load = 0, run = 0, overhead = 0, valuesMB = 0;
  for (auto _ : state) {
    session.network.reset();
    releasePatterns(session.trainingSet);
    malloc_trim(0);
    const double before = residentMB();
    const auto start = std::chrono::steady_clock::now();
    if (!readTrainingFile(session, path)) std::abort();
    load += secondsSince(start);
    const PatternSet& set = session.trainingSet;
    valuesMB = static_cast<double>(set.count) * (set.inputLength + set.outputLength) * sizeof(float) / 1e6;
    overhead = (residentMB() - before - valuesMB) / valuesMB;
    TrainingSettings& settings = session.settings;
    settings.layerCount = 3;
    settings.layerSizes[1] = 4;
    settings.methodName = "BATCH";
    settings.epochs = 1;
    settings.plotMem = 0;
    const auto trained = std::chrono::steady_clock::now();
    TrainOptions options;
    options.threads = threads;
    if (!train(session, options).ran) std::abort();
    run += secondsSince(trained);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["load_s"] = load / n;
  state.counters["run_s"] = run / n;
  state.counters["values_MB"] = valuesMB;
  state.counters["set_overhead"] = overhead;
  state.counters["collapsed"] = session.trainingRun.collapsed.load();
  state.counters["peak_RSS_MB"] = peakResidentMB();
  session.network.reset();
  releasePatterns(session.trainingSet);
  session.threads = defaultRunThreads();
}
BENCHMARK(BM_LoadAndRunOneEpoch)->Arg(1)->Arg(5)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_WriteWeights_1000_1000_10(benchmark::State& state) {
  const int32_t sizes[] = {1000, 1000, 10};
  NeuralNet net(3, sizes, -10, 10, session.settings, session.random);
  if (!net.isConstructed()) std::abort();
  const std::string path = scratch().path("wide.wts");
  for (auto _ : state) {
    if (net.writeWeights(path) != 0) std::abort();
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteWeights_1000_1000_10)->Unit(benchmark::kMillisecond);

void BM_ReadWeights_1000_1000_10(benchmark::State& state) {
  const int32_t sizes[] = {1000, 1000, 10};
  NeuralNet net(3, sizes, -10, 10, session.settings, session.random);
  if (!net.isConstructed()) std::abort();
  const std::string path = scratch().path("wide-read.wts");
  if (net.writeWeights(path) != 0) std::abort();
  for (auto _ : state) {
    if (net.readWeights(path) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) * state.iterations());
}
BENCHMARK(BM_ReadWeights_1000_1000_10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvalo

BENCHMARK_MAIN();
