// The error plot through the recording canvas: frame geometry, scale and tick labels,
// legend, incremental segments and the restart after a compression.
#include "ui/plot/error_plot.h"
#include "ui/desktop/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/engine/run/training_run.h"
#include "core/settings/settings.h"
#include "temp_dir.h"
#include "ui/platform/headless/headless.h"

namespace corvalo::test {
namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kBlue{0, 0, 255};
// 1.333333 * 0.6f in double, stored in single precision.
const float kScaleOf06 = static_cast<float>(1.333333 * 0.6f);

class ErrorPlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    resetErrorPlot();
    settings.plotMem = 0;
    errorHistory.count = 0;
    errorHistory.epochsPerEntry = 1;
    errorHistory.rescalePending = 0;
    for (uint32_t i = 0; i < kHistorySize; ++i) {
      errorHistory.trainingErrors[i] = 0.0f;
      errorHistory.testingErrors[i] = 0.0f;
      errorHistory.entryEpochs[i] = 0;  // entry e then stands for epoch e + 1
    }
    window = hp.createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 0, 0, 600, 500, {}}, errorPlotProc);
    hw = static_cast<HeadlessWindow*>(window.get());
    hw->show();
    hw->setClientSize(500, 400);
  }
  void TearDown() override {
    window.reset();
    setPlatform(nullptr);
    settings.plotMem = 1;
  }

  // Appends one entry and notifies the plot, as the run driver does.
  void record(float training, float testing = 0.0f) {
    const uint32_t n = errorHistory.count;
    errorHistory.trainingErrors[n] = training;
    errorHistory.testingErrors[n] = testing;
    errorHistory.count = n + 1;
    hw->send(Message{MessageType::User});
  }
  void startRun() {
    errorHistory.count = 0;
    errorHistory.epochsPerEntry = 1;
    errorHistory.rescalePending = 1;
  }
  std::vector<CanvasOp> ops(CanvasOpKind kind) { return hw->recording().ofKind(kind); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const CanvasOp& op : ops(CanvasOpKind::Text)) out.push_back(op.text);
    return out;
  }
  void clearRecording() { hw->recording().ops.clear(); }

  HeadlessPlatform hp;
  std::unique_ptr<Window> window;
  HeadlessWindow* hw = nullptr;
};

// 500 x 400: mx = 50, my = 40, ticks 8 and 6 long, 106 and 133 apart.
TEST_F(ErrorPlotTest, PaintBeforeTrainingDrawsOnlyTheFrame) {
  const std::vector<CanvasOp> lines = ops(CanvasOpKind::Line);
  ASSERT_EQ(lines.size(), 2u + 3u + 3u);
  EXPECT_EQ(lines[0].from, (Point{50, 40}));
  EXPECT_EQ(lines[0].to, (Point{50, 360}));
  EXPECT_EQ(lines[1].to, (Point{450, 360}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[2 + i].from, (Point{42, 40 + 106 * i}));
    EXPECT_EQ(lines[2 + i].to, (Point{50, 40 + 106 * i}));
    EXPECT_EQ(lines[5 + i].from, (Point{450 - 133 * i, 360}));
    EXPECT_EQ(lines[5 + i].to, (Point{450 - 133 * i, 366}));
  }
  for (const CanvasOp& l : lines) EXPECT_EQ(l.pen, kBlack);

  const std::vector<CanvasOp> text = ops(CanvasOpKind::Text);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].text, "Error");
  EXPECT_EQ(text[0].to, (Point{25, 200}));
  EXPECT_EQ(text[0].font.escapement, 900);
  EXPECT_EQ(text[0].font.height, 20);
  EXPECT_EQ(text[0].hAlign, HAlign::Center);
  EXPECT_EQ(text[0].vAlign, VAlign::Baseline);
  EXPECT_EQ(text[1].text, "Epoch");
  EXPECT_EQ(text[1].to, (Point{250, 380}));
  EXPECT_EQ(text[1].font.escapement, 0);
  EXPECT_EQ(errorPlotState().region, (Rect{51, 40, 450, 359}));
}

TEST_F(ErrorPlotTest, FirstErrorSetsScaleAndLabels) {
  startRun();
  clearRecording();
  record(0.6f);
  EXPECT_EQ(errorPlotState().scaleMaximum, kScaleOf06);
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.7g", errorPlotState().scaleMaximum);
  EXPECT_STREQ(shown, "0.7999998");
  EXPECT_EQ(errorPlotState().lastSlot, 249);
  EXPECT_EQ(errorHistory.rescalePending, 0);

  const std::vector<std::string> t = texts();
  const std::vector<std::string> labels(t.begin() + 2, t.begin() + 10);
  EXPECT_EQ(labels, (std::vector<std::string>{"0.80", "0.53", "0.27", "0.00", "250", "167", "84", "0"}));
  // Label font: trunc(500 * 0.03) is 14; error labels hang right of the ticks' ends.
  const std::vector<CanvasOp> text = ops(CanvasOpKind::Text);
  EXPECT_EQ(text[2].font.height, 14);
  EXPECT_EQ(text[2].hAlign, HAlign::Right);
  EXPECT_EQ(text[2].vAlign, VAlign::Bottom);
  EXPECT_EQ(text[2].to, (Point{42, 40 + 14 / 2}));
  EXPECT_EQ(text[5].to, (Point{42, 40 + 3 * 106 + 7}));
  EXPECT_EQ(text[6].hAlign, HAlign::Center);
  EXPECT_EQ(text[6].vAlign, VAlign::Top);
  EXPECT_EQ(text[6].to, (Point{450, 366}));
  EXPECT_EQ(text[9].to, (Point{450 - 3 * 133, 366}));
}

TEST_F(ErrorPlotTest, EpochLabelsFollowCompressions) {
  startRun();
  record(0.6f);
  const std::vector<std::vector<std::string>> expected = {{"1000", "668", "336", "0"}, {"4000", "2672", "1344", "0"}};
  uint32_t perEntry = 1;
  for (const std::vector<std::string>& want : expected) {
    perEntry *= 4;
    errorHistory.epochsPerEntry = perEntry;
    errorHistory.count = 62;
    errorHistory.rescalePending = 1;
    clearRecording();
    record(0.5f);
    const std::vector<std::string> t = texts();
    EXPECT_EQ(std::vector<std::string>(t.begin() + 6, t.begin() + 10), want);
    EXPECT_EQ(errorPlotState().scaleMaximum, kScaleOf06) << "entry 0 keeps the scale";
  }
}

TEST_F(ErrorPlotTest, ScaleTakesTheLargerFirstErrorUnderCrossValidation) {
  settings.plotMem = 1;
  startRun();
  record(0.3f, 0.6f);
  EXPECT_EQ(errorPlotState().scaleMaximum, kScaleOf06);
  settings.plotMem = 0;
  startRun();
  record(0.3f, 0.6f);
  EXPECT_EQ(errorPlotState().scaleMaximum, static_cast<float>(1.333333 * 0.3f));
}

// Box of the plot region at 500 x 400: L 51, T 40, R 450, B 359.
TEST_F(ErrorPlotTest, LegendFrameDependsOnCrossValidation) {
  struct Case {
    int32_t plotMem;
    std::vector<std::string> labels;
    int32_t frameBottom;
  };
  const Case cases[] = {{0, {"Training Error"}, 86},                     // trunc(40 + 0.13 * 359)
                        {1, {"Training Error", "Testing Error"}, 104}};  // 0.18 * 359
  for (const Case& c : cases) {
    settings.plotMem = c.plotMem;
    startRun();
    clearRecording();
    record(0.6f, 0.6f);
    std::vector<std::string> legend;
    for (const CanvasOp& op : ops(CanvasOpKind::Text))
      if (op.text.find("Error") != std::string::npos && op.text != "Error") legend.push_back(op.text);
    EXPECT_EQ(legend, c.labels);

    // The frame: the last closed polyline of four black lines before the segments.
    std::vector<CanvasOp> lines = ops(CanvasOpKind::Line);
    auto frameStart = std::find_if(lines.begin(), lines.end(), [](const CanvasOp& l) {
      return l.from == Point{334, 65};  // (L + 0.63 R, T + 0.07 B)
    });
    ASSERT_NE(frameStart, lines.end()) << "plotMem " << c.plotMem;
    EXPECT_EQ(frameStart->to, (Point{424, 65}));
    EXPECT_EQ((frameStart + 1)->to, (Point{424, c.frameBottom}));
    EXPECT_EQ((frameStart + 2)->to, (Point{334, c.frameBottom}));
    EXPECT_EQ((frameStart + 3)->to, (Point{334, 65}));

    const CanvasOp& blue = *(frameStart - (c.plotMem ? 2 : 1));
    EXPECT_EQ(blue.pen, kBlue);
    // 0.7 * 450 is just below 315 in extended precision.
    EXPECT_EQ(blue.from, (Point{343, 75}));
    EXPECT_EQ(blue.to, (Point{365, 75}));
    if (c.plotMem) {
      EXPECT_EQ((frameStart - 1)->pen, kRed);
      EXPECT_EQ((frameStart - 1)->from.y, 93);
    }
    const std::vector<CanvasOp> text = ops(CanvasOpKind::Text);
    const CanvasOp& training = text[text.size() - c.labels.size()];
    EXPECT_EQ(training.font.height, 9);  // trunc(450 * 0.02)
    EXPECT_EQ(training.hAlign, HAlign::Left);
    EXPECT_EQ(training.vAlign, VAlign::Bottom);
    EXPECT_EQ(training.to, (Point{366, 75 + 9 / 2}));
  }
}

TEST_F(ErrorPlotTest, EachEntryAddsOneClippedSegmentPerCurve) {
  settings.plotMem = 1;
  startRun();
  record(0.6f, 0.3f);
  clearRecording();
  record(0.45f, 0.15f);
  const std::vector<CanvasOp> lines = ops(CanvasOpKind::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(ops(CanvasOpKind::Text).empty()) << "no labels or legend for a plain entry";
  // Entry 1 at x = 51 + trunc(1 / 249 * 399) = 52; y = 359 - trunc(e / max * 319).
  EXPECT_EQ(lines[0].pen, kBlue);
  EXPECT_EQ(lines[0].from, (Point{51, 359 - 239}));
  EXPECT_EQ(lines[0].to, (Point{52, 359 - 179}));
  EXPECT_EQ(lines[1].pen, kRed);
  EXPECT_EQ(lines[1].from, (Point{51, 359 - 119}));
  EXPECT_EQ(lines[1].to, (Point{52, 359 - 59}));
  for (const CanvasOp& l : lines) EXPECT_EQ(l.clip, (Rect{51, 40, 450, 359}));
}

TEST_F(ErrorPlotTest, FullHistorySpansTheBoxAndCompressionRestarts) {
  startRun();
  record(0.6f);
  for (uint32_t i = 1; i < kHistorySize; ++i) record(0.6f - 0.002f * i);
  EXPECT_EQ(ops(CanvasOpKind::Line).back().to.x, 450) << "entry 249 at the right edge";

  // The driver keeps entries 0, 4, ..., 244 and asks for a restart.
  for (uint32_t i = 1; i < 62; ++i) errorHistory.trainingErrors[i] = errorHistory.trainingErrors[4 * i];
  errorHistory.count = 62;
  errorHistory.epochsPerEntry = 4;
  errorHistory.rescalePending = 1;
  clearRecording();
  record(0.1f);
  const std::vector<CanvasOp> fills = ops(CanvasOpKind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, (Rect{51, 40, 450, 359}));
  std::vector<CanvasOp> blue;
  for (const CanvasOp& l : ops(CanvasOpKind::Line))
    if (l.pen == kBlue && l.from.y == l.to.y && l.to.x - l.from.x > 5)
      continue;  // legend
    else if (l.pen == kBlue)
      blue.push_back(l);
  ASSERT_EQ(blue.size(), 63u);
  EXPECT_EQ(blue.front().from.x, 51);
  EXPECT_EQ(blue.back().to.x, 51 + 62 * 399 / 249);  // the left quarter
}

TEST_F(ErrorPlotTest, RepaintRedrawsEveryEntryFromTheLeftEdge) {
  startRun();
  record(0.6f);
  record(0.5f);
  record(0.4f);
  clearRecording();
  hw->repaint();
  std::vector<CanvasOp> segments;
  for (const CanvasOp& l : ops(CanvasOpKind::Line))
    if (l.clip && l.pen == kBlue && l.from.y != l.to.y) segments.push_back(l);
  ASSERT_EQ(segments.size(), 3u);
  // The first starts at the client's left edge, outside the region, so it is clipped away.
  EXPECT_EQ(segments[0].from, (Point{0, 400 - 300}));
  EXPECT_EQ(segments[0].to, (Point{51, 359 - 239}));
  EXPECT_EQ(errorHistory.rescalePending, 0);
  EXPECT_EQ(errorPlotState().nextEntry, 3u);
}

TEST_F(ErrorPlotTest, TurningCrossValidationOffRepaintsWithoutTheTestingCurve) {
  settings.plotMem = 1;
  startRun();
  record(0.3f, 0.6f);
  record(0.25f, 0.5f);
  settings.plotMem = 0;
  clearRecording();
  hw->repaint();
  for (const CanvasOp& l : ops(CanvasOpKind::Line)) EXPECT_NE(l.pen, kRed);
  const std::vector<std::string> t = texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "Testing Error"), 0);
  EXPECT_EQ(std::count(t.begin(), t.end(), "Training Error"), 1);
  EXPECT_EQ(errorPlotState().scaleMaximum, kScaleOf06) << "the scale stays";
}

TEST_F(ErrorPlotTest, ZeroFirstErrorDrawsNoScaleAndKeepsTheRequest) {
  startRun();
  clearRecording();
  record(0.0f);
  EXPECT_EQ(errorPlotState().scaleMaximum, 0.0f);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Error", "Epoch"}));
  EXPECT_EQ(errorHistory.rescalePending, 1);
  EXPECT_TRUE(ops(CanvasOpKind::Fill).empty());
}

TEST_F(ErrorPlotTest, NonFiniteErrorsStayOutsideThePlot) {
  startRun();
  record(0.6f);
  record(std::numeric_limits<float>::infinity());
  record(std::numeric_limits<float>::quiet_NaN());
  const Rect region = errorPlotState().region;
  const CanvasOp last = ops(CanvasOpKind::Line).back();
  EXPECT_EQ(last.clip, region);
  EXPECT_GE(last.to.y, region.bottom);  // not a number: drawn at the bottom edge, clipped
}

TEST_F(ErrorPlotTest, CloseAndCommandOnlyHide) {
  hw->closeBox();
  EXPECT_FALSE(hw->isVisible());
  EXPECT_FALSE(hw->isDestroyed());
  hw->show();
  hw->command(1);
  EXPECT_FALSE(hw->isVisible());
  EXPECT_EQ(hw->send(Message{MessageType::QueryEndSession}), 1);
}

// Fonts follow the width by their formulas (titles 0.04 W, labels 0.03 W, legend 0.02 of
// the box's right edge), held between 9 and 24 px: readable in the default 306 x 214
// window, clear of the axes in a large one.
TEST_F(ErrorPlotTest, FontsScaleWithTheWidthWithinReadableSizes) {
  startRun();
  record(0.6f);
  const struct {
    int32_t width, title, label, legend;
  } cases[] = {
      {120, 9, 9, 9}, {306, 12, 9, 9}, {500, 20, 14, 9}, {1000, 24, 24, 18}, {2000, 24, 24, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    clearRecording();
    hw->setClientSize(c.width, 300);
    std::map<std::string, int32_t> heights;
    for (const CanvasOp& op : ops(CanvasOpKind::Text)) heights[op.text] = op.font.height;
    EXPECT_EQ(heights.at("Error"), c.title);
    EXPECT_EQ(heights.at("Epoch"), c.title);
    EXPECT_EQ(heights.at("0.00"), c.label);
    EXPECT_EQ(heights.at("250"), c.label);
    EXPECT_EQ(heights.at("Training Error"), c.legend);
  }
  const CanvasOp epoch = ops(CanvasOpKind::Text)[1];
  EXPECT_EQ(epoch.text, "Epoch");
  EXPECT_EQ(epoch.to, (Point{1000, 300 - 30 + 15}));
}

// --- The context menu: logarithmic scale, fit to data, image and data files ---

class ErrorPlotMenuTest : public ErrorPlotTest {
 protected:
  void choose(int command) {
    hp.queuePopup(command);
    hw->send(Message{MessageType::ContextMenu, 0, 0, Point{100, 100}});
  }
  bool hasLine(Point from, Point to, Color pen) {
    for (const CanvasOp& op : ops(CanvasOpKind::Line))
      if (op.from == from && op.to == to && op.pen == pen) return true;
    return false;
  }
};

TEST_F(ErrorPlotMenuTest, MenuShowsTheScaleChecks) {
  choose(PlotCommand::LogScale);
  ASSERT_EQ(hw->lastPopup.size(), 5u);
  EXPECT_FALSE(hw->lastPopup[3].checked);
  choose(0);
  EXPECT_TRUE(hw->lastPopup[3].checked);  // "&Logarithmic Scale"
  EXPECT_FALSE(hw->lastPopup[4].checked);
}

TEST_F(ErrorPlotMenuTest, LogScaleDrawsOneTickPerDecade) {
  startRun();
  record(6.0f);
  record(0.6f);
  record(0.06f);
  clearRecording();
  choose(PlotCommand::LogScale);
  // Top 1.333333 * 6 = 8 rounds up to 10^1; four decades below it, 80 pixels apart.
  EXPECT_EQ(errorPlotState().highDecade, 1);
  EXPECT_EQ(errorPlotState().lowDecade, -3);
  const std::vector<std::string> t = texts();
  for (const char* label : {"0.001", "0.01", "1", "10"})
    EXPECT_NE(std::find(t.begin(), t.end(), label), t.end()) << label;
  // 0.1 falls at the middle of the axis, where the upright "Error" title stands: its tick
  // stays, its label is left out.
  EXPECT_EQ(std::find(t.begin(), t.end(), "0.1"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "8.00"), t.end()) << "no linear labels";
  for (const int32_t y : {360, 280, 200, 120, 40}) EXPECT_TRUE(hasLine({42, y}, {50, y}, kBlack)) << y;
  // 0.06 lies 1.778 decades above 0.001: 359 - trunc(0.44454 * 319) = 218, at entry 2.
  // 0.6 lies 2.778 decades up: 359 - trunc(0.69454 * 319) = 138, at entry 1.
  EXPECT_TRUE(hasLine({52, 138}, {54, 218}, kBlue));
}

TEST_F(ErrorPlotMenuTest, FitToDataTakesTheRecordedRange) {
  startRun();
  record(2.0f);
  record(3.0f);
  record(0.5f);
  EXPECT_EQ(errorPlotState().scaleMaximum, static_cast<float>(1.333333 * 2.0f));
  choose(PlotCommand::FitToData);
  EXPECT_EQ(errorPlotState().scaleMaximum, 3.0f);
  const std::vector<std::string> t = texts();
  EXPECT_NE(std::find(t.begin(), t.end(), "3.00"), t.end());
  choose(PlotCommand::LogScale);
  EXPECT_EQ(errorPlotState().lowDecade, -1);  // 0.5
  EXPECT_EQ(errorPlotState().highDecade, 1);  // 3
  choose(PlotCommand::FitToData);             // off again: four decades below 10^1 (2.67)
  EXPECT_EQ(errorPlotState().lowDecade, -3);
}

// Under Fit to Data the scale follows the entries of a run: an error that rises above
// the top (or, on the logarithmic scale, falls below the lowest decade) rescales the
// plot, so the curve never leaves the axes. Errors that are not finite stay out of it.
TEST_F(ErrorPlotMenuTest, FitToDataFollowsTheRun) {
  struct Case {
    bool logScale;
    std::vector<float> errors;
    float top;          // the scale maximum after the last entry
    int32_t low, high;  // the decades after the last entry
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {false, {1.0f, 1.5f, 3.0f, inf, 2.0f}, 3.0f, -1, 1},
      {true, {1.0f, 0.1f, 0.0002f, 0.5f}, 1.0f, -4, 0},
      {true, {0.02f, 0.2f, 40.0f}, 40.0f, -2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors.back());
    resetErrorPlot();
    if (c.logScale) choose(PlotCommand::LogScale);
    choose(PlotCommand::FitToData);  // before the run: its entries set the scale
    startRun();
    for (const float e : c.errors) {
      record(e);
      if (!std::isfinite(e)) continue;
      // The newest point of the training curve lies on the plot region, or for the
      // lowest error on the row below it, just above the axis.
      const Rect region = errorPlotState().region;
      const std::vector<CanvasOp> lines = ops(CanvasOpKind::Line);
      const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const CanvasOp& op) { return op.pen == kBlue; });
      ASSERT_NE(last, lines.rend());
      EXPECT_GE(last->to.y, region.top) << e;
      EXPECT_LE(last->to.y, region.bottom) << e;
    }
    EXPECT_EQ(errorPlotState().scaleMaximum, c.top);
    if (c.logScale) {
      EXPECT_EQ(errorPlotState().lowDecade, c.low);
      EXPECT_EQ(errorPlotState().highDecade, c.high);
    }
  }
}

TEST_F(ErrorPlotMenuTest, SaveDataWritesOneRowPerEntryWithItsEpoch) {
  settings.plotMem = 1;
  startRun();
  const uint32_t epochs[] = {1, 5, 9};
  for (uint32_t e = 0; e < 3; ++e) errorHistory.entryEpochs[e] = epochs[e];
  record(0.5f, 0.6f);
  record(0.25f, 0.125f);
  record(1e-5f, 3.0f);
  const TempDir dir;
  const std::string path = dir.path("plot_history.csv");
  hp.queueSaveFile(path);
  choose(PlotCommand::SaveData);
  ASSERT_EQ(hp.saveDialogs.size(), 1u);
  EXPECT_STREQ(hp.saveDialogs[0].defaultExtension, "csv");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[256] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "epoch,training_error,testing_error\r\n1,0.5,0.6\r\n5,0.25,0.125\r\n9,1e-05,3\r\n");
}

TEST_F(ErrorPlotMenuTest, SaveImageDrawsTheWholePlotAtTwiceTheSize) {
  startRun();
  record(0.6f);
  record(0.3f);
  const ErrorPlotState before = errorPlotState();
  hp.queueSaveFile("/somewhere/plot@2x.PNG");
  choose(PlotCommand::SaveImage);
  ASSERT_EQ(hp.savedImages.size(), 1u);
  const HeadlessPlatform::SavedImage& image = hp.savedImages[0];
  EXPECT_EQ(image.path, "/somewhere/plot@2x.PNG");
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, 800);
  // Both entries' segment at the doubled size: from x = 101 to 101 + trunc(799 / 249).
  const bool curve = std::any_of(image.ops.begin(), image.ops.end(), [](const CanvasOp& op) {
    return op.kind == CanvasOpKind::Line && op.pen == kBlue && op.from.x == 101 && op.to.x == 104;
  });
  EXPECT_TRUE(curve);
  EXPECT_EQ(errorPlotState().nextEntry, before.nextEntry);
  EXPECT_EQ(errorPlotState().lastX, before.lastX);
  EXPECT_EQ(errorPlotState().region, before.region);

  hp.imageSaveSucceeds = false;
  hp.queueSaveFile("/somewhere/plot.png");
  choose(PlotCommand::SaveImage);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Could not write file plot.png!");
}

// --- Fit to Data: round axes, grid, the entry under the pointer, zoom ---

TEST(RoundAxis, EndsAndStepsAreOneTwoOrFiveTimesAPowerOfTen) {
  const struct {
    double low, high, minStep;
    RoundAxis axis;
  } cases[] = {
      {0.5, 3.0, 0.0, {0.5, 3.0, 0.5}},          {0.25, 0.9, 0.0, {0.2, 1.0, 0.2}},
      {0.3, 0.7, 0.0, {0.3, 0.7, 0.1}},  // 0.3 / 0.1 must not round out a step
      {0.0123, 0.0456, 0.0, {0.01, 0.05, 0.01}}, {1.0, 1.0, 0.0, {0.4, 1.6, 0.2}},  // one value: widened by half of it
      {0.0, 7.0, 1.0, {0.0, 8.0, 2.0}},          {0.0, 2.0, 1.0, {0.0, 2.0, 1.0}},  // epochs: never a step below 1
      {0.0, 1234.0, 1.0, {0.0, 1500.0, 500.0}},                                     // 247 a step: 500
  };
  for (const auto& c : cases) {
    const RoundAxis a = roundAxis(c.low, c.high, c.minStep);
    EXPECT_NEAR(a.low, c.axis.low, 1e-12) << c.low << ".." << c.high;
    EXPECT_NEAR(a.high, c.axis.high, 1e-12) << c.low << ".." << c.high;
    EXPECT_NEAR(a.step, c.axis.step, 1e-12) << c.low << ".." << c.high;
  }
}

class FittedPlotTest : public ErrorPlotMenuTest {
 protected:
  static constexpr Color kGrid{224, 224, 224};
  static constexpr Color kGrey{128, 128, 128};
  // Four entries at epochs 1 to 4 with Fit to Data on from the start: errors 0.25 to 0.9
  // give the error axis 0.2 to 1.0 in steps of 0.2, the epochs 0 to 4 in steps of 1.
  // Region (51, 40)-(450, 359).
  void runFourEntries(bool crossValidation = false) {
    settings.plotMem = crossValidation ? 1 : 0;
    if (!errorPlotState().fitToData) choose(PlotCommand::FitToData);
    startRun();
    record(0.9f, 0.8f);
    record(0.5f, 0.6f);
    record(0.3f, 0.4f);
    record(0.25f, 0.45f);
    clearRecording();
    hw->setClientSize(500, 400);
  }
  std::vector<CanvasOp> linesOf(Color pen) {
    std::vector<CanvasOp> out;
    for (const CanvasOp& op : ops(CanvasOpKind::Line))
      if (op.pen == pen) out.push_back(op);
    return out;
  }
  void drag(Point from, Point to) {
    hw->send(Message{MessageType::MouseDown, 0, 0, from});
    hw->send(Message{MessageType::MouseMove, 0, 0, to});
    hw->send(Message{MessageType::MouseUp, 0, 0, to});
  }
  std::string hover(Point p) {
    hw->send(Message{MessageType::MouseMove, 0, 0, p});
    return hw->toolTip;
  }
};

TEST_F(FittedPlotTest, RoundTicksGridAndCurvesShareTheAxes) {
  runFourEntries();
  const ErrorPlotState& st = errorPlotState();
  EXPECT_NEAR(st.errorLow, 0.2, 1e-12);
  EXPECT_EQ(st.scaleMaximum, 1.0f);
  EXPECT_EQ(st.epochHigh, 4.0);
  const std::vector<std::string> t = texts();
  // 0.60 would stand at y = 200 in the upright title's way, 2 at x = 250 in "Epoch"'s.
  for (const char* label : {"0.20", "0.40", "0.80", "1.00", "0", "1", "3", "4"})
    EXPECT_NE(std::find(t.begin(), t.end(), label), t.end()) << label;
  for (const char* label : {"0.60", "2", "250", "0.00"})
    EXPECT_EQ(std::find(t.begin(), t.end(), label), t.end()) << label;
  // Error ticks where the curve puts their values: 359 - trunc((v - 0.2) / 0.8 * 319).
  for (const int32_t y : {359, 280, 200, 120, 40}) EXPECT_TRUE(hasLine({42, y}, {50, y}, kBlack)) << y;
  // Epoch e at 51 + trunc(e / 4 * 399), ticks 6 long below the axis.
  for (const int32_t x : {51, 150, 250, 350, 450}) EXPECT_TRUE(hasLine({x, 360}, {x, 366}, kBlack)) << x;
  // Grid lines across the region at every tick inside it.
  const std::vector<CanvasOp> grid = linesOf(kGrid);
  ASSERT_EQ(grid.size(), 4u + 3u);
  for (const int32_t y : {280, 200, 120, 40}) EXPECT_TRUE(hasLine({51, y}, {450, y}, kGrid)) << y;
  for (const int32_t x : {150, 250, 350}) EXPECT_TRUE(hasLine({x, 40}, {x, 359}, kGrid)) << x;
  // The curve starts at epoch 1, not at the left edge: 0.9 at y 80, 0.5 at y 240.
  const std::vector<CanvasOp> curve = linesOf(kBlue);
  ASSERT_GE(curve.size(), 5u);
  EXPECT_TRUE(hasLine({150, 80}, {250, 240}, kBlue));
  for (const CanvasOp& op : curve) EXPECT_GE(op.from.x, 150);
}

TEST_F(FittedPlotTest, TheGridOutlivesTheRestartOfARun) {
  choose(PlotCommand::FitToData);
  startRun();
  record(0.9f);
  const std::vector<CanvasOp> all = hw->recording().ops;
  const Rect region = errorPlotState().region;
  const auto fill = std::find_if(
      all.rbegin(), all.rend(), [&](const CanvasOp& op) { return op.kind == CanvasOpKind::Fill && op.rect == region; });
  ASSERT_NE(fill, all.rend()) << "the region is cleared as the run starts";
  EXPECT_TRUE(std::any_of(all.rbegin(), fill, [](const CanvasOp& op) { return op.pen == kGrid; }));
}

// The frame is as wide as its longer text needs, at any size of the window.
TEST_F(FittedPlotTest, LegendFrameFitsItsText) {
  for (const bool testing : {false, true}) {
    runFourEntries(testing);
    for (const auto& [w, h] : {std::pair{500, 400}, {200, 150}, {1600, 500}, {320, 900}}) {
      clearRecording();
      hw->setClientSize(w, h);
      const Rect region = errorPlotState().region;
      std::vector<CanvasOp> labels;
      for (const CanvasOp& op : ops(CanvasOpKind::Text))
        if (op.text == "Training Error" || op.text == "Testing Error") labels.push_back(op);
      ASSERT_EQ(labels.size(), testing ? 2u : 1u) << w << "x" << h;
      // The frame: the last four black lines, its corners at the region's top right.
      const std::vector<CanvasOp> black = linesOf(kBlack);
      ASSERT_GE(black.size(), 4u);
      const Point topLeft = black[black.size() - 4].from, bottomRight = black[black.size() - 3].to;
      const int32_t th = labels[0].font.height;
      const int32_t pad = std::max(2, th / 3);
      const int32_t widest = static_cast<int32_t>(std::string("Training Error").size()) * (th / 2);
      EXPECT_EQ(bottomRight.x, region.right - 2 * pad) << w << "x" << h;
      EXPECT_EQ(topLeft.y, region.top + 2 * pad);
      for (const CanvasOp& label : labels) {
        EXPECT_GT(label.to.x, topLeft.x) << w << "x" << h;
        EXPECT_EQ(label.to.x + widest + pad, bottomRight.x) << w << "x" << h;
        EXPECT_LT(label.to.y, bottomRight.y) << "each text inside the frame";
      }
      EXPECT_EQ(bottomRight.y - topLeft.y, static_cast<int32_t>(labels.size()) * (th + pad) + pad);
    }
  }
}

TEST_F(FittedPlotTest, ThePointerShowsTheEntryUnderIt) {
  runFourEntries(true);
  EXPECT_EQ(hover({252, 300}), "Epoch 2: training error 0.5, testing error 0.6");
  EXPECT_EQ(hover({440, 100}), "Epoch 4: training error 0.25, testing error 0.45");
  EXPECT_EQ(hover({30, 100}), "") << "left of the axis";
  settings.plotMem = 0;
  EXPECT_EQ(hover({60, 100}), "Epoch 1: training error 0.9");
  // Without Fit to Data too: entry e at 51 + trunc(e / 249 * 399).
  choose(PlotCommand::FitToData);
  EXPECT_EQ(hover({54, 100}), "Epoch 3: training error 0.3");
}

TEST_F(FittedPlotTest, DraggingABoxZoomsAndADoubleClickShowsEverything) {
  runFourEntries();
  // A click is no zoom.
  drag({150, 60}, {152, 62});
  EXPECT_FALSE(errorPlotState().zoomed);
  // (150, 60)-(350, 250): epochs 0.99 to 3.0, errors 0.47 to 0.95, rounded outwards.
  hw->send(Message{MessageType::MouseDown, 0, 0, {150, 60}});
  clearRecording();
  hw->send(Message{MessageType::MouseMove, 0, 0, {350, 250}});
  EXPECT_TRUE(hasLine({150, 60}, {350, 60}, kGrey)) << "the box follows the pointer";
  EXPECT_TRUE(hasLine({350, 250}, {150, 250}, kGrey));
  hw->send(Message{MessageType::MouseUp, 0, 0, {350, 250}});
  const ErrorPlotState& st = errorPlotState();
  EXPECT_TRUE(st.zoomed);
  EXPECT_EQ(st.epochLow, 0.0);
  EXPECT_EQ(st.epochHigh, 3.0);
  EXPECT_NEAR(st.errorLow, 0.4, 1e-12);
  EXPECT_EQ(st.scaleMaximum, 1.0f);
  // New entries keep the zoom, even one far above it.
  record(5.0f);
  EXPECT_EQ(st.epochHigh, 3.0);
  EXPECT_EQ(st.scaleMaximum, 1.0f);
  hw->send(Message{MessageType::DoubleClick, 0, 0, {200, 200}});
  EXPECT_FALSE(st.zoomed);
  EXPECT_EQ(st.scaleMaximum, 5.0f);
  EXPECT_EQ(st.epochHigh, 5.0);

  // A box dragged on the plain plot turns Fit to Data on.
  choose(PlotCommand::FitToData);
  ASSERT_FALSE(st.fitToData);
  drag({100, 100}, {300, 300});
  EXPECT_TRUE(st.fitToData);
  EXPECT_TRUE(st.zoomed);
  choose(PlotCommand::FitToData);  // off: the zoom goes with it
  EXPECT_FALSE(st.zoomed);
}

}  // namespace
}  // namespace corvalo::test
