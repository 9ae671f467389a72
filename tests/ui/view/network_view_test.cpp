// The network view through the recording canvas: layout of a 2-5-1 network in 500 x 400,
// legend, line colours by band, modes, refresh in place, topology changes, and the
// values a paint uses while a run owns the network.
#include "ui/view/network_view.h"
#include "ui/desktop/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../core/engine/probe.h"
#include "core/engine/run/training_run.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/platform/headless/headless.h"
#include "ui/resources/resources.h"
#include "ui/view/color_scale.h"
#include "ui/view/view_hover.h"
#include "ui/view/view_layout.h"

namespace corvalo::test {
namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kWhite{255, 255, 255};
constexpr Color kCyan{0, 255, 255};
constexpr Color kRed{255, 0, 0};
constexpr Color kYellow{255, 255, 0};

TEST(ViewLayout, TwoFiveOneInFiveHundredByFourHundred) {
  const int32_t sizes[] = {2, 5, 1};
  ViewLayout layout;
  computeViewLayout(500, 400, sizes, layout);
  EXPECT_EQ(layout.box, (Rect{19, 15, 481, 385}));
  EXPECT_EQ(layout.nodeSize, 20);
  EXPECT_EQ(layout.radius, 7);
  // Columns of 154 pixels centred at 19 + 77, 173 + 77, 327 + 77.
  ASSERT_EQ(layout.centres.size(), 3u);
  EXPECT_EQ(layout.centres[0], (std::vector<Point>{{96, 107}, {96, 292}}));
  EXPECT_EQ(layout.centres[1].front(), (Point{250, 52}));
  EXPECT_EQ(layout.centres[1].back(), (Point{250, 348}));
  EXPECT_EQ(layout.centres[2], (std::vector<Point>{{404, 200}}));
  EXPECT_EQ(layout.lowestCentre, 348);
}

TEST(ViewLayout, CrowdedLayersShrinkTheNodes) {
  struct Case {
    int32_t width, height;
    std::vector<int32_t> sizes;
    int32_t nodeSize, radius;
  };
  const Case cases[] = {
      {500, 400, {64, 32, 10}, 5, 1},            // trunc(370 / 65) = 5; trunc(5 * 0.375)
      {300, 200, {2, 2, 2, 2, 2, 2, 2}, 20, 7},  // columns 39 wide, rows 62 high
      {200, 100, {1000, 3}, 0, 0},               // rows thinner than a pixel
      {100, 100, {1, 1}, 20, 7},
  };
  for (const Case& c : cases) {
    ViewLayout layout;
    computeViewLayout(c.width, c.height, c.sizes, layout);
    EXPECT_EQ(layout.nodeSize, c.nodeSize) << c.width << "x" << c.height;
    EXPECT_EQ(layout.radius, c.radius) << c.width << "x" << c.height;
  }
}

TEST(ColorScale, BandBoundaries) {
  scaleThresholds = kDefaultThresholds;
  const struct {
    float value;
    int band;
  } cases[] = {{-0.5f, 3},
               {0.5f, 4},
               {5.0f, 6},
               {-5.0f, 1},
               {-5.01f, 0},
               {1000.0f, 6},
               {-6.0f, 0},
               {0.4999f, 3},
               {-1.0f, 2},
               {1.0f, 5},
               {0.0f, 3},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {std::numeric_limits<float>::infinity(), 6},
               {-std::numeric_limits<float>::infinity(), 0}};
  for (const auto& c : cases) EXPECT_EQ(band(c.value), c.band) << c.value;
}

class NetworkViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    resetNetworkView();
    trainingRun.networkInUse.store(false);
    window = hp.createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, 600, 500, netMenu()}, networkViewProc);
    hw = static_cast<HeadlessWindow*>(window.get());
    hw->show();
  }
  void TearDown() override {
    resetNetworkView();
    window.reset();
    network.reset();
    trainingRun.networkInUse.store(false);
    setPlatform(nullptr);
    resetSettings(desktop.settings, desktop.flags);
  }

  // A network of the given topology whose weights are all `weight` and biases `bias`.
  NeuralNet& makeNetwork(std::vector<int32_t> sizes, float weight = 0.0f, float bias = 0.0f) {
    settings.layerCount = static_cast<int32_t>(sizes.size());
    std::copy(sizes.begin(), sizes.end(), settings.layerSizes);
    network = std::make_unique<NeuralNet>(settings.layerCount, settings.layerSizes, -10, 10, settings, desktop.random);
    EXPECT_TRUE(network->isConstructed());
    setAll(weight, bias);
    return *network;
  }
  void setAll(float weight, float bias) {
    NeuralNetProbe probe{*network};
    for (int32_t i = 1; i < settings.layerCount; ++i)
      for (int32_t j = 0; j < settings.layerSizes[i]; ++j) {
        probe.biases()[i][j] = bias;
        for (int32_t k = 0; k < settings.layerSizes[i - 1]; ++k) probe.weights()[i][j][k] = weight;
      }
  }
  void paint(int width = 500, int height = 400) {
    hw->recording().ops.clear();
    hw->setClientSize(width, height);
  }
  std::vector<CanvasOp> ops(CanvasOpKind kind) { return hw->recording().ofKind(kind); }
  // The lines not drawn in black: weights and biases of the bands above 0, in order.
  std::vector<CanvasOp> connectionLines() {
    std::vector<CanvasOp> out;
    for (const CanvasOp& op : ops(CanvasOpKind::Line))
      if (!(op.pen == kBlack)) out.push_back(op);
    return out;
  }
  int paints() const {
    return static_cast<int>(std::count_if(hw->received.begin(), hw->received.end(),
                                          [](const Message& m) { return m.type == MessageType::Paint; }));
  }

  HeadlessPlatform hp;
  std::unique_ptr<Window> window;
  HeadlessWindow* hw = nullptr;
};

TEST_F(NetworkViewTest, NoNetworkLeavesTheWindowWhite) {
  paint();
  for (const CanvasOp& op : hw->recording().ops) EXPECT_EQ(op.kind, CanvasOpKind::Erase);
  EXPECT_EQ(hw->title(), "Network View");
  hw->recording().ops.clear();
  hw->send(Message{MessageType::User1});
  EXPECT_TRUE(hw->recording().ops.empty());
}

TEST_F(NetworkViewTest, FullPaintOfTwoFiveOne) {
  makeNetwork({2, 5, 1}, 0.6f, -0.5f);
  paint();
  EXPECT_EQ(hw->title(), "View - Weights");

  // Inputs are squares, the rest circles, all of side 14 and filled yellow.
  const std::vector<CanvasOp> squares = ops(CanvasOpKind::Rectangle);
  ASSERT_EQ(squares.size(), 7u + 2u);
  EXPECT_EQ(squares[7].rect, (Rect{89, 100, 103, 114}));
  EXPECT_EQ(squares[7].brush, kYellow);
  EXPECT_EQ(squares[7].pen, kBlack);
  const std::vector<CanvasOp> circles = ops(CanvasOpKind::Ellipse);
  ASSERT_EQ(circles.size(), 6u);
  EXPECT_EQ(circles.back().rect, (Rect{397, 193, 411, 207}));
  for (const CanvasOp& c : circles) EXPECT_EQ(c.brush, kYellow);

  // 10 + 5 weight lines (red: 0.6 is in [0.5, 1)) and 6 bias lines (cyan: -0.5).
  const std::vector<CanvasOp> lines = connectionLines();
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0].from, (Point{103, 107}));  // input 0's right edge
  EXPECT_EQ(lines[0].to, (Point{243, 52}));     // hidden 0's left edge
  EXPECT_EQ(lines[0].pen, kRed);
  // The hidden layer's bias triangle stands a third of the way, below the lowest centre.
  const int32_t xb = (250 - 96) / 3 + 96;
  EXPECT_EQ(lines[2].from, (Point{xb + 7 / 4, 348 + 7 + 7 / 2}));
  EXPECT_EQ(lines[2].pen, kCyan);
  int red = 0, cyan = 0;
  for (const CanvasOp& l : lines) (l.pen == kRed ? red : cyan) += 1;
  EXPECT_EQ(red, 15);
  EXPECT_EQ(cyan, 6);

  const std::vector<CanvasOp> all = ops(CanvasOpKind::Line);
  auto triangle = std::find_if(all.begin(), all.end(), [&](const CanvasOp& l) { return l.from == Point{xb, 355}; });
  ASSERT_NE(triangle, all.end());
  EXPECT_EQ(triangle->to, (Point{xb + 3, 362}));
  EXPECT_EQ((triangle + 1)->to, (Point{xb - 3, 362}));
  EXPECT_EQ((triangle + 2)->to, (Point{xb, 355}));
}

TEST_F(NetworkViewTest, LegendShowsSevenBandsAndTrimmedThresholds) {
  makeNetwork({2, 5, 1});
  paint();
  const std::vector<CanvasOp> squares = ops(CanvasOpKind::Rectangle);
  // q = 462 / 30 = 15.4: squares from y = trunc(15.4 k + 15).
  const int32_t tops[] = {15, 30, 45, 61, 76, 91, 107, 122};  // 15.4 * 5 is just below 77
  for (int k = 0; k < kBandCount; ++k) {
    EXPECT_EQ(squares[k].rect, (Rect{0, tops[k], 15, tops[k + 1]})) << k;
    EXPECT_EQ(squares[k].brush, bandColors[k]);
    EXPECT_EQ(squares[k].pen, bandColors[k]);
  }
  const std::vector<CanvasOp> text = ops(CanvasOpKind::Text);
  ASSERT_EQ(text.size(), 6u);
  const char* labels[] = {" -5.0", " -1.0", " -0.5", "  0.5", "  1.0", "  5.0"};
  for (int k = 0; k < kThresholdCount; ++k) {
    EXPECT_EQ(text[k].text, labels[k]);
    EXPECT_EQ(text[k].font.height, 14);  // trunc(481 * 0.03)
    EXPECT_EQ(text[k].to.x, 20);         // trunc(q + 5)
    EXPECT_EQ(text[k].hAlign, HAlign::Left);
    EXPECT_EQ(text[k].vAlign, VAlign::Bottom);
  }
  EXPECT_EQ(text[0].to.y, 37);  // trunc(15.4 + 15 + 7)
}

TEST_F(NetworkViewTest, ViewMenuSwitchesModeCaptionAndChecks) {
  NeuralNet& net = makeNetwork({2, 5, 1}, 7.0f, 7.0f);
  net.setRates(0.25f);
  paint();
  const int before = paints();
  hw->recording().ops.clear();
  hw->command(ViewCommand::LearningRates);
  EXPECT_EQ(paints(), before + 1);
  EXPECT_EQ(hw->title(), "View - Learning Rates");
  EXPECT_FALSE(hw->isMenuItemChecked(ViewCommand::Weights));
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::LearningRates));
  for (const CanvasOp& l : connectionLines()) EXPECT_EQ(l.pen, kCyan) << "rate 0.25";

  hw->recording().ops.clear();
  hw->command(ViewCommand::Weights);
  EXPECT_EQ(hw->title(), "View - Weights");
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::Weights));
  EXPECT_FALSE(hw->isMenuItemChecked(ViewCommand::LearningRates));
  for (const CanvasOp& l : connectionLines()) EXPECT_EQ(l.pen, kYellow) << "weight 7";
}

TEST_F(NetworkViewTest, RefreshRecoloursInPlaceWithWhiteNeurons) {
  makeNetwork({2, 5, 1}, 0.0f, 0.0f);
  paint();
  const std::vector<CanvasOp> painted = ops(CanvasOpKind::Line);
  setAll(-6.0f, 5.0f);
  hw->recording().ops.clear();
  hw->send(Message{MessageType::User1});
  EXPECT_TRUE(ops(CanvasOpKind::Erase).empty());
  EXPECT_TRUE(ops(CanvasOpKind::Text).empty());
  EXPECT_EQ(ops(CanvasOpKind::Rectangle).size(), 2u) << "inputs only, no legend";
  for (const CanvasOp& c : ops(CanvasOpKind::Ellipse)) EXPECT_EQ(c.brush, kWhite);
  // The same lines over themselves: weights of -6 now black, biases of 5 yellow, and the
  // two bias triangles black as before.
  const std::vector<CanvasOp> refreshed = ops(CanvasOpKind::Line);
  ASSERT_EQ(refreshed.size(), painted.size());
  int black = 0, yellow = 0;
  for (size_t n = 0; n < refreshed.size(); ++n) {
    EXPECT_EQ(refreshed[n].from, painted[n].from);
    EXPECT_EQ(refreshed[n].to, painted[n].to);
    if (refreshed[n].pen == kBlack) ++black;
    if (refreshed[n].pen == kYellow) ++yellow;
  }
  EXPECT_EQ(black, 15 + 2 * 3);
  EXPECT_EQ(yellow, 6);
}

TEST_F(NetworkViewTest, RefreshAfterATopologyChangeRepaintsEverything) {
  makeNetwork({2, 5, 1});
  paint();
  makeNetwork({2, 4, 3, 1});
  const int before = paints();
  hw->recording().ops.clear();
  hw->send(Message{MessageType::User1});
  EXPECT_EQ(paints(), before + 1);
  EXPECT_EQ(ops(CanvasOpKind::Erase).size(), 1u);
  EXPECT_EQ(ops(CanvasOpKind::Text).size(), 6u);
  // The full paint (yellow neurons), then the recolouring of every refresh over it: the
  // neurons end white, as after any refresh.
  const std::vector<CanvasOp> circles = ops(CanvasOpKind::Ellipse);
  const size_t neurons = 4u + 3u + 1u;
  ASSERT_EQ(circles.size(), 2 * neurons);
  for (size_t n = 0; n < neurons; ++n) {
    EXPECT_EQ(circles[n].brush, kYellow) << n;
    EXPECT_EQ(circles[neurons + n].brush, kWhite) << n;
    EXPECT_EQ(circles[neurons + n].rect, circles[n].rect) << n;
  }
  EXPECT_EQ(connectionLines().size(), 2 * (2u * 4 + 4 * 3 + 3 + 8u));
}

TEST_F(NetworkViewTest, PaintDuringARunUsesTheValuesOfTheLastRefresh) {
  makeNetwork({2, 5, 1}, 0.6f, 0.6f);
  paint();
  trainingRun.networkInUse.store(true);
  setAll(7.0f, 7.0f);  // the worker's change, not yet announced
  paint();
  for (const CanvasOp& l : connectionLines()) EXPECT_EQ(l.pen, kRed);
  hw->send(Message{MessageType::User1});  // the worker waits: the view may read
  paint();
  for (const CanvasOp& l : connectionLines()) EXPECT_EQ(l.pen, kYellow);

  // A new network during the run that no refresh has shown yet: no lines, no reads.
  makeNetwork({3, 2, 1}, 0.6f, 0.6f);
  paint();
  EXPECT_EQ(ops(CanvasOpKind::Ellipse).size(), 3u);
  EXPECT_TRUE(connectionLines().empty());
  trainingRun.networkInUse.store(false);
  paint();
  EXPECT_EQ(connectionLines().size(), 3u * 2 + 2 + 3u);
}

TEST_F(NetworkViewTest, LargeLayersDrawFromTheCentres) {
  makeNetwork({1000, 3}, 0.6f);
  paint(200, 100);
  const std::vector<CanvasOp> lines = connectionLines();
  ASSERT_EQ(lines.size(), 3000u + 3u);
  EXPECT_EQ(lines[0].to.x, 146);  // r = 0: the output neuron's centre
}

TEST_F(NetworkViewTest, CloseAndFileCloseOnlyHide) {
  hw->closeBox();
  EXPECT_FALSE(hw->isVisible());
  hw->show();
  hw->command(ViewCommand::Close);
  EXPECT_FALSE(hw->isVisible());
  EXPECT_FALSE(hw->isDestroyed());
  EXPECT_EQ(hw->send(Message{MessageType::QueryEndSession}), 1);
}

// --- The View menu's additions: hidden small weights, one layer, Hinton diagram, hover ---

class NetworkViewExtrasTest : public NetworkViewTest {
 protected:
  // Answers the next number dialog with `text` and OK.
  void answerNumber(const char* text) {
    hp.queueModal([text](HeadlessWindow& d) {
      d.type(10, text);
      d.click(1);
    });
  }
  // Types an out-of-range `text`, presses OK (which shows the range message and keeps the
  // dialog) and then Cancel.
  void answerRejected(const char* text) {
    hp.queueModal([text](HeadlessWindow& d) {
      d.type(10, text);
      d.click(1);
      d.click(2);
    });
  }
  std::vector<CanvasOp> rectanglesOf(Color pen) {
    std::vector<CanvasOp> out;
    for (const CanvasOp& op : ops(CanvasOpKind::Rectangle))
      if (op.pen == pen) out.push_back(op);
    return out;
  }
  std::string hoverAt(Point p) {
    hw->send(Message{MessageType::MouseMove, 0, 0, p});
    return hw->toolTip;
  }
};

TEST_F(NetworkViewExtrasTest, SmallWeightsLeaveOutTheirLinesAndTheLegendSaysSo) {
  makeNetwork({2, 5, 1}, 0.05f, 0.05f);
  NeuralNetProbe{*network}.weights()[1][3][1] = -2.0f;
  NeuralNetProbe{*network}.biases()[2][0] = 0.25f;
  answerNumber("0.1");
  hw->command(ViewCommand::HideSmallWeights);
  paint();
  const std::vector<CanvasOp> lines = connectionLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].to, (Point{243, 274}));  // into neuron 3 of layer 1, band 1 (blue)
  EXPECT_EQ(lines[0].pen, (Color{0, 0, 255}));
  EXPECT_EQ(lines[1].pen, kCyan);  // the output's bias 0.25
  const std::vector<CanvasOp> texts = ops(CanvasOpKind::Text);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const CanvasOp& op) { return op.text == "|w| < 0.1"; }));

  answerRejected("-1");
  hw->command(ViewCommand::HideSmallWeights);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages.back().text, "Enter a value between 0.0 and 1000000.0");
  paint();
  EXPECT_EQ(connectionLines().size(), 2u) << "the threshold stays 0.1";
}

TEST_F(NetworkViewExtrasTest, ShowLayerDrawsOneLayerAcrossTheBox) {
  makeNetwork({64, 32, 10}, 0.7f, 0.7f);
  paint(500, 400);
  // The View menu lists the layers of this network, every layer checked at first.
  EXPECT_EQ(hw->menuList(ViewCommand::LayerList),
            (std::vector<std::string>{"&All Layers", "Layer &1 (32 neurons, 64 inputs)",
                                      "Layer &2 (10 neurons, 32 inputs)"}));
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::LayerList));
  hw->command(ViewCommand::LayerList + 2);
  EXPECT_FALSE(hw->isMenuItemChecked(ViewCommand::LayerList));
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::LayerList + 2));
  paint(500, 400);
  const int32_t shown[] = {32, 10};
  ViewLayout expected;
  computeViewLayout(500, 400, shown, expected);
  const std::vector<CanvasOp> lines = connectionLines();
  ASSERT_EQ(lines.size(), 32u * 10u + 10u);
  const int32_t r = expected.radius;
  EXPECT_EQ(lines[0].from, (Point{expected.centres[0][0].x + r, expected.centres[0][0].y}));
  EXPECT_EQ(lines[0].to, (Point{expected.centres[1][0].x - r, expected.centres[1][0].y}));
  EXPECT_EQ(ops(CanvasOpKind::Ellipse).size(), 42u) << "both columns are layers of circles";
  EXPECT_TRUE(ops(CanvasOpKind::Rectangle).size() == 7u) << "only the legend's squares";

  // A network of fewer layers shortens the list; the layer it lacks falls back to all.
  makeNetwork({2, 3});
  paint(500, 400);
  EXPECT_EQ(hw->menuList(ViewCommand::LayerList),
            (std::vector<std::string>{"&All Layers", "Layer &1 (3 neurons, 2 inputs)"}));
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::LayerList));
  EXPECT_EQ(connectionLines().size(), 2u * 3u + 3u);
}

TEST_F(NetworkViewExtrasTest, HintonSquaresFollowTheWeights) {
  makeNetwork({2, 5, 1}, 0.0f, 0.0f);
  const float weights[] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f};
  for (int k = 0; k < 5; ++k) NeuralNetProbe{*network}.weights()[2][0][k] = weights[k];
  hw->command(ViewCommand::LayerList + 2);
  hw->command(ViewCommand::Hinton);
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::Hinton));
  EXPECT_FALSE(hw->isMenuItemChecked(ViewCommand::Weights));
  paint(500, 400);
  EXPECT_EQ(hw->title(), "View - Hinton Diagram");
  // The box right of the legend, (96, 15)-(481, 385), less 13 + 6 pixels for the title
  // above, the columns' name below and the rows' name left: one row of five cells of 73,
  // centred at (115, 163).
  const HintonLayout h = computeHintonLayout(Rect{96 + 19, 15 + 19, 481, 385 - 19}, 1, 5);
  EXPECT_EQ(h.cell, 73);
  EXPECT_EQ(h.grid, (Rect{115, 163, 480, 236}));
  const std::vector<CanvasOp> blue = rectanglesOf({0, 0, 255});  // -2: the whole cell
  ASSERT_EQ(blue.size(), 2u);                                    // the legend's square and the cell
  EXPECT_EQ(blue[1].rect, (Rect{115, 163, 188, 236}));
  const std::vector<CanvasOp> green = rectanglesOf({0, 255, 0});  // -1: trunc(73 * 0.7071)
  ASSERT_EQ(green.size(), 2u);
  EXPECT_EQ(green[1].rect, (Rect{188 + 11, 163 + 11, 188 + 11 + 51, 163 + 11 + 51}));
  EXPECT_EQ(rectanglesOf({255, 0, 255}).size(), 3u) << "1 and 2 are magenta, beside the legend's";
  EXPECT_EQ(rectanglesOf(kCyan).size(), 1u) << "a zero weight has no square";

  // The title centred above the grid, the columns' axis below it, the rows' upright left.
  const struct {
    const char* text;
    Point at;
    HAlign h;
    VAlign v;
    int32_t escapement;
  } texts[] = {{"Into layer 2", {297, 160}, HAlign::Center, VAlign::Bottom, 0},
               {"Inputs from layer 1", {297, 239}, HAlign::Center, VAlign::Top, 0},
               {"Neurons of layer 2", {112, 199}, HAlign::Center, VAlign::Bottom, 900}};
  for (const auto& t : texts) {
    const std::vector<CanvasOp> all = ops(CanvasOpKind::Text);
    const auto it = std::find_if(all.begin(), all.end(), [&](const CanvasOp& op) { return op.text == t.text; });
    ASSERT_NE(it, all.end()) << t.text;
    EXPECT_EQ(it->to, t.at) << t.text;
    EXPECT_EQ(it->hAlign, t.h) << t.text;
    EXPECT_EQ(it->vAlign, t.v) << t.text;
    EXPECT_EQ(it->font.escapement, t.escapement) << t.text;
  }

  EXPECT_EQ(hoverAt({115 + 73 * 4 + 5, 170}),
            "Weight from neuron 5 of layer 1 to neuron 1 of layer 2: 2 (learning rate 0)");
  EXPECT_EQ(hoverAt({110, 170}), "");
}

// Layer 0 ("all") draws the weights into every layer, side by side in equal shares of
// the box right of the legend, each panel named.
TEST_F(NetworkViewExtrasTest, HintonOfAllLayersSideBySide) {
  makeNetwork({2, 5, 1}, 1.0f, 0.0f);
  NeuralNetProbe{*network}.weights()[1][4][1] = -0.25f;  // a quarter of the largest
  NeuralNetProbe{*network}.weights()[2][0][2] = 0.0f;
  hw->command(ViewCommand::Hinton);
  paint(500, 400);
  // The box right of the legend, (96, 15)-(481, 385), in halves less 4 pixels each side
  // and 19 for the texts: 5 x 2 cells of 66 in (119, 34)-(284, 366), 1 x 5 cells of 33
  // in (311, 34)-(477, 366).
  std::vector<Rect> cells;
  for (const CanvasOp& op : ops(CanvasOpKind::Rectangle))
    if (op.rect.left >= 96) cells.push_back(op.rect);
  ASSERT_EQ(cells.size(), 10u + 4u);
  EXPECT_EQ(cells[0], (Rect{135, 35, 201, 101}));
  EXPECT_EQ(cells[9], (Rect{201 + 16, 299 + 16, 201 + 16 + 33, 299 + 16 + 33})) << "trunc(66 * 0.5)";
  EXPECT_EQ(cells[10], (Rect{311, 183, 344, 216}));
  EXPECT_EQ(cells[13], (Rect{311 + 4 * 33, 183, 311 + 5 * 33, 216}));
  std::vector<std::string> names;
  for (const CanvasOp& op : ops(CanvasOpKind::Text))
    if (op.text.rfind("Into layer", 0) == 0) names.push_back(op.text);
  EXPECT_EQ(names, (std::vector<std::string>{"Into layer 1", "Into layer 2"}));
  EXPECT_EQ(hoverAt({220, 340}), "Weight from neuron 2 of layer 0 to neuron 5 of layer 1: -0.25 (learning rate 0)");
  EXPECT_EQ(hoverAt({320, 190}), "Weight from neuron 1 of layer 1 to neuron 1 of layer 2: 1 (learning rate 0)");
  EXPECT_EQ(hoverAt({288, 190}), "") << "between the panels";
}

TEST_F(NetworkViewExtrasTest, HintonOfTheDigitsHiddenLayer) {
  makeNetwork({64, 32, 10});
  network->randomizeWeights(desktop.random);
  hw->command(ViewCommand::LayerList + 1);
  hw->command(ViewCommand::Hinton);
  paint(800, 600);
  size_t squares = 0;
  for (const CanvasOp& op : ops(CanvasOpKind::Rectangle)) squares += op.rect.width() > 0 ? 1 : 0;
  EXPECT_GT(squares, 7u + 2000u) << "nearly every one of the 2048 weights has a square";
  EXPECT_LE(squares, 7u + 2048u);
}

TEST(ViewHover, FindsTheNeuronOrLineUnderThePoint) {
  const int32_t sizes[] = {2, 5, 1};
  ViewLayout layout;
  computeViewLayout(500, 400, sizes, layout);  // as in TwoFiveOneInFiveHundredByFourHundred
  const auto all = [](int32_t, int32_t, int32_t) { return true; };
  const struct {
    Point p;
    HoverHit hit;
  } cases[] = {
      {{96, 107}, {HoverKind::Neuron, 0, 0, 0}},
      {{102, 290}, {HoverKind::Neuron, 0, 1, 0}},
      {{250, 200}, {HoverKind::Neuron, 1, 2, 0}},
      {{173, 79}, {HoverKind::Weight, 1, 0, 0}},   // (103, 107) to (243, 52)
      {{173, 320}, {HoverKind::Weight, 1, 4, 1}},  // (103, 292) to (243, 348)
      {{175, 323}, {HoverKind::Weight, 1, 4, 1}},  // two pixels off it
      {{330, 200}, {HoverKind::Weight, 2, 0, 2}},  // (257, 200) to (397, 200)
      {{330, 165}, {HoverKind::Weight, 2, 0, 1}},  // (257, 126) to (397, 200)
      {{195, 353}, {HoverKind::Bias, 1, 4, 0}},    // (148, 358) to (243, 348)
      {{20, 380}, {}},
      {{173, 200}, {}},  // between the lines of the middle rows
  };
  for (const auto& c : cases) EXPECT_EQ(findHover(layout, c.p, all), c.hit) << c.p.x << "," << c.p.y;

  // A hidden line is not found; the one beneath it still is.
  const auto noFirst = [](int32_t column, int32_t j, int32_t k) { return !(column == 1 && j == 0 && k == 0); };
  EXPECT_EQ(findHover(layout, {173, 79}, noFirst), HoverHit{});
}

TEST_F(NetworkViewExtrasTest, TooltipsTellValuesAndLearningRates) {
  makeNetwork({2, 5, 1}, 0.25f, -0.5f);
  network->setRates(0.1f);
  paint(500, 400);
  EXPECT_EQ(hoverAt({173, 79}), "Weight from neuron 1 of layer 0 to neuron 1 of layer 1: 0.25 (learning rate 0.1)");
  EXPECT_EQ(hoverAt({250, 200}), "Neuron 3 of layer 1: bias -0.5, activation 0");
  EXPECT_EQ(hoverAt({195, 353}), "Bias of neuron 5 of layer 1: -0.5 (learning rate 0.1)");
  EXPECT_EQ(hoverAt({96, 107}), "Input 1: activation 0");
  EXPECT_EQ(hoverAt({20, 380}), "");
}

TEST_F(NetworkViewExtrasTest, SaveImageKeepsTheWindowsLayout) {
  makeNetwork({2, 5, 1}, 0.7f, 0.7f);
  paint(500, 400);
  hp.queueSaveFile("/tmp/view.png");
  hw->command(ViewCommand::SaveImage);
  ASSERT_EQ(hp.savedImages.size(), 1u);
  EXPECT_EQ(hp.savedImages[0].width, 500);
  size_t lines = 0;
  for (const CanvasOp& op : hp.savedImages[0].ops)
    lines += op.kind == CanvasOpKind::Line && !(op.pen == kBlack) ? 1 : 0;
  EXPECT_EQ(lines, 10u + 5u + 5u + 1u);
  EXPECT_EQ(hoverAt({173, 79}).rfind("Weight from neuron 1 of layer 0", 0), 0u);
  hp.queueSaveFile(std::nullopt);
  hw->command(ViewCommand::SaveImage);
  EXPECT_EQ(hp.saveDialogs.back().folder, "/tmp") << "where the last file was written";
}

// --- Zoom and pan, the continuous scale, the names of inputs and outputs ---

class NetworkViewZoomTest : public NetworkViewExtrasTest {
 protected:
  void TearDown() override {
    currentScaling.reset();
    NetworkViewExtrasTest::TearDown();
  }
  void wheel(Point at, int steps) { hw->send(Message{MessageType::Wheel, 0, steps, at}); }
  // The layout of a `width` x `height` picture moved by `offset`, as the view draws it.
  static ViewLayout shifted(int32_t width, int32_t height, std::vector<int32_t> sizes, Point offset) {
    ViewLayout lay;
    computeViewLayout(width, height, sizes, lay);
    for (auto& column : lay.centres)
      for (Point& p : column) p = Point{p.x - offset.x, p.y - offset.y};
    return lay;
  }
  // The first weight line drawn, from input 0 to hidden neuron 0.
  void expectFirstLine(const ViewLayout& lay) {
    const std::vector<CanvasOp> lines = connectionLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].from, (Point{lay.centres[0][0].x + lay.radius, lay.centres[0][0].y}));
    EXPECT_EQ(lines[0].to, (Point{lay.centres[1][0].x - lay.radius, lay.centres[1][0].y}));
  }
};

TEST_F(NetworkViewZoomTest, TheWheelZoomsAboutThePointerAndDraggingPans) {
  makeNetwork({2, 5, 1}, 0.6f, 0.6f);
  paint();
  const int before = paints();
  wheel({250, 200}, -120);
  EXPECT_EQ(paints(), before) << "never smaller than the window";

  // One notch: 1.25 times, 625 x 500; hidden neuron 3 stays under the pointer.
  hw->recording().ops.clear();
  wheel({250, 200}, 120);
  EXPECT_EQ(paints(), before + 1);
  expectFirstLine(shifted(625, 500, {2, 5, 1}, {62, 50}));
  EXPECT_EQ(hoverAt({250, 200}), "Neuron 3 of layer 1: bias 0.6, activation 0");
  // The legend stays at the window's edge, drawn over the picture on a white ground.
  const std::vector<CanvasOp> texts = ops(CanvasOpKind::Text);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0].to, (Point{20, 37}));
  const std::vector<CanvasOp> fills = ops(CanvasOpKind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect.left, 0);

  // Dragging moves the picture with the pointer, as far as it reaches.
  hw->send(Message{MessageType::MouseDown, 0, 0, {100, 100}});
  hw->send(Message{MessageType::MouseMove, 0, 0, {80, 90}});
  hw->recording().ops.clear();
  hw->send(Message{MessageType::MouseMove, 0, 0, {60, 80}});
  hw->send(Message{MessageType::MouseUp, 0, 0, {60, 80}});
  expectFirstLine(shifted(625, 500, {2, 5, 1}, {102, 70}));
  hw->send(Message{MessageType::MouseDown, 0, 0, {100, 100}});
  hw->send(Message{MessageType::MouseMove, 0, 0, {-900, -900}});
  hw->send(Message{MessageType::MouseUp, 0, 0, {-900, -900}});
  hw->recording().ops.clear();
  hw->send(Message{MessageType::MouseMove, 0, 0, {0, 0}});  // no button: a hover only
  EXPECT_TRUE(hw->recording().ops.empty());
  paint();
  expectFirstLine(shifted(625, 500, {2, 5, 1}, {125, 100}));

  // A refresh recolours the zoomed lines in place and keeps the legend on top.
  const std::vector<CanvasOp> painted = connectionLines();
  setAll(7.0f, 7.0f);
  hw->recording().ops.clear();
  hw->send(Message{MessageType::User1});
  const std::vector<CanvasOp> refreshed = connectionLines();
  ASSERT_EQ(refreshed.size(), painted.size());
  for (size_t n = 0; n < refreshed.size(); ++n) EXPECT_EQ(refreshed[n].from, painted[n].from);
  EXPECT_EQ(ops(CanvasOpKind::Text).size(), 6u);

  // A double click, or View > Fit to Window, fits the network to the window again.
  for (const bool doubleClick : {true, false}) {
    wheel({10, 10}, 10 * 120);
    if (doubleClick)
      hw->send(Message{MessageType::DoubleClick, 0, 0, {10, 10}});
    else
      hw->command(ViewCommand::FitToWindow);
    hw->recording().ops.clear();
    paint();
    expectFirstLine(shifted(500, 400, {2, 5, 1}, {0, 0}));
    EXPECT_TRUE(ops(CanvasOpKind::Fill).empty()) << "the plain picture again";
  }
  // At most 64 times: a 1000-neuron layer's rows grow to 23 pixels.
  makeNetwork({1000, 3}, 0.6f);
  paint(400, 400);
  for (int i = 0; i < 40; ++i) wheel({0, 0}, 120);
  paint(400, 400);
  const ViewLayout& deep = shifted(400 * 64, 400 * 64, {1000, 3}, {0, 0});
  EXPECT_EQ(deep.nodeSize, 20);
  expectFirstLine(deep);
}

// A long input name beside the legend is cut short of it; one below it is not.
TEST_F(NetworkViewZoomTest, LongInputNamesStopShortOfTheLegend) {
  makeNetwork({2, 5, 2}, 0.25f, -0.5f);
  Scaling s;
  s.columns = 3;
  s.inputColumns = {0, 1};
  s.inputs = {ColumnScale{}, ColumnScale{}};
  TargetScale animal;
  animal.column = 2;
  animal.labels = {"cat", "dog"};
  s.targets = {animal};
  const std::string longName = "body mass index in kilograms per square metre";
  s.names = {longName, longName, "animal"};
  currentScaling = s;
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous);
    hw->command(continuous ? ViewCommand::ContinuousScale : ViewCommand::SevenColors);
    paint(500, 260);
    const auto width = [](const CanvasOp& op) { return static_cast<int32_t>(op.text.size()) * (op.font.height / 2); };
    int32_t legendRight = 0, legendBottom = 0;
    std::vector<CanvasOp> names;
    for (const CanvasOp& op : ops(CanvasOpKind::Text)) {
      if (op.hAlign == HAlign::Right) {  // the inputs' names
        names.push_back(op);
      } else if (op.text != "cat" && op.text != "dog") {
        legendRight = std::max(legendRight, op.to.x + width(op));
        legendBottom = std::max(legendBottom, op.to.y);
      }
    }
    ASSERT_EQ(names.size(), 2u);
    // The first input stands beside the legend, the second below it.
    ASSERT_LT(names[0].to.y - names[0].font.height, legendBottom);
    ASSERT_GT(names[1].to.y - names[1].font.height, legendBottom);
    EXPECT_NE(names[0].text, longName);
    EXPECT_EQ(names[0].text.substr(names[0].text.size() - 3), "...");
    EXPECT_GT(names[0].to.x - width(names[0]), legendRight);
    EXPECT_EQ(names[1].text, longName);
  }
  hw->command(ViewCommand::SevenColors);
}

// The keyboard zooms as the wheel does with the pointer at the window's centre.
TEST_F(NetworkViewZoomTest, TheKeysZoomAboutTheCentre) {
  makeNetwork({2, 5, 1}, 0.6f, 0.6f);
  paint();
  for (const char* in : {"Ctrl++", "Ctrl+="}) {
    SCOPED_TRACE(in);
    hw->recording().ops.clear();
    ASSERT_TRUE(hw->press(in));
    expectFirstLine(shifted(625, 500, {2, 5, 1}, {62, 50}));
    hw->recording().ops.clear();
    ASSERT_TRUE(hw->press("Ctrl+-"));
    expectFirstLine(shifted(500, 400, {2, 5, 1}, {0, 0}));
  }
  const int before = paints();
  EXPECT_TRUE(hw->command(ViewCommand::ZoomOut));
  EXPECT_EQ(paints(), before) << "never smaller than the window";
}

TEST_F(NetworkViewZoomTest, ContinuousScaleWithItsKey) {
  makeNetwork({2, 5, 1}, 0.6f, 0.0f);
  NeuralNetProbe{*network}.weights()[1][0][1] = -1.5f;  // the largest: the scale is +-2
  NeuralNetProbe{*network}.weights()[2][0][4] = std::numeric_limits<float>::quiet_NaN();
  hw->command(ViewCommand::ContinuousScale);
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::ContinuousScale));
  EXPECT_FALSE(hw->isMenuItemChecked(ViewCommand::SevenColors));
  paint();
  // Grey at zero, blue at -2, red at +2, in proportion between: 0.6 is 0.3 of the way
  // to red (178, 24, 43), -1.5 three quarters of the way to blue (33, 102, 172).
  std::vector<Color> pens;
  for (const CanvasOp& op : ops(CanvasOpKind::Line)) pens.push_back(op.pen);
  const auto has = [&](Color c) { return std::find(pens.begin(), pens.end(), c) != pens.end(); };
  EXPECT_TRUE(has(Color{218, 172, 177})) << "0.6";
  EXPECT_TRUE(has(Color{84, 135, 188})) << "-1.5";
  EXPECT_TRUE(has(kBlack)) << "not a number";
  EXPECT_TRUE(has(Color{235, 235, 235})) << "the biases of 0";
  EXPECT_FALSE(has(kRed)) << "no band colours";
  // The key: a bar of 28 steps where the seven squares stand, labelled at its ends and 0.
  std::vector<CanvasOp> bar;
  for (const CanvasOp& op : ops(CanvasOpKind::Rectangle))
    if (op.rect.left == 0) bar.push_back(op);
  ASSERT_EQ(bar.size(), 28u);
  EXPECT_EQ(bar.front().rect.top, 15);
  EXPECT_EQ(bar.back().rect.bottom, 122);  // trunc(15.4 * 7 + 15)
  EXPECT_EQ(bar.front().brush.blue > bar.front().brush.red, true) << "negative at the top, as band 0";
  std::vector<std::string> labels;
  for (const CanvasOp& op : ops(CanvasOpKind::Text)) labels.push_back(op.text);
  EXPECT_EQ(labels, (std::vector<std::string>{"-2.0", "0", "2.0"}));

  // A refresh follows the values, key and all.
  setAll(4.0f, 0.0f);
  hw->recording().ops.clear();
  hw->send(Message{MessageType::User1});
  labels.clear();
  for (const CanvasOp& op : ops(CanvasOpKind::Text)) labels.push_back(op.text);
  EXPECT_EQ(labels, (std::vector<std::string>{"-5.0", "0", "5.0"}));

  hw->command(ViewCommand::SevenColors);
  EXPECT_TRUE(hw->isMenuItemChecked(ViewCommand::SevenColors));
  paint();
  pens.clear();
  for (const CanvasOp& op : connectionLines()) pens.push_back(op.pen);
  EXPECT_TRUE(std::all_of(pens.begin(), pens.end(), [](Color c) {
    return c == kCyan || c == Color{255, 0, 255};
  })) << "the seven bands again: biases 0 cyan, weights 4 magenta";
}

TEST_F(NetworkViewZoomTest, InputsAndOutputsAreNamedByTheirCsvColumnsAndClasses) {
  makeNetwork({2, 5, 2}, 0.25f, -0.5f);
  Scaling s;
  s.columns = 3;
  s.inputColumns = {0, 1};
  s.inputs = {ColumnScale{}, ColumnScale{}};
  TargetScale animal;
  animal.column = 2;
  animal.labels = {"cat", "dog"};
  s.targets = {animal};
  s.names = {"height", "weight", "animal"};
  currentScaling = s;
  paint();
  // Inputs at (96, 107) and (96, 292), outputs at (404, 107) and (404, 292), r = 7.
  std::map<std::string, CanvasOp> texts;
  for (const CanvasOp& op : ops(CanvasOpKind::Text)) texts[op.text] = op;
  // Beside the legend's last threshold "height" takes a smaller font, to stay clear of it.
  const struct {
    const char* text;
    Point at;
    HAlign h;
    int32_t font;
  } names[] = {{"height", {86, 111}, HAlign::Right, 9},
               {"weight", {86, 299}, HAlign::Right, 14},
               {"cat", {414, 114}, HAlign::Left, 14},
               {"dog", {414, 299}, HAlign::Left, 14}};
  for (const auto& n : names) {
    ASSERT_EQ(texts.count(n.text), 1u) << n.text;
    EXPECT_EQ(texts[n.text].to, n.at) << n.text;
    EXPECT_EQ(texts[n.text].hAlign, n.h) << n.text;
    EXPECT_EQ(texts[n.text].font.height, n.font) << n.text;
  }
  EXPECT_EQ(hoverAt({96, 107}), "Input 1 (height): activation 0");
  EXPECT_EQ(hoverAt({404, 292}), "Output 2 (dog): bias -0.5, activation 0");
  EXPECT_EQ(hoverAt({173, 79}),
            "Weight from neuron 1 of layer 0 (height) to neuron 1 of layer 1: 0.25 (learning rate 0)");
  EXPECT_EQ(hoverAt({250, 52}), "Neuron 1 of layer 1: bias -0.5, activation 0");

  // View > Show Names takes them off the picture (the tooltips keep them).
  hw->command(ViewCommand::ShowNames);
  EXPECT_FALSE(hw->isMenuItemChecked(ViewCommand::ShowNames));
  paint();
  EXPECT_EQ(ops(CanvasOpKind::Text).size(), 6u) << "the legend only";
  EXPECT_EQ(hoverAt({96, 292}), "Input 2 (weight): activation 0");
  hw->command(ViewCommand::ShowNames);

  // Without a header, a numeric target; a scaling of another network names nothing.
  s.names.clear();
  currentScaling = s;
  paint();
  EXPECT_EQ(ops(CanvasOpKind::Text).size(), 6u + 2u) << "the class labels only";
  EXPECT_EQ(hoverAt({96, 107}), "Input 1: activation 0");
  s.inputs.push_back(ColumnScale{});
  s.inputColumns.push_back(3);
  s.columns = 4;
  currentScaling = s;
  paint();
  EXPECT_EQ(ops(CanvasOpKind::Text).size(), 6u);
  EXPECT_EQ(hoverAt({404, 107}), "Output 1: bias -0.5, activation 0");
}

}  // namespace
}  // namespace corvalo::test
