// corvalo-predict's pass over a digits-shaped CSV file: 64 inputs (whole numbers 0 to
// 16, scaled as a training CSV of them would be) into a 64-32-10 network with a class
// target of 10 names, answered into a CSV output file (the parse, the forward pass, the
// shortest round-trip numbers and the class name, and the write of the file). Rows per
// second and per minute, on 1, 2, 4 and 8 threads and on every core.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "core/apply/rows.h"
#include "core/apply/sink.h"
#include "core/engine/pool.h"
#include "core/engine/random.h"
#include "core/formats/text_writer.h"
#include "core/settings/settings.h"
#include "scratch.h"

namespace corvalo {
namespace {

constexpr int kInputs = 64;
constexpr int kRows = 200000;
const char* const kClasses[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

struct Fixture {
  TrainingSettings settings;
  Scaling scaling;
  std::unique_ptr<NeuralNet> net;
  std::string input = scratch().path("digits-big.csv");
  std::string output = scratch().path("answers.csv");

  Fixture() {
    scaling.columns = kInputs + 1;
    for (int i = 0; i < kInputs; ++i) {
      scaling.inputColumns.push_back(static_cast<size_t>(i));
      scaling.inputs.push_back(ColumnScale{0.0, 16.0, true});
      std::string name = "p";  // appended: GCC 12 at -O3 warns falsely on "p" + string
      name += std::to_string(i);
      scaling.names.push_back(name);
    }
    TargetScale target;
    target.column = kInputs;
    target.labels.assign(std::begin(kClasses), std::end(kClasses));
    scaling.targets.push_back(target);
    scaling.names.push_back("digit");

    const ProfileInt sizes[] = {kInputs, 32, 10};
    Random draws;
    net = std::make_unique<NeuralNet>(3, sizes, -10, 10, settings, draws);
    if (!net->isConstructed()) std::abort();
    net->randomizeWeights(draws);

    // New data: the inputs alone, under the training file's header.
    AtomicFileWriter out;
    if (!out.open(input)) std::abort();
    std::string line;
    for (int i = 0; i < kInputs; ++i) line += (i ? ",p" : "p") + std::to_string(i);
    out.write(line + "\n");
    std::mt19937 gen(1);
    std::uniform_int_distribution<int> pixel(0, 16);
    for (int r = 0; r < kRows; ++r) {
      line.clear();
      for (int i = 0; i < kInputs; ++i) {
        if (i) line += ',';
        line += std::to_string(pixel(gen));
      }
      line += '\n';
      out.write(line);
    }
    if (!out.commit()) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PredictDigitsCsv(benchmark::State& state) {
  Fixture& f = fixture();
  const auto threads = static_cast<int32_t>(state.range(0) == 0 ? availableCores() : state.range(0));
  const apply::Model model{*f.net, f.settings, &f.scaling, threads};
  for (auto _ : state) {
    apply::Sink sink;
    if (!sink.open(f.output)) std::abort();
    const apply::Outcome outcome = apply::answerCsv(f.input, model, sink, {});
    if (!outcome.fault.empty() || outcome.rows != static_cast<uint64_t>(kRows) || !sink.commit()) {
      state.SkipWithError(outcome.fault.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["threads"] = threads;
  state.counters["rows_per_min"] =
      benchmark::Counter(static_cast<double>(kRows) * 60.0, benchmark::Counter::kIsIterationInvariantRate);
}
// 0 stands for every core this process may run on.
BENCHMARK(BM_PredictDigitsCsv)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvalo

BENCHMARK_MAIN();
