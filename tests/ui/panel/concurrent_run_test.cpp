// A training run on its worker thread and its helpers while the user edits everything
// the panel leaves available. Built without Qt so that ThreadSanitizer can judge it (label tsan).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "core/engine/run/run_threads.h"
#include "panel_fixture.h"
#include "ui/desktop/desktop.h"
#include "ui/view/decision_surface.h"

namespace corvalo::test {
namespace {

class ConcurrentRun : public PanelTest {
 protected:
  // Every pass of the small network shared among three threads.
  void SetUp() override {
    PanelTest::SetUp();
    desktop.threads = 3;
    desktop.splitWeights = 0;
  }
  void TearDown() override {
    desktop.threads = defaultRunThreads();
    desktop.splitWeights = NeuralNet::kSplitWeights;
    PanelTest::TearDown();
  }

  // 60 patterns of 4 inputs and 2 outputs.
  std::string trainingFile() {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::string text = "[INPUTS] 4\n[OUTPUTS] 2\n";
    for (int p = 0; p < 60; ++p) {
      for (int k = 0; k < 6; ++k) text += std::to_string(k < 4 ? value(gen) : float(p % 2)) + " ";
      text += "\n";
    }
    return file("random.trn", text);
  }

  // One user action from a rotating list of everything that stays enabled in a run.
  // The learning rate and the saturation threshold are disabled by some choices.
  void tryEnter(int id, const char* text) {
    if (w->type(id, text)) w->leave(id);
  }

  void edit(int step) {
    switch (step % 17) {
      case 0: tryEnter(Id::LearningRate, step % 32 ? "0.3" : "0.05"); break;
      case 1: tryEnter(Id::Momentum, step % 32 ? "0.4" : "0"); break;
      case 2: tryEnter(Id::MinWeight, "-5"); break;
      case 3: tryEnter(Id::MaxWeight, step % 32 ? "5" : "7"); break;
      case 4: w->click(Id::UseDbd); break;
      case 5: w->click(Id::RandomizePatterns); break;
      case 6: w->click(Id::Rprop); break;
      case 7: w->click(Id::QuickProp); break;
      case 8: w->click(Id::Batch); break;
      case 9: w->click(Id::Randomize); break;
      case 10: w->click(Id::Perturb); break;
      case 11: w->click(Id::CrossValidate); break;
      case 12: w->click(Id::PreventSaturation); break;
      case 13: tryEnter(Id::Saturation, "60"); break;
      case 14:
        tryEnter(Id::ErrorMargin, "0.05");
        tryEnter(Id::PatternClip, "0.9");
        break;
      case 15: w->click(Id::Online); break;
      case 16: w->command(Id::KeepBest); break;
    }
  }

  // Lets the worker run a few epochs between the actions.
  void editDuringRun(int actions) {
    for (int i = 0; i < actions && trainingRun.running != 0; ++i) {
      const uint32_t before = trainingRun.epochCount;
      pumpUntil([&] { return trainingRun.epochCount >= before + 2 || trainingRun.running == 0; });
      edit(i);
    }
  }

  void startRun() {
    ASSERT_TRUE(w->click(Id::Train));
    ASSERT_TRUE(w->isEnabled(Id::Stop));
  }
};

TEST_F(ConcurrentRun, EditsStopCloseDuringARun) {
  loadTraining(trainingFile());
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  enter(Id::Epochs, "2000000000");
  w->command(Id::ViewErrorPlot);
  w->command(Id::ViewNetwork);
  // The best epoch's copy and its restore at the end run beside the edits.
  w->command(Id::KeepBest);
  settings.patience = 1000000u;

  startRun();
  editDuringRun(64);
  EXPECT_TRUE(network);
  ASSERT_TRUE(w->click(Id::Stop));
  waitForRunEnd();
  EXPECT_GT(trainingRun.epochCount, 64u);

  // A second run: saving the network file reads the fields back meanwhile.
  startRun();
  editDuringRun(20);
  hp.queueSaveFile(dir + "/during.net");
  w->command(Id::SaveNetworkAs);
  editDuringRun(20);
  // New stops the run and waits for it before it frees the network.
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  w->command(Id::NewNetwork);
  EXPECT_FALSE(network);
  EXPECT_EQ(trainingSet.count, 0u);

  // A third run, ended by closing the window.
  loadTraining(trainingFile());
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  startRun();
  editDuringRun(24);
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  w->closeBox();
  EXPECT_TRUE(w->isDestroyed());
  EXPECT_FALSE(network);
  EXPECT_EQ(hp.quitCode, 0);
}

TEST_F(ConcurrentRun, ExitDuringARunAfterACancelledClose) {
  loadTraining(trainingFile());
  enter(Id::Tolerance, "0");
  startRun();
  editDuringRun(8);
  hp.queueAnswer(Answer::Cancel);
  w->command(Id::Exit);
  EXPECT_FALSE(w->isDestroyed());
  waitForRunEnd();  // the run stays stopped
  startRun();
  editDuringRun(8);
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  w->command(Id::Exit);
  EXPECT_TRUE(w->isDestroyed());
}

// The decision surface shown, drawn and hovered through a run with edits that shuffle
// the rows and change the weights: its copies come from the hand-overs alone.
TEST_F(ConcurrentRun, TheDecisionSurfaceThroughARunWithEdits) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::string text = "[INPUTS] 2\n[OUTPUTS] 2\n";
  for (int p = 0; p < 60; ++p) {
    const float x = value(gen), y = value(gen);
    text += std::to_string(x) + " " + std::to_string(y) + (x > y ? " 1 0\n" : " 0 1\n");
  }
  loadTraining(file("plane.trn", text));
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  enter(Id::Epochs, "2000000000");
  ASSERT_TRUE(w->click(Id::RandomizePatterns));  // every epoch reorders the rows in place
  w->command(Id::ViewDecisionSurface);
  auto* surface = static_cast<HeadlessWindow*>(decisionSurfaceWindow());
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(surface->isVisible());

  const auto redraws = [&] {
    size_t timers = 0;
    for (const Message& m : surface->received) timers += m.type == MessageType::Timer;
    return timers;
  };
  startRun();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; trainingRun.running != 0; ++i) {
    const uint32_t before = trainingRun.epochCount;
    pumpUntil([&] { return trainingRun.epochCount >= before + 2 || trainingRun.running == 0; });
    surface->repaint();
    surface->send(Message{MessageType::MouseMove, 0, 0, Point{150, 150}});
    if (i % 4 == 0) edit(i);
    // Past a few of its intervals the surface has drawn copies of the run; on a busy
    // machine its timer may come later than the clock says, so the run goes on until it has.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if ((elapsed > 6 * kSurfaceInterval && redraws() >= 2) || elapsed > 200 * kSurfaceInterval) break;
  }
  ASSERT_TRUE(w->click(Id::Stop));
  waitForRunEnd();
  EXPECT_GE(redraws(), 2u);
}

}  // namespace
}  // namespace corvalo::test
