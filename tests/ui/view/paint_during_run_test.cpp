// Full paints of the network view and the error plot on the UI thread while a real run
// trains on a worker thread that notifies both windows after every entry. Under
// ThreadSanitizer this shows that a paint never reads what the worker is changing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/engine/neuralnet.h"
#include "core/engine/run/run_driver.h"
#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/platform/headless/headless.h"
#include "ui/plot/error_plot.h"
#include "ui/resources/resources.h"
#include "ui/view/decision_surface.h"
#include "ui/view/network_view.h"

namespace corvalo::test {
namespace {

class Notify final : public RunObserver {
 public:
  Notify(Window& plot, Window& view) : plot_(plot), view_(view) {}
  void entryRecorded() override {
    if (plot_.isVisible()) plot_.send(Message{MessageType::User});
    if (view_.isVisible()) view_.send(Message{MessageType::User1});
  }
  void epochDone(const EpochFigures&) override {}
  void runEnded() override { ended = true; }
  std::atomic<bool> ended{false};

 private:
  Window& plot_;
  Window& view_;
};

TEST(PaintDuringRun, PaintsUseOnlyValuesTakenWhileTheWorkerWaits) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  resetSettings(desktop.settings, desktop.flags);
  resetNetworkView();
  resetErrorPlot();
  settings.layerCount = 3;
  settings.layerSizes[0] = 4;
  settings.layerSizes[1] = 6;
  settings.layerSizes[2] = 2;
  settings.epochs = 300;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;  // never every pattern correct: the run goes to its limit
  settings.plotMem = 1;
  network = std::make_unique<NeuralNet>(3, settings.layerSizes, -10, 10, settings, desktop.random);
  network->randomizeWeights(desktop.random);
  network->setMethod(TrainingMethod::Rprop);

  // 40 patterns: the target says which half of the inputs is larger.
  std::vector<std::vector<float>> in, out;
  for (int p = 0; p < 40; ++p) {
    std::vector<float> x = {(p % 5) * 0.25f, (p % 3) * 0.5f, (p % 7) / 6.0f, (p % 2) * 1.0f};
    const bool left = x[0] + x[1] > x[2] + x[3];
    in.push_back(x);
    out.push_back({left ? 1.0f : 0.0f, left ? 0.0f : 1.0f});
  }
  std::vector<float*> inputs, targets;
  for (auto& v : in) inputs.push_back(v.data());
  for (auto& v : out) targets.push_back(v.data());

  auto plot = hp.createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 0, 0, 400, 300, {}}, errorPlotProc);
  auto view = hp.createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, 400, 300, netMenu()}, networkViewProc);
  plot->show();
  view->show();
  view->repaint();
  // The additions read what the paints read: a zoomed view on the continuous scale, a
  // plot fitted to its entries, both asked what lies under the pointer.
  view->send(Message{MessageType::Command, ViewCommand::ContinuousScale});
  view->send(Message{MessageType::Wheel, 0, 240, Point{200, 150}});
  hp.queuePopup(PlotCommand::FitToData);
  plot->send(Message{MessageType::ContextMenu, 0, 0, Point{10, 10}});

  Notify notify(*plot, *view);
  prepareRun(desktop.run(), static_cast<uint32_t>(inputs.size()));
  trainingRun.networkInUse.store(true, std::memory_order_release);
  std::thread worker([&] {
    Random draws;  // the worker's own, as the desktop's
    trainingWorker(desktop.run(draws), *network, inputs.data(), targets.data(), static_cast<uint32_t>(inputs.size()),
                   notify);
  });
  int paints = 0;
  hp.processEventsUntil([&] {
    view->repaint();
    plot->repaint();
    view->send(Message{MessageType::MouseMove, 0, 0, Point{150 + paints % 100, 150}});
    plot->send(Message{MessageType::MouseMove, 0, 0, Point{100 + paints % 200, 150}});
    ++paints;
    return notify.ended.load();
  });
  worker.join();

  EXPECT_GT(paints, 1);
  EXPECT_EQ(trainingRun.epochCount, 300u);
  EXPECT_EQ(errorHistory.epochsPerEntry, 4u);
  // After the run the view reads the network again: its lines match the final weights.
  auto* hw = static_cast<HeadlessWindow*>(view.get());
  hw->recording().ops.clear();
  view->repaint();
  EXPECT_EQ(hw->recording().ofKind(CanvasOpKind::Ellipse).size(), 8u);
  EXPECT_EQ(hw->recording().ofKind(CanvasOpKind::Line).size(), 4u * 6 + 6 * 2 + 8u + 2 * 3u);

  resetNetworkView();
  view.reset();
  plot.reset();
  network.reset();
  setPlatform(nullptr);
  resetSettings(desktop.settings, desktop.flags);
}

// The decision surface of a two-input network, drawn and hovered on the UI thread while
// a shuffling run reorders the training set and changes the weights: it reads them only
// when the worker waits in its send.
class NotifySurface final : public RunObserver {
 public:
  explicit NotifySurface(Window& surface) : surface_(surface) {}
  void entryRecorded() override { surface_.send(Message{MessageType::User1}); }
  void epochDone(const EpochFigures&) override {}
  void runEnded() override { ended = true; }
  std::atomic<bool> ended{false};

 private:
  Window& surface_;
};

TEST(PaintDuringRun, TheDecisionSurfaceDrawsOnlyCopiesTakenWhileTheWorkerWaits) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  resetSettings(desktop.settings, desktop.flags);
  closeDecisionSurface();
  settings.layerCount = 3;
  settings.layerSizes[0] = 2;
  settings.layerSizes[1] = 6;
  settings.layerSizes[2] = 2;
  settings.epochs = 1000;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  network = std::make_unique<NeuralNet>(3, settings.layerSizes, -10, 10, settings, desktop.random);
  network->randomizeWeights(desktop.random);
  network->setMethod(TrainingMethod::Shuffle);  // reorders the set's rows in place
  ASSERT_TRUE(allocatePatterns(trainingSet, 40, 2, 2));
  for (uint32_t p = 0; p < 40; ++p) {
    const float x = (p % 8) / 7.0f, y = (p / 8) / 4.0f;
    trainingSet.inputs[p][0] = x;
    trainingSet.inputs[p][1] = y;
    trainingSet.outputs[p][x > y ? 0 : 1] = 1.0f;
  }

  auto main = hp.createWindow(WindowSpec{"MAIN", "", 0, 0, 300, 200, {}},
                              [](Window&, const Message&) -> intptr_t { return 0; });
  showDecisionSurface(*main);
  Window& surface = *decisionSurfaceWindow();
  NotifySurface notify(surface);
  prepareRun(desktop.run(), trainingSet.count);
  trainingRun.networkInUse.store(true, std::memory_order_release);
  std::thread worker([&] {
    Random draws;  // the worker's own, as the desktop's
    trainingWorker(desktop.run(draws), *network, trainingSet.inputs, trainingSet.outputs, 40, notify);
  });
  int paints = 0;
  hp.processEventsUntil([&] {
    surface.repaint();
    surface.send(Message{MessageType::MouseMove, 0, 0, Point{200, 150}});
    ++paints;
    return notify.ended.load();
  });
  worker.join();
  trainingRun.networkInUse.store(false, std::memory_order_release);
  EXPECT_GT(paints, 1);
  EXPECT_EQ(trainingRun.epochCount, 1000u);
  EXPECT_GT(decisionSurfaceFrame().cell, 0);

  closeDecisionSurface();
  main.reset();
  network.reset();
  releasePatterns(trainingSet);
  setPlatform(nullptr);
  resetSettings(desktop.settings, desktop.flags);
}

}  // namespace
}  // namespace corvalo::test
