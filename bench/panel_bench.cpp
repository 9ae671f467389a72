// What the control panel adds to a training run: epochs per second of a 100000-epoch
// XOR run through the panel (worker thread, figures handed to the UI thread after every
// epoch) against the engine alone and the run loop without windows; and how long the
// UI thread takes to handle a field edit while a 1000-1000-10 network trains.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/engine/neuralnet.h"
#include "core/engine/random.h"
#include "core/engine/run/run_driver.h"
#include "core/engine/run/worker_thread.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/files.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/panel.h"
#include "ui/platform/headless/headless.h"
#include "ui/resources/ids.h"

#ifdef CORVALO_BENCH_QT
#include <QApplication>

#include "ui/platform/qt/qt_platform.h"
#endif

namespace corvalo {
namespace {

constexpr uint32_t kEpochs = 100000;
const std::string kXor = std::string(CORVALO_DATA_DIR) + "/xor.trn";
const std::string kWide = std::string(CORVALO_DATA_DIR) + "/wide1000.trn";

// The settings every variant trains with: no early end, all patterns every epoch, the
// same initial weights and no random draws during the run (no saturation pass), so that
// every variant follows the same trajectory.
void xorSettings() {
  desktop.random.fixSeed(1u);
  resetSettings(desktop.settings, desktop.flags);
  settings.prevSat = 0;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  settings.plotMem = 0;
  settings.epochs = kEpochs;
  settings.layerSizes[0] = 2;
  settings.layerSizes[1] = 2;
  settings.layerSizes[2] = 1;
}

std::unique_ptr<NeuralNet> xorNetwork() {
  auto net = std::make_unique<NeuralNet>(3, settings.layerSizes, -10, 10, settings, desktop.random);
  net->setMethod(TrainingMethod::Pattern);
  net->setRates(settings.gain);
  return net;
}

void BM_XorEngineAlone(benchmark::State& state) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  xorSettings();
  loadFile(desktop, FileKind::TrainingData, kXor);
  for (auto _ : state) {
    auto net = xorNetwork();
    uint32_t correct = 0;
    float maximum = 0.0f;
    for (uint32_t e = 0; e < kEpochs; ++e)
      benchmark::DoNotOptimize(net->trainEpoch(trainingSet.inputs, trainingSet.outputs, trainingSet.count, correct,
                                               maximum, desktop.random));
  }
  state.counters["epochs/s"] = benchmark::Counter(double(kEpochs) * state.iterations(), benchmark::Counter::kIsRate);
  releasePatterns(trainingSet);
  setPlatform(nullptr);
}
BENCHMARK(BM_XorEngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct NullObserver final : RunObserver {
  void entryRecorded() override {}
  void epochDone(const EpochFigures& f) override { benchmark::DoNotOptimize(f.epoch); }
  void runEnded() override {}
};

void BM_XorRunLoopWithoutWindows(benchmark::State& state) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  xorSettings();
  loadFile(desktop, FileKind::TrainingData, kXor);
  for (auto _ : state) {
    auto net = xorNetwork();
    NullObserver observer;
    prepareRun(desktop.run(), trainingSet.count);
    trainingWorker(desktop.run(), *net, trainingSet.inputs, trainingSet.outputs, trainingSet.count, observer);
  }
  state.counters["epochs/s"] = benchmark::Counter(double(kEpochs) * state.iterations(), benchmark::Counter::kIsRate);
  releasePatterns(trainingSet);
  setPlatform(nullptr);
}
BENCHMARK(BM_XorRunLoopWithoutWindows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same loop on a worker thread; the argument is its stack size in KiB (0: the
// worker's own, the platform minimum).
void BM_XorRunLoopOnWorkerThread(benchmark::State& state) {
  const size_t stack = state.range(0) == 0 ? workerStackSize() : size_t(state.range(0)) * 1024;
  HeadlessPlatform hp;
  setPlatform(&hp);
  xorSettings();
  loadFile(desktop, FileKind::TrainingData, kXor);
  for (auto _ : state) {
    auto net = xorNetwork();
    NullObserver observer;
    prepareRun(desktop.run(), trainingSet.count);
    WorkerThread worker;
    worker.start(
        [&] {
          trainingWorker(desktop.run(), *net, trainingSet.inputs, trainingSet.outputs, trainingSet.count, observer);
        },
        stack);
    worker.join();
  }
  state.counters["epochs/s"] = benchmark::Counter(double(kEpochs) * state.iterations(), benchmark::Counter::kIsRate);
  releasePatterns(trainingSet);
  setPlatform(nullptr);
}
BENCHMARK(BM_XorRunLoopOnWorkerThread)
    ->Arg(0)
    ->Arg(64)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The started program on `p` for one benchmark; its end releases what the run left.
class ProgramSession {
 public:
  explicit ProgramSession(Platform& p) {
    setPlatform(&p);
    flags = PanelFlags{};
    int exitCode = 0;
    startProgram(windows_, exitCode);
  }
  ~ProgramSession() {
    endProgram(windows_);
    network.reset();
    releasePatterns(trainingSet);
    setPlatform(nullptr);
  }
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

 private:
  ProgramWindows windows_;
};

// A whole run through the main window: Train, the worker, the end of the run.
void runThroughPanel(benchmark::State& state, Platform& p) {
  const ProgramSession session(p);
  Window& w = *mainWindow;
  loadFile(desktop, FileKind::TrainingData, kXor);
  w.setText(Id::Tolerance, "0");
  w.setText(Id::ErrorMargin, "0");
  w.setText(Id::Epochs, std::to_string(kEpochs));
  w.setText(Id::Hidden1, "2");
  w.setChecked(Id::CrossValidate, false);
  w.setChecked(Id::PreventSaturation, false);
  desktop.random.fixSeed(1u);
  for (auto _ : state) {
    network.reset();
    w.send(Message{MessageType::Command, Id::Train, kButtonClicked});
    p.processEventsUntil([&] { return trainingRun.running == 0 && w.isEnabled(Id::Train); });
    if (trainingRun.epochCount != kEpochs) state.SkipWithError("the run ended early");
    if (network->getLayerSizes()[1] != 2) state.SkipWithError("not the 2-2-1 network");
  }
  state.counters["epochs/s"] = benchmark::Counter(double(kEpochs) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_XorThroughPanelHeadless(benchmark::State& state) {
  HeadlessPlatform hp;
  runThroughPanel(state, hp);
}
BENCHMARK(BM_XorThroughPanelHeadless)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#ifdef CORVALO_BENCH_QT
// Runs `body` with a Qt platform on an application of its own (offscreen unless the
// environment names a platform).
template <class F>
void withQt(F&& body) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "panel_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QtPlatform qt;
  body(qt);
}

void BM_XorThroughPanelQt(benchmark::State& state) {
  withQt([&](QtPlatform& qt) { runThroughPanel(state, qt); });
}
BENCHMARK(BM_XorThroughPanelQt)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

// UI-thread time of writing Momentum and leaving it (the procedure's check, the
// queued hand-over to the network, and whatever the worker asked of the UI thread
// meanwhile) while a 1000-1000-10 network trains on 1000 patterns: each epoch takes
// far longer than an edit, and the UI thread never waits for one.
void fieldEditsDuringWideRun(benchmark::State& state, Platform& p, const std::function<void()>& pump) {
  const ProgramSession session(p);
  Window& w = *mainWindow;
  loadFile(desktop, FileKind::TrainingData, kWide);
  w.setText(Id::Hidden1, "1000");
  w.setText(Id::Tolerance, "0");
  w.send(Message{MessageType::Command, Id::Train, kButtonClicked});
  if (!network || network->getLayerSizes()[1] != 1000) state.SkipWithError("not the 1000-1000-10 network");
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    w.setText(Id::Momentum, flip ? "0.5" : "0.25");
    w.send(Message{MessageType::Command, Id::Momentum, kEditLostFocus});
    pump();
  }
  state.counters["epochs during"] = double(trainingRun.epochCount);
  w.send(Message{MessageType::Command, Id::Stop, kButtonClicked});
  p.processEventsUntil([&] { return w.isEnabled(Id::Train); });
}

void BM_FieldEditDuringWideRunHeadless(benchmark::State& state) {
  HeadlessPlatform hp;
  fieldEditsDuringWideRun(state, hp, [&] { hp.processPending(); });
}
BENCHMARK(BM_FieldEditDuringWideRunHeadless)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

#ifdef CORVALO_BENCH_QT
void BM_FieldEditDuringWideRunQt(benchmark::State& state) {
  withQt([&](QtPlatform& qt) { fieldEditsDuringWideRun(state, qt, [] { QApplication::processEvents(); }); });
}
BENCHMARK(BM_FieldEditDuringWideRunQt)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
#endif

}  // namespace
}  // namespace corvalo

BENCHMARK_MAIN();
