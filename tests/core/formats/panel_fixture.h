#pragma once
// A headless main window with the controls that show a session's data, and a clean
// session for every test. The readers run as the panel runs them: the wait cursor
// meanwhile, the hidden-layer count of the panel's field, and the panel shown from the
// session afterwards.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/random.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/csv_files.h"
#include "core/session/files.h"
#include "core/session/session.h"
#include "temp_dir.h"
#include "ui/desktop/dialog_port.h"
#include "ui/desktop/session_view.h"
#include "ui/platform/headless/headless.h"
#include "ui/resources/ids.h"

namespace corvalo::test {

inline constexpr ControlTemplate kPanelControls[] = {
    {Id::TrainingFileDisplay, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::TrainingPatterns, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::WeightsFileDisplay, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::SaveWeights, ControlKind::PushButton, "Save Weights", 0, 0, 10, 10},
    {Id::TestingFileDisplay, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::TestingPatterns, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::Test, ControlKind::PushButton, "Test", 0, 0, 10, 10},
    {Id::Train, ControlKind::PushButton, "Train", 0, 0, 10, 10},
    {Id::Stop, ControlKind::PushButton, "Stop", 0, 0, 10, 10},
    {Id::TrainingData, ControlKind::PushButton, "Training Data", 0, 0, 10, 10},
    {Id::LoadWeights, ControlKind::PushButton, "Load Weights", 0, 0, 10, 10},
    {Id::TestingData, ControlKind::PushButton, "Testing Data", 0, 0, 10, 10},
    {Id::HiddenLayers, ControlKind::Edit, "1", 0, 0, 10, 10},
    {Id::Inputs, ControlKind::Display, "1", 0, 0, 10, 10},
    {Id::Outputs, ControlKind::Display, "1", 0, 0, 10, 10},
    {Id::Hidden1 + 0, ControlKind::Edit, "5", 0, 0, 10, 10},
    {Id::Hidden1 + 1, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 2, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 3, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 4, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1Label + 0, ControlKind::Label, "Hidden 1", 0, 0, 10, 10},
    {Id::Hidden1Label + 1, ControlKind::Label, "Hidden 2", 0, 0, 10, 10},
    {Id::Hidden1Label + 2, ControlKind::Label, "Hidden 3", 0, 0, 10, 10},
    {Id::Hidden1Label + 3, ControlKind::Label, "Hidden 4", 0, 0, 10, 10},
    {Id::Hidden1Label + 4, ControlKind::Label, "Hidden 5", 0, 0, 10, 10},
};
inline constexpr ToolbarButton kPanelToolbar[] = {
    {Id::Train, 15, true, true, "Train"},
    {Id::Stop, 16, true, true, "Stop"},
};
inline constexpr DialogTemplate kPanel{"TestPanel", "Corvalo32",  0, 0, 300, 200, "MS Sans Serif", 8, kPanelControls,
                                       {},          kPanelToolbar};

inline const int kAllButtons[] = {Id::SaveWeights, Id::Test, Id::Train, Id::Stop};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    window = hp.createDialogWindow(kPanel, nullptr);
    owner = window.get();
    panel = static_cast<HeadlessWindow*>(window.get());
    session.random.seed(1);
  }
  void TearDown() override {
    owner = nullptr;
    window.reset();
    setPlatform(nullptr);
  }

  // Every data file of the session without a name is named "mark" and every button is
  // enabled, so that a test sees which file name a load cleared (its display no longer
  // shows it then) and which button the panel disables afterwards.
  void markPanel() {
    for (std::string* name : {&settings.trainingFile, &settings.weightsFile, &settings.testFile})
      if (name->empty()) *name = "mark";
    for (int id : {Id::TrainingFileDisplay, Id::TrainingPatterns, Id::WeightsFileDisplay, Id::TestingFileDisplay,
                   Id::TestingPatterns})
      panel->setText(id, "mark");
    for (int id : kAllButtons) panel->enable(id, true);
    panel->toolbarEnable(Id::Train, true);
    panel->toolbarEnable(Id::Stop, true);
  }

  // The loads, as the panel makes them (these names hide the session's own in the tests).
  template <class Load>
  bool asPanel(Load load) {
    platform().setCursor(Cursor::Wait);
    const bool loaded = static_cast<bool>(load());
    platform().setCursor(Cursor::Arrow);
    showSessionData(*window, session);
    return loaded;
  }
  bool readTrainingFile(Session& s, const std::string& name, HiddenLayersFrom from = HiddenLayersFrom::Panel) {
    return asPanel([&] { return corvalo::readTrainingFile(s, name, from, hiddenLayersField(*window)); });
  }
  bool loadTrainingFile(Session& s, const std::string& name, HiddenLayersFrom from) {
    return asPanel([&] { return corvalo::loadTrainingFile(s, name, from, hiddenLayersField(*window)); });
  }
  bool readCsvTrainingFile(Session& s, const std::string& name, HiddenLayersFrom from = HiddenLayersFrom::Panel) {
    return asPanel([&] { return corvalo::readCsvTrainingFile(s, name, from, hiddenLayersField(*window)); });
  }
  bool readTestingFile(Session& s, const std::string& name) {
    return asPanel([&] { return corvalo::readTestingFile(s, name); });
  }
  bool readCsvTestingFile(Session& s, const std::string& name) {
    return asPanel([&] { return corvalo::readCsvTestingFile(s, name); });
  }
  bool loadWeightsFile(Session& s, const std::string& name) {
    return asPanel([&] { return corvalo::loadWeightsFile(s, name); });
  }
  bool loadFile(Session& s, FileKind kind, const std::string& name) {
    if (kind == FileKind::TrainingData) return loadTrainingFile(s, name, HiddenLayersFrom::Panel);
    return asPanel([&] { return corvalo::loadFile(s, kind, name); });
  }

  std::string text(int id) const { return panel->text(id); }
  bool enabled(int id) const { return panel->isEnabled(id); }

  // The one message shown since the start of the test.
  const ShownMessage& onlyMessage() const {
    EXPECT_EQ(hp.messages.size(), 1u);
    static const ShownMessage none{};
    return hp.messages.empty() ? none : hp.messages.front();
  }

  // The cursor was shown as waiting and is an arrow again.
  void expectCursorRestored() const {
    ASSERT_FALSE(hp.cursorHistory.empty());
    EXPECT_EQ(hp.cursorHistory.front(), Cursor::Wait);
    EXPECT_EQ(hp.cursor, Cursor::Arrow);
  }

  void setTopology(std::vector<int32_t> sizes) {
    settings.layerCount = static_cast<int32_t>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) settings.layerSizes[i] = sizes[i];
    panel->setText(Id::HiddenLayers, std::to_string(sizes.size() - 2));
  }

  void buildNetwork() {
    network = std::make_unique<NeuralNet>(settings.layerCount, settings.layerSizes, -10, 10, settings, session.random);
    ASSERT_TRUE(network->isConstructed());
  }

  // The session under test, telling through the desktop's dialogs, and its parts by the
  // names the tests use.
  Session session{&dialogs};
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  std::unique_ptr<NeuralNet>& network = session.network;
  PatternSet& trainingSet = session.trainingSet;
  PatternSet& testingSet = session.testingSet;
  std::optional<Scaling>& currentScaling = session.currentScaling;
  std::optional<Scaling>& testingScaling = session.testingScaling;

  HeadlessPlatform hp;
  std::unique_ptr<Window> window;
  Window* owner = nullptr;
  DialogPort dialogs{owner};
  HeadlessWindow* panel = nullptr;
  TempDir dir;
};

inline const char kXorTraining[] = "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n";
inline const char kXorTesting[] = "[INPUTS] 2\n0 0\n0 1\n1 0\n1 1\n";

}  // namespace corvalo::test
