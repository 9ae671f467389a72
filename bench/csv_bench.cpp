// Reading a 200 MB CSV training file against reading the same patterns as a training
// file, in the same sitting: 64 inputs and 10 targets per row, values in [0, 1) written
// as the program writes floats (so no column is scaled). Wall-clock times: the CSV
// reader shares a large file among the run's threads (CORVALO_THREADS).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/formats/text_writer.h"
#include "core/session/csv_files.h"
#include "core/session/files.h"
#include "core/session/session.h"
#include "scratch.h"
#include "ui/platform/headless/headless.h"

namespace corvalo {
namespace {

// The session the loads read into.
Session session;

constexpr int kInputs = 64;
constexpr int kOutputs = 10;
constexpr uint64_t kTargetBytes = 200ull * 1000 * 1000;

struct Files {
  std::string trn, csv;
  Files() {
    trn = scratch().path("big.trn");
    csv = scratch().path("big.csv");
    AtomicFileWriter t, c;
    if (!t.open(trn) || !c.open(csv)) std::abort();
    t.write("[INPUTS] " + std::to_string(kInputs) + "\n[OUTPUTS] " + std::to_string(kOutputs) + "\n");
    std::string header;
    for (int i = 1; i <= kInputs + kOutputs; ++i) header += (i > 1 ? ",c" : "c") + std::to_string(i);
    c.write(header + "\n");
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    uint64_t written = 0;
    while (written < kTargetBytes) {
      std::string tl, cl;
      for (int i = 0; i < kInputs + kOutputs; ++i) {
        const std::string v = formatGeneral(value(gen));
        tl += v + ' ';
        cl += (i ? "," : "") + v;
      }
      t.write(tl + "\n");
      c.write(cl + "\n");
      written += cl.size() + 1;
    }
    if (!t.commit() || !c.commit()) std::abort();
  }
};

const Files& files() {
  static Files f;
  return f;
}

void start() {
  static HeadlessPlatform hp;
  static bool once = [] {
    setPlatform(&hp);
    for (int c = kInputs + 1; c <= kInputs + kOutputs; ++c) session.settings.targetColumns.push_back(c);
    return true;
  }();
  (void)once;
}

void readEach(benchmark::State& state, const std::string& path,
              FileStatus (*read)(Session&, const std::string&, HiddenLayersFrom, std::optional<int32_t>)) {
  start();
  for (auto _ : state) {
    releasePatterns(session.trainingSet);
    if (!read(session, path, HiddenLayersFrom::Panel, std::nullopt)) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) * state.iterations());
  state.counters["patterns"] = session.trainingSet.count;
  releasePatterns(session.trainingSet);
}

void BM_ReadTrainingFile(benchmark::State& state) { readEach(state, files().trn, readTrainingFile); }
BENCHMARK(BM_ReadTrainingFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ReadCsvTrainingFile(benchmark::State& state) { readEach(state, files().csv, readCsvTrainingFile); }
BENCHMARK(BM_ReadCsvTrainingFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace corvalo

BENCHMARK_MAIN();
