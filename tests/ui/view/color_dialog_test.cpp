// The "Change Scale" dialog: initial texts, range checks against the neighbours,
// Defaults, the owner's repaint after every change, the preview bands.
#include "ui/view/color_dialog.h"
#include "ui/desktop/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../core/engine/probe.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/platform/headless/headless.h"
#include "ui/view/color_scale.h"
#include "ui/view/network_view.h"

namespace corvalo::test {
namespace {

// Drives the dialog that edits the colour thresholds, opened by a command from a network view on
// the headless platform. The tests type into edits or click buttons, then check the texts, the
// shared scaleThresholds, the message boxes and how many paints the owning view received.
// Platform, settings and network are globals, so SetUp and TearDown install and reset state around
// each test.
class ColorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    resetNetworkView();
    view = hp.createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, 600, 500, {}}, networkViewProc);
    viewWindow = static_cast<HeadlessWindow*>(view.get());
    viewWindow->show();
    viewWindow->command(ViewCommand::Colors);
    dialog = hp.find("COLOR");
    // A fatal failure in SetUp keeps gtest from running the test body, which uses dialog without a
    // check.
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    resetNetworkView();
    // The view and the network are released while the platform is still installed.
    view.reset();
    network.reset();
    setPlatform(nullptr);
    resetSettings(desktop.settings, desktop.flags);
  }

  // Counts over the window's whole life, so tests compare it with a value taken just before the
  // action.
  int viewPaints() const {
    return static_cast<int>(std::count_if(viewWindow->received.begin(), viewWindow->received.end(),
                                          [](const Message& m) { return m.type == MessageType::Paint; }));
  }
  std::string edit(int k) const { return dialog->text(ScaleId::FirstThreshold + k); }
  // The user types into threshold k's edit and leaves it.
  void enter(int k, const char* text) {
    dialog->type(ScaleId::FirstThreshold + k, text);
    dialog->leave(ScaleId::FirstThreshold + k);
  }

  HeadlessPlatform hp;
  std::unique_ptr<Window> view;
  HeadlessWindow* viewWindow = nullptr;
  HeadlessWindow* dialog = nullptr;
};

TEST_F(ColorDialogTest, OpensOwnedByTheViewWithTrimmedThresholds) {
  EXPECT_EQ(dialog->title(), "Change Scale");
  EXPECT_EQ(dialog->owner(), view.get());
  const char* expected[] = {"-5.0", "-1.0", "-0.5", "0.5", "1.0", "5.0"};
  for (int k = 0; k < kThresholdCount; ++k) EXPECT_EQ(edit(k), expected[k]);
}

TEST_F(ColorDialogTest, RejectedEntriesNameTheNeighboursAndRestore) {
  struct Case {
    int k;
    const char* typed;
    const char* message;
    const char* restored;
  };
  // Threshold 2 must lie between its neighbours, -1.0 and 0.5, so -2 fails, and text that is not
  // wholly a number gets the same message. The first and last thresholds have one neighbour each
  // and a limit of 1000000000 on the open side, which -2000000000 and 1e10 exceed.
  const Case cases[] = {
      {2, "-2", "Enter a value between -1.0 and 0.5", "-0.5"},
      {2, "12abc", "Enter a value between -1.0 and 0.5", "-0.5"},
      {2, "", "Enter a value between -1.0 and 0.5", "-0.5"},
      {0, "-2000000000", "Enter a value between -1000000000.0 and -1.0", "-5.0"},
      {5, "1e10", "Enter a value between 1.0 and 1000000000.0", "5.0"},
  };
  for (const Case& c : cases) {
    dialog->setFocus(kNoId);  // leaving the last edit checks it (and repaints) first
    hp.messages.clear();
    const int before = viewPaints();
    enter(c.k, c.typed);
    ASSERT_EQ(hp.messages.size(), 1u) << c.typed;
    EXPECT_EQ(hp.messages[0].text, c.message);
    EXPECT_EQ(hp.messages[0].caption, "Error");
    EXPECT_EQ(hp.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(edit(c.k), c.restored);
    // A rejection puts the focus back in the edit with its text selected, which is why the loop
    // moves the focus away before the next case.
    EXPECT_EQ(dialog->focus(), ScaleId::FirstThreshold + c.k);
    EXPECT_TRUE(dialog->isAllSelected(ScaleId::FirstThreshold + c.k));
    EXPECT_EQ(scaleThresholds, kDefaultThresholds);
    EXPECT_EQ(viewPaints(), before + 1) << "the view repaints after a rejection too";
  }
}

TEST_F(ColorDialogTest, AcceptedEntryMovesTheBandOfAWeight) {
  settings.layerCount = 2;
  settings.layerSizes[0] = 1;
  settings.layerSizes[1] = 1;
  network = std::make_unique<NeuralNet>(2, settings.layerSizes, -10, 10, settings, desktop.random);
  NeuralNetProbe{*network}.weights()[1][0][0] = 0.6f;
  // 0.6 lies between the thresholds 0.5 and 1.0, which is band 4. Raising threshold 3 to 0.75
  // leaves it below that threshold, in band 3.
  EXPECT_EQ(band(0.6f), 4);
  const int before = viewPaints();
  enter(3, "0.75");
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(edit(3), "0.75");
  // 0.75 is exact in binary, so the float can be compared for equality.
  EXPECT_EQ(scaleThresholds[3], 0.75f);
  EXPECT_EQ(band(0.6f), 3);
  EXPECT_EQ(viewPaints(), before + 1);
  bool cyanWeight = false;
  // With one neuron per layer both stand at the same height, so the weight's line is level. A bias
  // line can be cyan too, but it slants up from below the neurons.
  for (const CanvasOp& op : viewWindow->recording().ofKind(CanvasOpKind::Line))
    if (op.pen == Color{0, 255, 255} && op.from.y == op.to.y) cyanWeight = true;
  EXPECT_TRUE(cyanWeight) << "the repaint drew the 0.6 weight cyan";
}

TEST_F(ColorDialogTest, ANeighboursValueIsAcceptedAndEmptiesTheBand) {
  enter(3, "1");
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(edit(3), "1.0");
  // Thresholds 3 and 4 are now both 1.0: 0.99 is below both, and 1.0 reaches both at once, going
  // from band 3 straight to band 5.
  EXPECT_EQ(band(0.99f), 3);
  EXPECT_EQ(band(1.0f), 5) << "band 4 is empty";
}

TEST_F(ColorDialogTest, DefaultsWriteLeadingSpacesAndRestoreTheScale) {
  enter(3, "0.75");
  enter(0, "-7");
  const int before = viewPaints();
  dialog->click(ScaleId::Defaults);
  // The positive texts carry a leading space here, unlike those the dialog opens with, though the
  // thresholds are the same.
  const char* expected[] = {"-5.0", "-1.0", "-0.5", " 0.5", " 1.0", " 5.0"};
  for (int k = 0; k < kThresholdCount; ++k) EXPECT_EQ(edit(k), expected[k]);
  EXPECT_EQ(scaleThresholds, kDefaultThresholds);
  EXPECT_EQ(viewPaints(), before + 1);
  EXPECT_TRUE(dialog->isVisible()) << "Defaults leaves the dialog open";
}

TEST_F(ColorDialogTest, OkRepaintsTheViewAndTheCloseBoxDoesNot) {
  viewWindow->command(ViewCommand::Colors);
  HeadlessWindow* second = hp.find("COLOR");
  ASSERT_NE(second, dialog) << "each command opens a new dialog";
  // Counts visible dialogs only, so one that is closed but still listed by the platform is left
  // out.
  auto colorDialogs = [&] {
    const std::vector<HeadlessWindow*> live = hp.windows();
    return std::count_if(live.begin(), live.end(),
                         [](HeadlessWindow* w) { return w->name() == "COLOR" && w->isVisible(); });
  };
  EXPECT_EQ(colorDialogs(), 2);

  int before = viewPaints();
  dialog->click(ScaleId::Ok);
  EXPECT_EQ(viewPaints(), before + 1);
  EXPECT_EQ(dialog->dialogResult(), 1);
  before = viewPaints();
  second->closeBox();
  EXPECT_EQ(viewPaints(), before);
  EXPECT_EQ(second->dialogResult(), 0);
  EXPECT_EQ(colorDialogs(), 0);
}

TEST_F(ColorDialogTest, PreviewStacksTheSevenBands) {
  dialog->repaint();
  const Rect area = dialog->controlClient(ScaleId::Preview);
  std::vector<CanvasOp> bands = dialog->recording(ScaleId::Preview).ofKind(CanvasOpKind::Rectangle);
  ASSERT_EQ(bands.size(), 7u);
  // Integer division gives the bands equal heights and leaves up to 6 pixels below the last: a
  // height of 100 gives seven bands of 14, ending at 98.
  const int32_t step = area.height() / 7;
  for (int k = 0; k < kBandCount; ++k) {
    EXPECT_EQ(bands[k].rect, (Rect{0, k * step, area.width(), (k + 1) * step}));
    EXPECT_EQ(bands[k].brush, bandColors[k]);
    EXPECT_EQ(bands[k].pen, bandColors[k]);
  }
}

}  // namespace
}  // namespace corvalo::test
