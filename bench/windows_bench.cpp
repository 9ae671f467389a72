// UI-thread cost of what a training run asks of the windows after every recorded entry:
// one refresh of the network view of the digits network (64-32-10, 2,410 lines) and one
// incremental step of the error plot. Measured on the recording canvas, and on the Qt
// back buffer when the Qt back end is built.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/engine/neuralnet.h"
#include "core/engine/run/training_run.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/platform/headless/headless.h"
#include "ui/plot/error_plot.h"
#include "ui/resources/resources.h"
#include "ui/view/network_view.h"

#ifdef CORVALO_BENCH_QT
#include <QApplication>

#include "ui/platform/qt/qt_platform.h"
#endif

namespace corvalo {
namespace {

void makeDigitsNetwork() {
  resetSettings(desktop.settings, desktop.flags);
  settings.layerCount = 3;
  settings.layerSizes[0] = 64;
  settings.layerSizes[1] = 32;
  settings.layerSizes[2] = 10;
  network = std::make_unique<NeuralNet>(3, settings.layerSizes, -10, 10, settings, desktop.random);
  network->randomizeWeights(desktop.random);
}

// Refreshes the view of the digits network; the platform must be set. With `hover`, the
// pointer also moves over the view after every refresh (the tooltip's lookup).
void refreshLoop(benchmark::State& state, Window& view, RecordingCanvas* recording, bool hover = false) {
  makeDigitsNetwork();
  view.show();
  view.repaint();
  const Rect client = view.client();
  int32_t step = 0;
  for (auto _ : state) {
    view.send(Message{MessageType::User1});
    if (hover) {
      // Across the gap between the inputs and the hidden layer, where the lines are densest.
      const Point at{client.width() / 4 + step % 40, client.height() / 3 + (step * 7) % 200};
      view.send(Message{MessageType::MouseMove, 0, 0, at});
      ++step;
    }
    if (recording != nullptr) recording->ops.clear();
  }
  state.counters["lines"] = 64 * 32 + 32 * 10 + 32 + 10;
  state.counters["width"] = view.client().width();
  state.counters["height"] = view.client().height();
  network.reset();
}

// Appends an entry and notifies the plot; a full history starts again (not timed).
void plotLoop(benchmark::State& state, Window& plot, RecordingCanvas* recording) {
  settings.plotMem = 1;
  resetErrorPlot();
  plot.show();
  auto restart = [&] {
    errorHistory.count = 0;
    errorHistory.epochsPerEntry = 1;
    errorHistory.rescalePending = 1;
    errorHistory.trainingErrors[0] = 0.6f;
    errorHistory.testingErrors[0] = 0.65f;
    errorHistory.count = 1;
    plot.send(Message{MessageType::User});
  };
  restart();
  for (auto _ : state) {
    const uint32_t n = errorHistory.count;
    if (n == kHistorySize) {
      state.PauseTiming();
      restart();
      if (recording != nullptr) recording->ops.clear();
      state.ResumeTiming();
      continue;
    }
    errorHistory.trainingErrors[n] = 0.6f / (1.0f + 0.01f * n);
    errorHistory.testingErrors[n] = 0.65f / (1.0f + 0.008f * n);
    errorHistory.count = n + 1;
    plot.send(Message{MessageType::User});
  }
}

void BM_ViewRefresh_Recording(benchmark::State& state) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  auto view = hp.createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, static_cast<int>(state.range(0)),
                                         static_cast<int>(state.range(1)), netMenu()},
                              networkViewProc);
  auto* hw = static_cast<HeadlessWindow*>(view.get());
  refreshLoop(state, *view, &hw->recording());
  resetNetworkView();
  view.reset();
  setPlatform(nullptr);
}
// The window's size at start-up (half the main window) and a large one.
BENCHMARK(BM_ViewRefresh_Recording)->Args({300, 250})->Args({808, 646})->Unit(benchmark::kMicrosecond);

void BM_PlotStep_Recording(benchmark::State& state) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  auto plot = hp.createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 0, 0, 808, 627, {}}, errorPlotProc);
  auto* hw = static_cast<HeadlessWindow*>(plot.get());
  plotLoop(state, *plot, &hw->recording());
  plot.reset();
  setPlatform(nullptr);
}
BENCHMARK(BM_PlotStep_Recording)->Unit(benchmark::kMicrosecond);

#ifdef CORVALO_BENCH_QT
// The Qt back buffer (offscreen unless a display is set): the same loops, painting into
// the window's persistent image.
QApplication& application() {
  static int argc = 1;
  static char name[] = "windows_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void BM_ViewRefresh_QtBuffer(benchmark::State& state) {
  application();
  QtPlatform qt;
  setPlatform(&qt);
  auto view = qt.createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, static_cast<int>(state.range(0)),
                                         static_cast<int>(state.range(1)), netMenu()},
                              networkViewProc);
  refreshLoop(state, *view, nullptr);
  resetNetworkView();
  view.reset();
  setPlatform(nullptr);
}
BENCHMARK(BM_ViewRefresh_QtBuffer)->Args({300, 250})->Args({808, 646})->Unit(benchmark::kMicrosecond);

// A refresh and one tooltip lookup under the pointer, as during a run with the pointer
// over the view.
void BM_ViewRefreshAndHover_QtBuffer(benchmark::State& state) {
  application();
  QtPlatform qt;
  setPlatform(&qt);
  auto view = qt.createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, 808, 646, netMenu()}, networkViewProc);
  refreshLoop(state, *view, nullptr, true);
  resetNetworkView();
  view.reset();
  setPlatform(nullptr);
}
BENCHMARK(BM_ViewRefreshAndHover_QtBuffer)->Unit(benchmark::kMicrosecond);

void BM_PlotStep_QtBuffer(benchmark::State& state) {
  application();
  QtPlatform qt;
  setPlatform(&qt);
  auto plot = qt.createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 0, 0, 808, 627, {}}, errorPlotProc);
  plotLoop(state, *plot, nullptr);
  plot.reset();
  setPlatform(nullptr);
}
BENCHMARK(BM_PlotStep_QtBuffer)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace corvalo

BENCHMARK_MAIN();
