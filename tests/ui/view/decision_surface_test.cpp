// The decision surface through the recording canvas: its colours and ticks, the copy of
// the network it computes from, what it draws for hand-set networks over known
// patterns, and which values it uses while a run owns the network.
#include "ui/view/decision_surface.h"
#include "ui/desktop/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"
#include "core/engine/run/training_run.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/platform/headless/headless.h"
#include "ui/view/network_copy.h"
#include "ui/view/surface_picture.h"

namespace corvalo::test {
namespace {

constexpr Color kWhite{255, 255, 255};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SurfacePicture, ClassAnswersTheLargestOutputAndItsLead) {
  const struct {
    std::vector<float> outputs;
    int32_t winner;
    float confidence;
  } cases[] = {
      {{0.9f, 0.1f}, 0, 0.8f},  {{0.2f, 0.3f, 0.7f}, 2, 0.4f},
      {{0.5f, 0.5f}, 0, 0.0f},   // the first of equal ones, no lead
      {{kNaN, 0.4f}, 1, 0.0f},   // a lead that is not a number
      {{1.0f, -2.0f}, 0, 1.0f},  // at most 1
  };
  for (const auto& c : cases) {
    const ClassAnswer a = classAnswer(c.outputs.data(), static_cast<int32_t>(c.outputs.size()));
    EXPECT_EQ(a.winner, c.winner) << c.outputs[0];
    EXPECT_NEAR(a.confidence, c.confidence, 1e-6) << c.outputs[0];
  }
  // Paler for a smaller lead, never white; the ten class colours differ.
  const Color sure = classShade({1, 1.0f}), unsure = classShade({1, 0.0f});
  EXPECT_EQ(classShade({1, 0.99f}), sure);
  EXPECT_GT(unsure.blue, sure.blue);
  EXPECT_NE(unsure, kWhite);
  for (int32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(classColor(k), classColor(k + 10));
    for (int32_t j = 0; j < k; ++j) EXPECT_NE(classColor(j), classColor(k));
  }
}

TEST(SurfacePicture, DivergingScaleIsWhiteInTheMiddleAndDeepensOutwards) {
  EXPECT_EQ(divergingColor(0.5f), kWhite);
  const Color low = divergingColor(0.0f), high = divergingColor(1.0f);
  EXPECT_GT(low.blue, low.red);
  EXPECT_GT(high.red, high.blue);
  EXPECT_EQ(divergingColor(-3.0f), low);
  EXPECT_EQ(divergingColor(7.0f), high);
  EXPECT_EQ(divergingColor(kNaN), (Color{160, 160, 160}));
  int last = 255;
  for (float v = 0.5f; v <= 1.0f; v += 0.05f) {  // green falls as red deepens
    EXPECT_LE(divergingColor(v).green, last) << v;
    last = divergingColor(v).green;
  }
  EXPECT_NE(divergingColor(0.45f), kWhite);
}

TEST(SurfacePicture, RoundTicksAndTheirLabels) {
  const struct {
    double lo, hi;
    int32_t most;
    std::vector<double> ticks;
  } cases[] = {
      {0.0, 1.0, 6, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}},
      {-1.23, 2.2, 5, {-1.0, 0.0, 1.0, 2.0}},
      {0.013, 0.041, 4, {0.02, 0.03, 0.04}},
      {-60.0, 140.0, 3, {0.0, 100.0}},
      {0.06, 0.94, 2, {0.2, 0.4, 0.6, 0.8}},  // one tick of 0.5: the next step down
      {1.0, 1.0, 5, {}},                      // empty range
      {0.0, std::numeric_limits<double>::infinity(), 5, {}},
      {0.0, 1.0, 1, {}},
  };
  for (const auto& c : cases) {
    const std::vector<double> ticks = roundTicks(c.lo, c.hi, c.most);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << " " << c.hi;
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << c.lo;
  }
  EXPECT_EQ(tickLabel(0.6000000000000001, 0.2), "0.6");
  EXPECT_EQ(tickLabel(5.551115123125783e-17, 0.2), "0");
  EXPECT_EQ(tickLabel(-100.0, 100.0), "-100");
  EXPECT_EQ(tickLabel(0.03, 0.01), "0.03");
}

TEST(NetworkCopy, AnswersTheSameBitsAsTheNetwork) {
  const std::vector<std::vector<int32_t>> shapes = {{2, 3, 1}, {2, 5, 4, 3}, {2, 40, 2}};
  for (const auto& shape : shapes) {
    NeuralNet net(static_cast<ProfileInt>(shape.size()), shape.data(), -10, 10, settings, desktop.random);
    ASSERT_TRUE(net.isConstructed());
    net.randomizeWeights(desktop.random);
    NetworkCopy copy;
    copy.capture(net);
    ASSERT_EQ(std::vector<int32_t>(copy.sizes().begin(), copy.sizes().end()), shape);
    std::vector<float> expected(static_cast<size_t>(shape.back()));
    for (float x : {0.0f, 0.3f, 1.0f, -4.0f})
      for (float y : {0.0f, 0.7f, 9.0f}) {
        const float in[2] = {x, y};
        net.computeOutputs(in, expected.data());
        const float* got = copy.run(in);
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(got[k], expected[k]) << x << "," << y;
      }
    // A new capture takes the network's values as they are now.
    net.randomizeWeights(desktop.random);
    copy.capture(net);
    const float in[2] = {0.25f, 0.5f};
    net.computeOutputs(in, expected.data());
    EXPECT_EQ(copy.run(in)[0], expected[0]);
  }
}

TEST(SurfacePlace, BesideTheMainWindowNeverOverIt) {
  // A window of at most 520 x 420 whose frame adds 30.
  const Rect area{0, 0, 1280, 1000};
  const struct {
    Rect main;
    Rect at;
    bool apart;
  } cases[] = {
      {{600, 100, 1000, 500}, {50, 100, 570, 520}, true},     // room on the left
      {{40, 100, 440, 500}, {440, 100, 960, 520}, true},      // on the right
      {{200, 100, 1100, 500}, {200, 500, 720, 920}, true},    // below
      {{600, 900, 1000, 990}, {50, 550, 570, 970}, true},     // moved up to stay on the screen
      {{300, 290, 950, 800}, {950, 290, 1250, 710}, true},    // narrower, on the wider side
      {{330, 290, 950, 800}, {0, 290, 300, 710}, true},       // as wide: the left
      {{100, 300, 1180, 800}, {730, 300, 1250, 720}, false},  // no room anywhere: the right edge
  };
  for (const auto& c : cases) {
    const Rect at = placeSurfaceBeside(c.main, 520, 420, 30, area);
    EXPECT_EQ(at, c.at) << c.main.left << "," << c.main.top;
    const Rect placed{at.left, at.top, at.right + 30, at.bottom + 30};
    EXPECT_EQ(placed.left >= c.main.right || placed.right <= c.main.left || placed.top >= c.main.bottom ||
                  placed.bottom <= c.main.top,
              c.apart)
        << c.main.left << "," << c.main.top;
    EXPECT_TRUE(placed.left >= area.left && placed.right <= area.right && placed.bottom <= area.bottom);
  }
}

// The window on the headless back end with a hand-set network and a small training set.
class SurfaceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    resetSettings(desktop.settings, desktop.flags);
    currentScaling.reset();
    closeDecisionSurface();
  }
  void TearDown() override {
    closeDecisionSurface();
    network.reset();
    releasePatterns(trainingSet);
    trainingRun.networkInUse.store(false);
    currentScaling.reset();
    setPlatform(nullptr);
    resetSettings(desktop.settings, desktop.flags);
  }

  // A network of no hidden layer whose parameters are, neuron by neuron, the bias and
  // then the weights.
  void makeNetwork(std::vector<int32_t> sizes, const std::vector<float>& parameters) {
    settings.layerCount = static_cast<ProfileInt>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) settings.layerSizes[i] = static_cast<ProfileInt>(sizes[i]);
    network = std::make_unique<NeuralNet>(settings.layerCount, settings.layerSizes, -50, 50, settings, desktop.random);
    ASSERT_TRUE(network->isConstructed());
    ASSERT_EQ(network->parameterCount(), parameters.size());
    network->setParameters(parameters.data());
  }
  void makePatterns(const std::vector<std::vector<float>>& rows, int32_t outputs) {
    releasePatterns(trainingSet);
    ASSERT_TRUE(allocatePatterns(trainingSet, static_cast<PatternCount>(rows.size()), 2, outputs));
    for (size_t p = 0; p < rows.size(); ++p) {
      for (int32_t k = 0; k < 2; ++k) trainingSet.inputs[p][k] = rows[p][static_cast<size_t>(k)];
      for (int32_t k = 0; k < outputs; ++k) trainingSet.outputs[p][k] = rows[p][static_cast<size_t>(2 + k)];
    }
  }
  HeadlessWindow& show() {
    static const DialogTemplate kMain{"MAIN", "", 0, 0, 100, 100, "MS Sans Serif", 8, {}, {}, {}};
    if (!main) main = hp.createDialogWindow(kMain, [](Window&, const Message&) -> intptr_t { return 0; });
    showDecisionSurface(*main);
    auto* w = static_cast<HeadlessWindow*>(decisionSurfaceWindow());
    return *w;
  }
  // The colour the picture last gave pixel p: the last fill over it.
  static Color colourAt(const RecordingCanvas& r, Point p) {
    Color c{1, 2, 3};
    for (const CanvasOp& op : r.ofKind(CanvasOpKind::Fill))
      if (p.x >= op.rect.left && p.x < op.rect.right && p.y >= op.rect.top && p.y < op.rect.bottom) c = op.color;
    return c;
  }
  static std::vector<std::string> texts(const RecordingCanvas& r) {
    std::vector<std::string> t;
    for (const CanvasOp& op : r.ofKind(CanvasOpKind::Text)) t.push_back(op.text);
    return t;
  }

  HeadlessPlatform hp;
  std::unique_ptr<Window> main;
};

// Output 0 answers sigmoid(20 (y - x)), output 1 sigmoid(20 (x - y)): class 0 above the
// diagonal, class 1 below it, surer away from it.
const std::vector<float> kDiagonal = {0, -20, 20, 0, 20, -20};

TEST_F(SurfaceWindow, ClassesColourTheirSideOfTheBoundaryUnderTheirPatterns) {
  makeNetwork({2, 2}, kDiagonal);
  makePatterns({{0.1f, 0.9f, 1, 0}, {0.3f, 0.5f, 1, 0}, {0.9f, 0.1f, 0, 1}, {0.6f, 0.2f, 0, 1}}, 2);
  HeadlessWindow& w = show();
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.title(), "Decision Surface");
  EXPECT_TRUE(w.isMenuItemChecked(SurfaceCommand::ShowPatterns));
  const SurfaceFrame f = decisionSurfaceFrame();
  // The patterns' ranges, 0.1 to 0.9, with 5 % of them either side.
  EXPECT_NEAR(f.xLow, 0.06, 1e-6);
  EXPECT_NEAR(f.xHigh, 0.94, 1e-6);
  EXPECT_NEAR(f.yLow, 0.06, 1e-6);
  EXPECT_NEAR(f.yHigh, 0.94, 1e-6);
  EXPECT_EQ(f.cell, 2);
  ASSERT_GT(f.plot.width(), 200);

  const RecordingCanvas& r = w.recording();
  const Color above = colourAt(r, surfacePixel(f, 0.2, 0.8)), below = colourAt(r, surfacePixel(f, 0.8, 0.2));
  EXPECT_EQ(above, classShade({0, 1.0f}));
  EXPECT_EQ(below, classShade({1, 1.0f}));
  const Color near = colourAt(r, surfacePixel(f, 0.5, 0.53));
  EXPECT_NE(near, above);
  EXPECT_GT(near.red, above.red) << "paler by the boundary";
  EXPECT_EQ(classAnswer(std::vector<float>{0, 0}.data(), 2).winner, 0);
  // The patterns in their class colours, centred on their places.
  const std::vector<CanvasOp> dots = r.ofKind(CanvasOpKind::Ellipse);
  ASSERT_EQ(dots.size(), 4u);
  for (size_t p = 0; p < dots.size(); ++p) {
    EXPECT_EQ(dots[p].brush, classColor(p < 2 ? 0 : 1));
    const Point at = surfacePixel(f, trainingSet.inputs[p][0], trainingSet.inputs[p][1]);
    EXPECT_EQ((dots[p].rect.left + dots[p].rect.right - 1) / 2, at.x);
    EXPECT_EQ(dots[p].clip, f.plot);
  }
  const std::vector<std::string> t = texts(r);
  for (const char* s : {"Input 1", "Input 2", "Output 1", "Output 2", "0.2", "0.8"})
    EXPECT_NE(std::find(t.begin(), t.end(), s), t.end()) << s;

  // Without the patterns only the surface is drawn.
  w.recording().ops.clear();
  w.command(SurfaceCommand::ShowPatterns);
  EXPECT_FALSE(w.isMenuItemChecked(SurfaceCommand::ShowPatterns));
  EXPECT_TRUE(w.recording().ofKind(CanvasOpKind::Ellipse).empty());
  EXPECT_FALSE(w.recording().ofKind(CanvasOpKind::Fill).empty());
  w.recording().ops.clear();
  w.command(SurfaceCommand::ShowPatterns);
  EXPECT_EQ(w.recording().ofKind(CanvasOpKind::Ellipse).size(), 4u);

  // The pointer tells the answer there.
  w.send(Message{MessageType::MouseMove, 0, 0, surfacePixel(f, 0.8, 0.2)});
  EXPECT_EQ(w.toolTip.rfind("Input 1 0.8", 0), 0u) << w.toolTip;
  EXPECT_NE(w.toolTip.find(": Output 2 (1.000)"), std::string::npos) << w.toolTip;
  EXPECT_NE(w.toolTip.find(", Input 2 0.2"), std::string::npos) << w.toolTip;
  w.send(Message{MessageType::MouseMove, 0, 0, Point{1, 1}});
  EXPECT_EQ(w.toolTip, "");
}

TEST_F(SurfaceWindow, ClassLabelsAndUnitsComeFromTheCsvScaling) {
  makeNetwork({2, 2}, kDiagonal);
  makePatterns({{0.0f, 1.0f, 1, 0}, {1.0f, 0.0f, 0, 1}}, 2);
  Scaling s;
  s.columns = 3;
  s.inputColumns = {0, 1};
  s.inputs = {ColumnScale{-10.0, 30.0, true}, ColumnScale{0.0, 1.0, false}};
  s.targets = {TargetScale{2, {"cat", "dog"}, {}}};
  s.names = {"weight", "", "animal"};
  currentScaling = s;
  HeadlessWindow& w = show();
  const std::vector<std::string> t = texts(w.recording());
  // Input 1 runs from -12 to 32 in the file's units; input 2 has no name in the header.
  for (const char* label : {"cat", "dog", "0", "20", "weight", "Input 2", "animal"})
    EXPECT_NE(std::find(t.begin(), t.end(), label), t.end()) << label;
  EXPECT_EQ(std::find(t.begin(), t.end(), "Output 1"), t.end());
  const SurfaceFrame f = decisionSurfaceFrame();
  w.send(Message{MessageType::MouseMove, 0, 0, surfacePixel(f, 0.25, 0.9)});
  EXPECT_EQ(w.toolTip.rfind("weight 0", 0), 0u) << w.toolTip;
  EXPECT_NE(w.toolTip.find(", Input 2 0.9"), std::string::npos) << w.toolTip;
  EXPECT_NE(w.toolTip.find(": cat ("), std::string::npos) << w.toolTip;
}

TEST_F(SurfaceWindow, OneOutputOnTheDivergingScale) {
  makeNetwork({2, 1}, {-10, 20, 0});  // sigmoid(20 x - 10): 0.5 at x = 0.5
  makePatterns({{0.0f, 0.0f, 0}, {1.0f, 1.0f, 1}}, 1);
  HeadlessWindow& w = show();
  const SurfaceFrame f = decisionSurfaceFrame();
  const RecordingCanvas& r = w.recording();
  EXPECT_EQ(colourAt(r, surfacePixel(f, 0.02, 0.5)), divergingColor(0.0f));
  EXPECT_EQ(colourAt(r, surfacePixel(f, 0.98, 0.5)), divergingColor(1.0f));
  const std::vector<CanvasOp> dots = r.ofKind(CanvasOpKind::Ellipse);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0].brush, divergingColor(0.0f));
  EXPECT_EQ(dots[1].brush, divergingColor(1.0f));
}

TEST_F(SurfaceWindow, WithoutTwoInputsItSaysWhatItNeeds) {
  makeNetwork({3, 2}, {0, 0, 0, 0, 0, 0, 0, 0});
  HeadlessWindow& w = show();
  EXPECT_EQ(texts(w.recording()),
            std::vector<std::string>{"The decision surface needs a network of two inputs; this one has 3."});
  EXPECT_EQ(decisionSurfaceFrame().cell, 0);

  // A training set of two inputs but no network yet: the patterns and a hint.
  network.reset();
  settings.layerSizes[0] = 2;
  makePatterns({{0.0f, 0.0f, 1, 0}, {1.0f, 1.0f, 0, 1}}, 2);
  w.recording().ops.clear();
  w.repaint();
  const std::vector<std::string> t = texts(w.recording());
  EXPECT_NE(std::find(t.begin(), t.end(), "Train the network, or load its weights, to see its answer."), t.end());
  EXPECT_EQ(w.recording().ofKind(CanvasOpKind::Ellipse).size(), 2u);
  EXPECT_EQ(decisionSurfaceFrame().cell, 0);
}

TEST_F(SurfaceWindow, ALargerNetworkIsComputedInCoarserSquares) {
  const std::vector<int32_t> sizes = {2, 100, 100, 2};
  settings.layerCount = 4;
  for (size_t i = 0; i < sizes.size(); ++i) settings.layerSizes[i] = static_cast<ProfileInt>(sizes[i]);
  network = std::make_unique<NeuralNet>(settings.layerCount, settings.layerSizes, -10, 10, settings, desktop.random);
  HeadlessWindow& w = show();
  const SurfaceFrame f = decisionSurfaceFrame();
  EXPECT_GE(f.cell, 8);
  const double squares = std::ceil(f.plot.width() / double(f.cell)) * std::ceil(f.plot.height() / double(f.cell));
  EXPECT_LE(squares * network->parameterCount(), 2.0e7);
  EXPECT_FALSE(w.recording().ofKind(CanvasOpKind::Fill).empty());
}

TEST_F(SurfaceWindow, DuringARunItDrawsOnlyCopiesTakenInTheHandOverAndNotTooOften) {
  makeNetwork({2, 2}, kDiagonal);
  makePatterns({{0.1f, 0.9f, 1, 0}, {0.9f, 0.1f, 0, 1}}, 2);
  HeadlessWindow& w = show();
  const SurfaceFrame f = decisionSurfaceFrame();
  const Point upperLeft = surfacePixel(f, 0.2, 0.8);
  ASSERT_EQ(colourAt(w.recording(), upperLeft), classShade({0, 1.0f}));

  // A run owns the network: a paint keeps to the copy it has.
  trainingRun.networkInUse.store(true);
  const std::vector<float> swapped = {0, 20, -20, 0, -20, 20};
  network->setParameters(swapped.data());
  w.repaint();
  EXPECT_EQ(colourAt(w.recording(), upperLeft), classShade({0, 1.0f}));

  // The hand-over takes a copy, which the timer draws once the worker runs on.
  w.send(Message{MessageType::User1});
  ASSERT_TRUE(w.hasTimer(kSurfaceRedrawTimer));
  network->setParameters(kDiagonal.data());  // the worker goes on after the hand-over
  ASSERT_TRUE(hp.fireTimer(w, kSurfaceRedrawTimer));
  EXPECT_FALSE(w.hasTimer(kSurfaceRedrawTimer));
  EXPECT_EQ(colourAt(w.recording(), upperLeft), classShade({1, 1.0f})) << "the copy of the hand-over";

  // The next copy waits for the interval since that picture.
  w.send(Message{MessageType::User1});
  EXPECT_FALSE(w.hasTimer(kSurfaceRedrawTimer)) << "too soon after the last picture";
  hp.processEventsUntil([start = std::chrono::steady_clock::now()] {
    return std::chrono::steady_clock::now() - start > kSurfaceInterval + std::chrono::milliseconds(20);
  });
  w.send(Message{MessageType::User1});
  ASSERT_TRUE(w.hasTimer(kSurfaceRedrawTimer));
  network->setParameters(swapped.data());
  ASSERT_TRUE(hp.fireTimer(w, kSurfaceRedrawTimer));
  EXPECT_EQ(colourAt(w.recording(), upperLeft), classShade({0, 1.0f}));

  // After the run a paint reads the network again.
  trainingRun.networkInUse.store(false);
  refreshDecisionSurface();
  EXPECT_EQ(colourAt(w.recording(), upperLeft), classShade({1, 1.0f}));
}

TEST_F(SurfaceWindow, SavesItsPictureAsPngAndCloseHides) {
  makeNetwork({2, 2}, kDiagonal);
  makePatterns({{0.1f, 0.9f, 1, 0}, {0.9f, 0.1f, 0, 1}}, 2);
  HeadlessWindow& w = show();
  const SurfaceFrame shown = decisionSurfaceFrame();
  hp.queueSaveFile(std::string("/tmp/surface@2x.png"), "png");
  w.command(SurfaceCommand::SaveImage);
  ASSERT_EQ(hp.savedImages.size(), 1u);
  const auto& image = hp.savedImages.back();
  EXPECT_EQ(image.width, 2 * w.client().width());
  EXPECT_EQ(image.height, 2 * w.client().height());
  size_t dots = 0;
  for (const CanvasOp& op : image.ops) dots += op.kind == CanvasOpKind::Ellipse;
  EXPECT_EQ(dots, 2u);
  EXPECT_EQ(decisionSurfaceFrame().plot, shown.plot) << "the window's frame is kept for the pointer";
  w.command(SurfaceCommand::Close);
  EXPECT_FALSE(w.isVisible());
  w.closeBox();
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace corvalo::test
