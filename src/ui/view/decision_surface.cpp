#include "ui/view/decision_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/run/training_run.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/desktop/out_of_memory.h"
#include "ui/resources/resources.h"
#include "ui/view/image_export.h"
#include "ui/view/network_copy.h"
#include "ui/view/surface_picture.h"

namespace corvalo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Color kWhite{255, 255, 255};
constexpr Color kBlack{0, 0, 0};
constexpr Color kOutline{40, 40, 40};
constexpr int32_t kTextHeight = 13;
constexpr int32_t kKeyWidth = 130;
// Patterns drawn at most (evenly spread over the set): more only hide the surface.
constexpr uint32_t kMostPatterns = 5000;
// Multiply-adds a picture may cost; a larger network gets coarser squares.
constexpr double kWorkBudget = 2.0e7;
constexpr int32_t kFinestCell = 2;
constexpr int32_t kCoarsestCell = 32;

// One training pattern as drawn: its place in network units and its class (the largest
// target) or, for one output, its target.
struct PatternPoint {
  float x = 0.0f;
  float y = 0.0f;
  int32_t cls = 0;
  float target = 0.0f;
};

// How the picture names inputs and outputs in the units of the user's data.
struct Units {
  ColumnScale x, y;                 // unscaled: the network's own units
  ColumnScale target;               // one output
  std::vector<std::string> labels;  // classes, one per output; empty: "Output k"
  std::string xName = "Input 1";    // the header's names where the file has them
  std::string yName = "Input 2";
  std::string targetName;
};

struct SurfaceState {
  std::unique_ptr<Window> window;
  NetworkCopy copy;           // empty: no network of two inputs to draw
  int32_t networkInputs = 0;  // 0 without a network
  std::vector<PatternPoint> patterns;
  int32_t dataInputs = 0;  // of the training set; 0 without one
  int32_t dataOutputs = 0;
  double xLow = 0.0, xHigh = 1.0, yLow = 0.0, yHigh = 1.0;  // network units
  Units units;
  bool showPatterns = true;
  SurfaceFrame frame;
  Clock::time_point nextCopy{};
  bool redrawDue = false;
  std::string toolTip;
};

// Never destroyed: a static destructor would run after the platform is gone.
SurfaceState& state() {
  static SurfaceState* s = new SurfaceState;
  return *s;
}

int32_t inputCount() {
  const SurfaceState& st = state();
  if (st.networkInputs != 0) return st.networkInputs;
  if (st.dataInputs != 0) return st.dataInputs;
  return settings.inputCount();
}

int32_t outputCount() {
  const SurfaceState& st = state();
  return !st.copy.empty() ? st.copy.outputs() : st.dataOutputs;
}

// The ranges of the two inputs: the patterns' own with a margin, else 0 to 1.
void takeRanges(SurfaceState& st) {
  st.xLow = st.yLow = 0.0;
  st.xHigh = st.yHigh = 1.0;
  if (st.patterns.empty()) return;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (const PatternPoint& p : st.patterns) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    x0 = std::min<double>(x0, p.x);
    x1 = std::max<double>(x1, p.x);
    y0 = std::min<double>(y0, p.y);
    y1 = std::max<double>(y1, p.y);
  }
  auto widen = [](double lo, double hi, double& low, double& high) {
    if (!(lo <= hi)) return;  // no finite pattern
    const double margin = hi > lo ? (hi - lo) * 0.05 : 0.5;
    low = lo - margin;
    high = hi + margin;
  };
  widen(x0, x1, st.xLow, st.xHigh);
  widen(y0, y1, st.yLow, st.yHigh);
}

// The CSV scaling of the loaded data, where it is the one of this network's vectors.
void takeUnits(SurfaceState& st) {
  st.units = Units{};
  if (!currentScaling || currentScaling->inputs.size() != 2) return;
  const Scaling& s = *currentScaling;
  if (outputCount() != 0 && s.outputCount() != static_cast<size_t>(outputCount())) return;
  st.units.x = s.inputs[0];
  st.units.y = s.inputs[1];
  if (s.targets.size() == 1 && !s.targets[0].labels.empty()) st.units.labels = s.targets[0].labels;
  if (s.targets.size() == 1 && s.targets[0].labels.empty()) st.units.target = s.targets[0].scale;
  auto nameOf = [&s](size_t column, std::string& name) {
    if (column < s.names.size() && !s.names[column].empty()) name = s.names[column];
  };
  if (s.inputColumns.size() == 2) {
    nameOf(s.inputColumns[0], st.units.xName);
    nameOf(s.inputColumns[1], st.units.yName);
  }
  if (s.targets.size() == 1) nameOf(s.targets[0].column, st.units.targetName);
}

// Copies what the picture needs of the network and the training set. Only while nothing
// changes them: outside a run, or while the worker waits in a hand-over (the shuffle
// reorders the set's rows in place).
void capture() {
  SurfaceState& st = state();
  try {
    // Only a network of two inputs has a surface to copy.
    st.networkInputs = network && network->isConstructed() ? network->getLayerSizes()[0] : 0;
    if (st.networkInputs == 2)
      st.copy.capture(*network);
    else
      st.copy.clear();
    st.patterns.clear();
    st.dataInputs = trainingSet.count > 0 ? trainingSet.inputLength : 0;
    st.dataOutputs = trainingSet.count > 0 ? trainingSet.outputLength : 0;
    const bool fits = st.dataInputs == 2 && (st.copy.empty() || st.copy.outputs() == st.dataOutputs);
    if (fits) {
      const uint32_t n = trainingSet.count;
      const uint32_t stride = n > kMostPatterns ? (n + kMostPatterns - 1) / kMostPatterns : 1;
      st.patterns.reserve(n / stride + 1);
      for (uint32_t p = 0; p < n; p += stride) {
        const float* in = trainingSet.inputs[p];
        const float* out = trainingSet.outputs[p];
        PatternPoint point{in[0], in[1], classAnswer(out, st.dataOutputs).winner, st.dataOutputs > 0 ? out[0] : 0.0f};
        st.patterns.push_back(point);
      }
    }
  } catch (const std::bad_alloc&) {
    outOfMemoryExit(mainWindow);
  }
  takeRanges(st);
  takeUnits(st);
}

// A network value of a column in the user's units, and back.
double toData(const ColumnScale& s, double v) { return s.toData(v); }
double fromData(const ColumnScale& s, double v) { return s.toNetwork(v); }

std::string outputName(int32_t k) {
  const Units& u = state().units;
  if (static_cast<size_t>(k) < u.labels.size()) return u.labels[static_cast<size_t>(k)];
  if (k == 0 && !u.targetName.empty()) return u.targetName;
  return "Output " + std::to_string(k + 1);
}

// A text of at most `most` characters, cut with "...".
std::string cut(std::string text, size_t most) {
  if (text.size() > most) text = text.substr(0, most - 3) + "...";
  return text;
}

Color answerColor(const float* outputs, int32_t count) {
  if (count == 1) return divergingColor(outputs[0]);
  return classShade(classAnswer(outputs, count));
}

// The squares of the surface, each run of one colour along a row in one fill.
void drawSurface(Canvas& c, SurfaceFrame& f) {
  NetworkCopy& copy = state().copy;
  const Rect r = f.plot;
  const double work = static_cast<double>(std::max<uint64_t>(copy.parameterCount(), 1));
  int32_t cell = kFinestCell;
  auto squares = [&](int32_t size) {
    return std::ceil(static_cast<double>(r.width()) / size) * std::ceil(static_cast<double>(r.height()) / size);
  };
  while (cell < kCoarsestCell && squares(cell) * work > kWorkBudget) cell *= 2;
  f.cell = cell;
  const int32_t outputs = copy.outputs();
  const double dx = (f.xHigh - f.xLow) / r.width(), dy = (f.yHigh - f.yLow) / r.height();
  float input[2];
  for (int32_t top = r.top; top < r.bottom; top += cell) {
    const int32_t bottom = std::min(top + cell, r.bottom);
    input[1] = static_cast<float>(f.yHigh - ((top - r.top) + (bottom - top) / 2.0) * dy);
    int32_t runStart = r.left;
    Color runColor{};
    for (int32_t left = r.left; left < r.right; left += cell) {
      const int32_t right = std::min(left + cell, r.right);
      input[0] = static_cast<float>(f.xLow + ((left - r.left) + (right - left) / 2.0) * dx);
      const Color color = answerColor(copy.run(input), outputs);
      if (left == r.left) {
        runColor = color;
      } else if (!(color == runColor)) {
        c.fill(Rect{runStart, top, left, bottom}, runColor);
        runStart = left;
        runColor = color;
      }
    }
    c.fill(Rect{runStart, top, r.right, bottom}, runColor);
  }
}

void drawPatterns(Canvas& c, const SurfaceFrame& f) {
  const SurfaceState& st = state();
  const int32_t radius = std::min(f.plot.width(), f.plot.height()) >= 300 ? 4 : 3;
  c.setPen(kOutline);
  for (const PatternPoint& p : st.patterns) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    const Point at = surfacePixel(f, p.x, p.y);
    c.setBrush(st.dataOutputs == 1 ? divergingColor(p.target) : classColor(p.cls));
    c.ellipse(Rect{at.x - radius, at.y - radius, at.x + radius + 1, at.y + radius + 1});
  }
}

void drawAxes(Canvas& c, const SurfaceFrame& f) {
  const Units& u = state().units;
  const Rect r = f.plot;
  c.setPen(kBlack);
  c.moveTo({r.left - 1, r.top - 1});
  c.lineTo({r.right, r.top - 1});
  c.lineTo({r.right, r.bottom});
  c.lineTo({r.left - 1, r.bottom});
  c.lineTo({r.left - 1, r.top - 1});
  c.setFont(Font{"Arial", kTextHeight, 0});
  const int32_t th = c.textHeight();

  const double x0 = toData(u.x, f.xLow), x1 = toData(u.x, f.xHigh);
  const std::vector<double> xs = roundTicks(x0, x1, std::max(2, r.width() / 60));
  c.setTextAlign(HAlign::Center, VAlign::Top);
  for (double t : xs) {
    const int32_t x = surfacePixel(f, fromData(u.x, t), f.yLow).x;
    c.moveTo({x, r.bottom});
    c.lineTo({x, r.bottom + 5});
    c.drawText({x, r.bottom + 6}, tickLabel(t, xs.size() > 1 ? xs[1] - xs[0] : 1.0));
  }
  const double y0 = toData(u.y, f.yLow), y1 = toData(u.y, f.yHigh);
  const std::vector<double> ys = roundTicks(y0, y1, std::max(2, r.height() / 50));
  c.setTextAlign(HAlign::Right, VAlign::Bottom);
  for (double t : ys) {
    const int32_t y = surfacePixel(f, f.xLow, fromData(u.y, t)).y;
    c.moveTo({r.left - 6, y});
    c.lineTo({r.left - 1, y});
    c.drawText({r.left - 8, y + th / 2}, tickLabel(t, ys.size() > 1 ? ys[1] - ys[0] : 1.0));
  }
  c.setTextAlign(HAlign::Center, VAlign::Top);
  c.drawText({(r.left + r.right) / 2, r.bottom + 10 + th}, cut(u.xName, 40));
  c.setFont(Font{"Arial", kTextHeight, 900});
  c.setTextAlign(HAlign::Center, VAlign::Top);
  c.drawText({2, (r.top + r.bottom) / 2}, cut(u.yName, 40));
  c.setFont(Font{"Arial", kTextHeight, 0});
}

// The key right of the plot: a swatch per class, or the diverging scale of one output.
void drawKey(Canvas& c, const SurfaceFrame& f, int32_t left) {
  const int32_t outputs = outputCount();
  if (outputs <= 0) return;
  c.setFont(Font{"Arial", kTextHeight, 0});
  const int32_t th = c.textHeight();
  c.setTextAlign(HAlign::Left, VAlign::Top);
  int32_t y = f.plot.top;
  if (outputs == 1) {
    c.drawText({left, y}, cut(outputName(0), 16));
    y += th + 4;
    const int32_t height = std::min(160, std::max(40, f.plot.height() - th - 8));
    for (int32_t i = 0; i < height; ++i)
      c.fill(Rect{left, y + i, left + 16, y + i + 1}, divergingColor(1.0f - static_cast<float>(i) / (height - 1)));
    const ColumnScale& s = state().units.target;
    c.setTextAlign(HAlign::Left, VAlign::Bottom);
    for (double v : {1.0, 0.5, 0.0}) {
      const int32_t at = y + static_cast<int32_t>(std::lround((1.0 - v) * (height - 1)));
      char text[32];
      std::snprintf(text, sizeof text, "%g", toData(s, v));
      c.drawText({left + 22, at + th / 2}, text);
    }
    return;
  }
  if (const std::string& column = state().units.targetName; !column.empty()) {
    c.drawText({left, y}, cut(column, 16));  // the class column's name over its classes
    y += th + 4;
  }
  const int32_t shown = std::min(outputs, std::max(1, (f.plot.bottom - y - 2 * th) / (th + 4)));
  for (int32_t k = 0; k < shown; ++k) {
    c.setPen(kOutline);
    c.setBrush(classColor(k));
    c.rectangle(Rect{left, y + 1, left + 12, y + 13});
    c.drawText({left + 18, y}, cut(outputName(k), 16));
    y += th + 4;
  }
  if (shown < outputs) c.drawText({left, y}, "... " + std::to_string(outputs - shown) + " more");
  y += th + 4;
  c.drawText({left, y}, "paler: less sure");
}

// A line of text centred in the client area.
void drawNote(Canvas& c, int32_t width, int32_t top, const std::string& text) {
  c.setFont(Font{"Arial", kTextHeight, 0});
  c.setTextAlign(HAlign::Center, VAlign::Top);
  c.drawText({width / 2, top}, text);
}

// The whole picture for a client area of width x height, from the copies.
void paintSurface(Canvas& c, int32_t width, int32_t height) {
  SurfaceState& st = state();
  c.fill(Rect{0, 0, width, height}, kWhite);
  st.frame = SurfaceFrame{};
  const int32_t inputs = inputCount();
  if (inputs != 2) {
    drawNote(c, width, height / 2 - kTextHeight,
             "The decision surface needs a network of two inputs; this one has " + std::to_string(inputs) + ".");
    return;
  }
  int32_t key = kKeyWidth;
  Rect plot{64, 12, width - key - 12, height - 58};
  if (plot.width() < 120) {
    key = 0;
    plot.right = width - 12;
  }
  if (plot.width() < 20 || plot.height() < 20) return;
  SurfaceFrame& f = st.frame;
  f.plot = plot;
  f.xLow = st.xLow;
  f.xHigh = st.xHigh;
  f.yLow = st.yLow;
  f.yHigh = st.yHigh;
  c.setClip(plot);
  if (!st.copy.empty()) drawSurface(c, f);
  if (st.showPatterns) drawPatterns(c, f);
  c.clearClip();
  drawAxes(c, f);
  if (key > 0) drawKey(c, f, plot.right + 14);
  if (st.copy.empty())
    drawNote(c, plot.left + plot.right, plot.top + 4,
             st.patterns.empty() ? "Load a training set of two inputs and train the network."
                                 : "Train the network, or load its weights, to see its answer.");
  c.setBrush(kWhite);
  c.setPen(kBlack);
}

void fullPaint(Window& w) {
  w.setTitle("Decision Surface");
  if (!trainingRun.networkInUse.load(std::memory_order_acquire)) capture();
  const Rect client = w.client();
  paintSurface(w.canvas(), client.width(), client.height());
}

// A run's refresh request, while the worker waits: a copy when one is due, drawn once
// the worker runs again.
void onRunRefresh(Window& w) {
  SurfaceState& st = state();
  if (!w.isVisible() || st.redrawDue || Clock::now() < st.nextCopy) return;
  capture();
  st.redrawDue = true;
  w.startTimer(kSurfaceRedrawTimer, 1);
}

void onTimer(Window& w, int id) {
  if (id != kSurfaceRedrawTimer) return;
  w.stopTimer(kSurfaceRedrawTimer);
  SurfaceState& st = state();
  if (!st.redrawDue) return;
  st.redrawDue = false;
  const Clock::time_point start = Clock::now();
  w.repaint();
  // The next copy of the run waits for at least the interval and for three times what
  // this picture took, so that the live pictures take at most a quarter of the UI thread.
  const auto took = Clock::now() - start;
  st.nextCopy = Clock::now() + std::max<Clock::duration>(kSurfaceInterval, 3 * took);
}

// What the network answers under the pointer.
std::string hoverText(Point p) {
  SurfaceState& st = state();
  const SurfaceFrame& f = st.frame;
  const Rect r = f.plot;
  if (st.copy.empty() || f.cell == 0 || p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return {};
  const double x = f.xLow + (p.x - r.left + 0.5) * (f.xHigh - f.xLow) / r.width();
  const double y = f.yHigh - (p.y - r.top + 0.5) * (f.yHigh - f.yLow) / r.height();
  const float input[2] = {static_cast<float>(x), static_cast<float>(y)};
  const float* out = st.copy.run(input);
  char text[200];
  if (st.copy.outputs() == 1) {
    std::snprintf(text, sizeof text, "%s %.3g, %s %.3g: %s %.3g", cut(st.units.xName, 40).c_str(),
                  toData(st.units.x, x), cut(st.units.yName, 40).c_str(), toData(st.units.y, y),
                  cut(outputName(0), 40).c_str(), toData(st.units.target, out[0]));
  } else {
    const ClassAnswer a = classAnswer(out, st.copy.outputs());
    std::snprintf(text, sizeof text, "%s %.3g, %s %.3g: %s (%.3f)", cut(st.units.xName, 40).c_str(),
                  toData(st.units.x, x), cut(st.units.yName, 40).c_str(), toData(st.units.y, y),
                  cut(outputName(a.winner), 40).c_str(), static_cast<double>(out[a.winner]));
  }
  return text;
}

void hover(Window& w, Point p) {
  std::string text = hoverText(p);
  SurfaceState& st = state();
  if (text == st.toolTip) return;
  st.toolTip = std::move(text);
  w.setToolTip(st.toolTip);
}

// The picture as the window shows it, at the size of the file; the window's frame is kept.
void saveImage(Window& w) {
  saveWindowImage(w, "surface.png", [](Canvas& c, int32_t width, int32_t height) {
    const SurfaceFrame kept = state().frame;
    paintSurface(c, width, height);
    state().frame = kept;
  });
}

}  // namespace

intptr_t decisionSurfaceProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Paint: fullPaint(w); return 0;
    case MessageType::User1: onRunRefresh(w); return 0;
    case MessageType::Timer: onTimer(w, m.id); return 0;
    case MessageType::Close: w.hide(); return 0;
    case MessageType::MouseMove: hover(w, m.point); return 0;
    case MessageType::QueryEndSession: return 1;
    case MessageType::Command:
      switch (m.id) {
        case SurfaceCommand::Close: w.hide(); return 0;
        case SurfaceCommand::SaveImage: saveImage(w); return 0;
        case SurfaceCommand::ShowPatterns:
          state().showPatterns = !state().showPatterns;
          w.checkMenuItem(SurfaceCommand::ShowPatterns, state().showPatterns);
          w.repaint();
          return 0;
        default: return 0;
      }
    default: return 0;
  }
}

Rect placeSurfaceBeside(const Rect& main, int32_t width, int32_t height, int32_t chrome, const Rect& area) {
  constexpr int32_t kSmallest = 280;  // narrower or lower, it would show too little
  auto column = [&](int32_t x, int32_t w) {
    const int32_t h = std::min(height, area.height() - chrome);
    const int32_t top = std::max(area.top, std::min(main.top, area.bottom - h - chrome));
    return Rect{x, top, x + w, top + h};
  };
  const int32_t left = main.left - area.left - chrome, right = area.right - main.right - chrome;
  const int32_t below = area.bottom - main.bottom - chrome;
  if (left >= width) return column(main.left - width - chrome, width);
  if (right >= width) return column(main.right, width);
  if (below >= height) {
    const int32_t x = std::max(area.left, std::min(main.left, area.right - width - chrome));
    return Rect{x, main.bottom, x + width, main.bottom + height};
  }
  // Smaller, on the side with the most room.
  if (std::max(left, right) >= kSmallest && std::max(left, right) >= below) {
    const int32_t w = std::max(left, right);
    return column(left >= right ? area.left : main.right, w);
  }
  if (below >= kSmallest) {
    const int32_t x = std::max(area.left, std::min(main.left, area.right - width - chrome));
    return Rect{x, main.bottom, x + width, main.bottom + below};
  }
  // No room beside it: at the area's right edge, over as little of it as can be.
  return column(std::max(area.left, area.right - width - chrome), width);
}

Window* makeDecisionSurface(Window& owner) {
  SurfaceState& st = state();
  if (!st.window) {
    constexpr int32_t kWidth = 520, kHeight = 420;
    const Rect f = owner.frame();
    const Rect at = placeSurfaceBeside(f, kWidth, kHeight, f.height() - owner.client().height(), platform().workArea());
    st.window = platform().createWindow(
        WindowSpec{"ORVDecisionSurface", "Decision Surface", at.left, at.top, at.width(), at.height(), surfaceMenu()},
        decisionSurfaceProc);
  }
  return st.window.get();
}

void showDecisionSurface(Window& owner) {
  SurfaceState& st = state();
  if (makeDecisionSurface(owner) == nullptr) return;
  st.window->show();
  st.window->repaint();
  st.window->setFocus(kNoId);
}

Window* decisionSurfaceWindow() { return state().window.get(); }

void refreshDecisionSurface() {
  Window* w = decisionSurfaceWindow();
  if (w != nullptr && w->isVisible()) w->repaint();
}

void closeDecisionSurface() {
  SurfaceState& st = state();
  if (st.window) st.window->destroy();
  st = SurfaceState{};
}

const SurfaceFrame& decisionSurfaceFrame() { return state().frame; }

Point surfacePixel(const SurfaceFrame& f, double x, double y) {
  const Rect r = f.plot;
  const double px = r.left + (x - f.xLow) / (f.xHigh - f.xLow) * r.width();
  const double py = r.top + (f.yHigh - y) / (f.yHigh - f.yLow) * r.height();
  auto clampPixel = [](double v) { return static_cast<int32_t>(std::clamp(std::floor(v), -1048576.0, 1048576.0)); };
  return {clampPixel(px), clampPixel(py)};
}

}  // namespace corvalo
