// Corvalo16's training run: no worker thread; Train starts timer 1 on the main window and
// every tick runs one epoch there. The ticks are fired by hand, one at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/settings/profile.h"
#include "panel_fixture.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/panel_internal.h"

namespace corvalo::test {
namespace {

static_assert(!profile.workerThread, "the Corvalo16 suite");

class TimerRun : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    loadTraining(xorTraining());
    w->click(Id::CrossValidate);  // all four patterns trained
    ASSERT_EQ(settings.plotMem, 0);
  }
  bool tick() { return hp.fireTimer(*w, kRunTimer); }
  bool runGoesOn() const { return w->hasTimer(kRunTimer) && trainingRun.running != 0; }
  void expectControlsBack() {
    EXPECT_FALSE(w->hasTimer(kRunTimer));
    EXPECT_EQ(trainingRun.running, 0);
    EXPECT_TRUE(w->isEnabled(Id::Train));
    EXPECT_FALSE(w->isEnabled(Id::Stop));
    EXPECT_TRUE(w->isEnabled(Id::TrainingData));
  }
};

TEST_F(TimerRun, EachTickRunsOneEpochOnThisThread) {
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->click(Id::Train));
  EXPECT_TRUE(runGoesOn());
  EXPECT_FALSE(w->isEnabled(Id::Train));
  EXPECT_TRUE(w->isEnabled(Id::Stop));
  EXPECT_FALSE(w->isEnabled(Id::TrainingData));
  EXPECT_EQ(w->text(Id::EpochDisplay), "");       // nothing trains before the first tick
  EXPECT_FALSE(trainingRun.networkInUse.load());  // a paint between ticks reads the network

  for (int epoch = 1; epoch <= 3; ++epoch) {
    ASSERT_TRUE(tick());
    EXPECT_EQ(trainingRun.epochCount, static_cast<uint32_t>(epoch));
    EXPECT_EQ(w->text(Id::EpochDisplay), std::to_string(epoch));
    EXPECT_EQ(errorHistory.count, static_cast<uint32_t>(epoch));
  }
  EXPECT_EQ(w->text(Id::RmsErrorDisplay).empty(), false);

  // Randomize acts at once: between two epochs is where every handler runs here.
  const float before = network->getWeights()[1][0][0];
  ASSERT_TRUE(w->click(Id::Randomize));
  EXPECT_NE(network->getWeights()[1][0][0], before);
  enter(Id::MaxWeight, "0");
  EXPECT_EQ(network->getMaxWeight(), 0);
  EXPECT_TRUE(runGoesOn());
}

// The tick that finds a stop condition ends the run without an epoch.
TEST_F(TimerRun, StopConditions) {
  const struct {
    const char* name;
    int field;
    const char* value;
    uint32_t epochs;  // epochs run
  } cases[] = {
      {"epoch limit", Id::Epochs, "2", 2},
      {"tolerance", Id::Tolerance, "1", 1},
      {"every pattern correct", Id::ErrorMargin, "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enter(Id::Epochs, "100000");
    enter(Id::Tolerance, "0");
    enter(Id::ErrorMargin, "0");
    enter(c.field, c.value);
    ASSERT_TRUE(w->click(Id::Train));
    int ticks = 0;
    while (runGoesOn() && ticks < 10) {
      ASSERT_TRUE(tick());
      ++ticks;
    }
    EXPECT_EQ(ticks, static_cast<int>(c.epochs) + 1);
    EXPECT_EQ(trainingRun.epochCount, c.epochs);
    EXPECT_EQ(w->text(Id::EpochDisplay), std::to_string(c.epochs));
    expectControlsBack();
    EXPECT_FALSE(tick());
  }
}

TEST_F(TimerRun, StopAndExitEndTheRunAtOnce) {
  ASSERT_TRUE(w->click(Id::Train));
  ASSERT_TRUE(tick());
  ASSERT_TRUE(tick());
  ASSERT_TRUE(w->click(Id::Stop));
  expectControlsBack();
  EXPECT_EQ(trainingRun.epochCount, 2u);
  EXPECT_FALSE(tick());

  // Exit ends the run before the save prompts; cancelling them keeps the program.
  ASSERT_TRUE(w->click(Id::Train));
  ASSERT_TRUE(tick());
  hp.queueAnswer(Answer::Cancel);
  w->command(Id::Exit);
  EXPECT_FALSE(w->isDestroyed());
  expectControlsBack();
  EXPECT_EQ(trainingRun.epochCount, 1u);
}

TEST_F(TimerRun, ACancelledCloseLeavesTheRunGoing) {
  ASSERT_TRUE(w->click(Id::Train));
  ASSERT_TRUE(tick());
  hp.queueAnswer(Answer::Cancel);  // "Network not saved"
  w->closeBox();
  EXPECT_FALSE(w->isDestroyed());
  EXPECT_TRUE(runGoesOn());
  ASSERT_TRUE(tick());
  EXPECT_EQ(trainingRun.epochCount, 2u);

  // Answered, the prompts let the close go on: the run ends and the window goes.
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  w->closeBox();
  EXPECT_TRUE(w->isDestroyed());
  EXPECT_EQ(trainingRun.running, 0);
  EXPECT_EQ(trainingRun.epochCount, 2u);
}

// A weights save during a run (the Close prompt's Yes) pauses the timer while its dialog
// is open; a cancelled dialog abandons the close and the run goes on.
TEST_F(TimerRun, SaveWeightsPausesTheTimerWhileItsDialogIsOpen) {
  ASSERT_TRUE(w->click(Id::Train));
  ASSERT_TRUE(tick());
  int dialogs = 0;
  hp.whileFileDialogOpen = [&] {
    ++dialogs;
    EXPECT_FALSE(w->hasTimer(kRunTimer));
    EXPECT_FALSE(tick());
  };
  hp.queueAnswer(Answer::No);   // "Network not saved"
  hp.queueAnswer(Answer::Yes);  // "Weights not saved": the save dialog, cancelled
  hp.queueSaveFile(std::nullopt);
  w->closeBox();
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(w->isDestroyed());
  EXPECT_TRUE(runGoesOn());
  ASSERT_TRUE(tick());
  EXPECT_EQ(trainingRun.epochCount, 2u);

  const std::string saved = dir + "/run.wts";
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::Yes);
  hp.queueSaveFile(saved);
  w->closeBox();
  hp.whileFileDialogOpen = nullptr;
  EXPECT_EQ(dialogs, 2);
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_TRUE(w->isDestroyed());
  EXPECT_EQ(trainingRun.running, 0);
}

}  // namespace
}  // namespace corvalo::test
