#pragma once
// A started program on the headless back end, a scratch directory, and helpers that
// play the user.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/csv_files.h"
#include "temp_dir.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/panel.h"
#include "ui/platform/headless/headless.h"
#include "ui/resources/ids.h"

namespace corvalo::test {

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    flags = PanelFlags{};
    settings.targetColumns.clear();
    forgetScaling(desktop);
    network.reset();
    releasePatterns(trainingSet);
    releasePatterns(testingSet);
    int exitCode = -5;
    ASSERT_TRUE(startProgram(windows, exitCode));
    w = static_cast<HeadlessWindow*>(mainWindow);
  }

  void TearDown() override {
    trainingRun.running = 0;
    endProgram(windows);
    network.reset();
    releasePatterns(trainingSet);
    releasePatterns(testingSet);
    setPlatform(nullptr);
  }

  std::string file(const std::string& name, const std::string& content) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string xorTraining() { return file("xor.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n"); }
  std::string xorTesting() { return file("xor.tst", "[INPUTS] 2\n0 0\n0 1\n1 0\n1 1\n"); }

  // Loads a training file through the Training Data button.
  void loadTraining(const std::string& path) {
    hp.queueOpenFile(path);
    ASSERT_TRUE(w->click(Id::TrainingData));
    ASSERT_TRUE(flags.trainingLoaded);
  }
  void loadTesting(const std::string& path) {
    hp.queueOpenFile(path);
    ASSERT_TRUE(w->click(Id::TestingData));
    ASSERT_TRUE(flags.testingLoaded);
  }

  // Handles the worker's hand-overs until `done`, failing after 20 s instead of hanging.
  void pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      hp.processPending();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "timed out";
        trainingRun.running = 0;
        return;
      }
    }
  }
  // Until the run has given the controls back (Train enabled again).
  void waitForRunEnd() {
    pumpUntil([&] { return w->isEnabled(Id::Train) && !w->isEnabled(Id::Stop); });
  }

  // Types into an edit and leaves it.
  void enter(int id, const std::string& text) {
    ASSERT_TRUE(w->type(id, text));
    w->leave(id);
  }

  std::string lastMessage() const { return hp.messages.empty() ? "" : hp.messages.back().text; }

  HeadlessPlatform hp;
  ProgramWindows windows;
  HeadlessWindow* w = nullptr;
  TempDir scratch;
  const std::string dir = scratch.dir().string();
};

}  // namespace corvalo::test
