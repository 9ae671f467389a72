#include "ui/view/network_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"
#include "core/engine/run/training_run.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/state.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "ui/checks/field_checks.h"
#include "ui/desktop/desktop.h"
#include "ui/desktop/out_of_memory.h"
#include "ui/view/color_dialog.h"
#include "ui/view/color_scale.h"
#include "ui/view/image_export.h"
#include "ui/view/number_dialog.h"
#include "ui/view/pixel_math.h"
#include "ui/view/view_hover.h"
#include "ui/view/view_layout.h"

namespace corvalo {

namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kWhite{255, 255, 255};

// The weights, biases and their learning rates as the view last read them from the
// network, in one flat array per kind ([i][j][k] at weightStart[i] + j * s[i-1] + k).
// A run changes the network on the worker thread, so a paint during a run draws these
// values, copied at the last refresh while the worker was waiting in its send; outside
// a run every paint copies them afresh. Until a run's first refresh the copy may be from
// before Train (a paint then shows the values of the last paint).
struct ValueCopy {
  std::vector<int32_t> sizes;
  std::vector<size_t> weightStart;
  std::vector<size_t> biasStart;
  std::vector<float> weights;
  std::vector<float> weightRates;
  std::vector<float> biases;
  std::vector<float> biasRates;
  std::vector<size_t> activationStart;
  std::vector<float> activations;  // of the last forward pass, every layer

  bool fits(std::span<const ProfileInt> s) const { return std::equal(sizes.begin(), sizes.end(), s.begin(), s.end()); }

  void shape(std::span<const ProfileInt> s) {
    sizes.assign(s.begin(), s.end());
    weightStart.assign(s.size(), 0);
    biasStart.assign(s.size(), 0);
    activationStart.assign(s.size(), 0);
    size_t a = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      activationStart[i] = a;
      a += static_cast<size_t>(s[i]);
    }
    activations.assign(a, 0.0f);
    size_t w = 0, b = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      weightStart[i] = w;
      biasStart[i] = b;
      w += static_cast<size_t>(s[i]) * static_cast<size_t>(s[i - 1]);
      b += static_cast<size_t>(s[i]);
    }
    weights.assign(w, 0.0f);
    weightRates.assign(w, 0.0f);
    biases.assign(b, 0.0f);
    biasRates.assign(b, 0.0f);
  }

  // Copies every value of `net`, whose topology is `s`. Throws std::bad_alloc.
  void capture(const NeuralNet& net, std::span<const ProfileInt> s) {
    if (!fits(s)) shape(s);
    for (size_t i = 0; i < s.size(); ++i)
      copyRow(net.getActivations(), i, static_cast<size_t>(s[i]), &activations[activationStart[i]]);
    for (size_t i = 1; i < s.size(); ++i) {
      const auto inputs = static_cast<size_t>(s[i - 1]);
      for (size_t j = 0; j < static_cast<size_t>(s[i]); ++j) {
        const size_t at = weightStart[i] + j * inputs;
        copyRow(net.getWeights(), i, j, inputs, &weights[at]);
        copyRow(net.getWeightRates(), i, j, inputs, &weightRates[at]);
        biases[biasStart[i] + j] = value(net.getBiases(), i, j);
        biasRates[biasStart[i] + j] = value(net.getBiasRates(), i, j);
      }
    }
  }

  float weight(int32_t mode, size_t i, size_t j, size_t k) const {
    const size_t at = weightStart[i] + j * static_cast<size_t>(sizes[i - 1]) + k;
    return mode == kWeightsMode ? weights[at] : weightRates[at];
  }
  float bias(int32_t mode, size_t i, size_t j) const {
    const size_t at = biasStart[i] + j;
    return mode == kWeightsMode ? biases[at] : biasRates[at];
  }
  float activation(size_t i, size_t j) const { return activations[activationStart[i] + j]; }

 private:
  static void copyRow(const float* const* rows, size_t i, size_t count, float* out) {
    if (rows != nullptr && rows[i] != nullptr)
      std::memcpy(out, rows[i], count * sizeof(float));
    else
      std::fill(out, out + count, 0.0f);
  }
  static void copyRow(const float* const* const* rows, size_t i, size_t j, size_t count, float* out) {
    if (rows != nullptr && rows[i] != nullptr && rows[i][j] != nullptr)
      std::memcpy(out, rows[i][j], count * sizeof(float));
    else
      std::fill(out, out + count, 0.0f);
  }
  static float value(const float* const* rows, size_t i, size_t j) {
    return rows != nullptr && rows[i] != nullptr ? rows[i][j] : 0.0f;
  }
};

struct ColorDialog {
  std::unique_ptr<Window> window;
  std::shared_ptr<bool> ended;
};

// One layer's incoming weights in the Hinton diagram.
struct HintonPanel {
  int32_t layer = 0;
  HintonLayout cells;
};

struct ViewState {
  int32_t mode = kWeightsMode;
  ViewLayout layout;  // its centre arrays are the layout cache
  bool laidOut = false;
  ValueCopy values;
  std::vector<ColorDialog> colorDialogs;
  // The additions of the View menu: lines of smaller weights left out, one layer's
  // weights alone (0: all layers), and the Hinton diagram's cells.
  float hideBelow = 0.0f;
  int32_t shownLayer = 0;
  int32_t firstLayer = 0;           // the network layer of layout column 0
  std::vector<HintonPanel> hinton;  // left to right, as drawn last
  std::string toolTip;
  // Zoom: the picture drawn `zoom` times the window's size, the window over the part
  // whose centre lies at (centreX, centreY), as shares of the picture; 1 fits it.
  double zoom = 1.0;
  double centreX = 0.5;
  double centreY = 0.5;
  bool panning = false;
  Point panFrom{};
  Point panOffset{};  // the window's offset in the picture when the drag began
  // The Color menu's choice: seven bands, or a continuous scale over +-continuousRange.
  bool continuous = false;
  float continuousRange = 1.0f;
  bool showNames = true;
  std::vector<std::string> layerItems;  // the layer list as last given to the menu
};

// Never destroyed: a static destructor would close open dialogs after the platform is gone.
ViewState& state() {
  static ViewState* s = new ViewState;
  return *s;
}

std::span<const ProfileInt> currentSizes() {
  return std::span<const ProfileInt>(settings.layerSizes,
                                     static_cast<size_t>(std::clamp<int>(settings.layerCount, 0, kMaxLayers)));
}

// The layer whose incoming weights are shown alone (or drawn as a Hinton diagram); 0
// when every layer is shown.
int32_t chosenLayer(size_t layerCount) {
  const int32_t l = state().shownLayer;
  return l >= 1 && static_cast<size_t>(l) < layerCount ? l : 0;
}

// Anything beyond the plain drawing, which a refresh cannot recolour in place.
bool extrasShown() {
  const ViewState& st = state();
  return st.hideBelow > 0.0f || chosenLayer(currentSizes().size()) != 0 || st.mode == kHintonMode;
}

// Whether the line of layer i, neuron j from source k (-1: the bias) is drawn.
bool lineShown(const ValueCopy& v, size_t i, size_t j, int32_t k) {
  const float t = state().hideBelow;
  if (t <= 0.0f) return true;
  const float value = k < 0 ? v.bias(kWeightsMode, i, j) : v.weight(kWeightsMode, i, j, static_cast<size_t>(k));
  return !(std::fabs(value) < t);
}

// --- The continuous scale: blue below zero, grey at zero, red above ---

constexpr Color kNegativeEnd{33, 102, 172};
constexpr Color kNeutral{235, 235, 235};
constexpr Color kPositiveEnd{178, 24, 43};

Color divergingColor(float v, float range) {
  if (std::isnan(v)) return kBlack;
  const double t = std::clamp(static_cast<double>(v) / range, -1.0, 1.0);
  const Color end = t < 0 ? kNegativeEnd : kPositiveEnd;
  const double share = std::fabs(t);
  const auto mix = [&](uint8_t from, uint8_t to) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * share));
  };
  return Color{mix(kNeutral.red, end.red), mix(kNeutral.green, end.green), mix(kNeutral.blue, end.blue)};
}

// The colour of a weight, bias or learning rate on the chosen scale.
Color valueColor(float v) {
  const ViewState& st = state();
  return st.continuous ? divergingColor(v, st.continuousRange) : bandColors[band(v)];
}

// The continuous scale reaches the largest size among the values shown, rounded up to
// 1, 2 or 5 times a power of ten, so that its key reads in round numbers.
float continuousRangeOf(const ValueCopy& v, int32_t mode) {
  float largest = 0.0f;
  const auto take = [&](const std::vector<float>& values) {
    for (const float x : values)
      if (std::isfinite(x)) largest = std::max(largest, std::fabs(x));
  };
  take(mode == kLearningRatesMode ? v.weightRates : v.weights);
  take(mode == kLearningRatesMode ? v.biasRates : v.biases);
  if (!(largest > 0.0f)) return 1.0f;
  const double magnitude = std::pow(10.0, std::floor(std::log10(static_cast<double>(largest))));
  for (const double f : {1.0, 2.0, 5.0, 10.0})
    if (f * magnitude >= largest) return static_cast<float>(f * magnitude);
  return static_cast<float>(10.0 * magnitude);
}

// --- Zoom ---

constexpr double kLargestZoom = 64.0;

int32_t zoomedSize(int32_t size) { return truncPixel(static_cast<long double>(size) * state().zoom); }

// Where the window's top left corner lies in the zoomed picture.
Point viewOffset(int32_t width, int32_t height) {
  const ViewState& st = state();
  const auto along = [](double centre, int32_t picture, int32_t window) {
    return std::clamp(truncPixel(centre * picture - window / 2.0L), 0, std::max(0, picture - window));
  };
  return Point{along(st.centreX, zoomedSize(width), width), along(st.centreY, zoomedSize(height), height)};
}

// The centre that puts the window's corner at `offset`, kept where the picture covers
// the window.
void centreAt(Point offset, int32_t width, int32_t height) {
  ViewState& st = state();
  const auto centre = [](int32_t offset, int32_t picture, int32_t window) {
    const double half = window / 2.0 / picture;
    return std::clamp((offset + window / 2.0) / picture, half, 1.0 - half);
  };
  st.centreX = centre(offset.x, zoomedSize(width), width);
  st.centreY = centre(offset.y, zoomedSize(height), height);
}

void shiftLayout(ViewLayout& lay, Point by) {
  if (by == Point{}) return;
  for (std::vector<Point>& column : lay.centres)
    for (Point& p : column) p = Point{p.x - by.x, p.y - by.y};
  lay.box = Rect{lay.box.left - by.x, lay.box.top - by.y, lay.box.right - by.x, lay.box.bottom - by.y};
  lay.lowestCentre -= by.y;
}

// --- Names of the inputs and outputs, from the CSV file the network learns ---

struct EndNames {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

// The header's names of the input columns, and the class labels (or a numeric target's
// column name) of the outputs; none when the scaling does not fit the network.
EndNames endNames(std::span<const ProfileInt> sizes) {
  EndNames out;
  if (!currentScaling || sizes.size() < 2) return out;
  const Scaling& s = *currentScaling;
  if (s.inputs.size() != static_cast<size_t>(sizes.front()) || s.outputCount() != static_cast<size_t>(sizes.back()))
    return out;
  const auto nameOf = [&](size_t column) { return column < s.names.size() ? s.names[column] : std::string(); };
  for (const size_t column : s.inputColumns) out.inputs.push_back(nameOf(column));
  for (const TargetScale& t : s.targets) {
    if (t.labels.empty())
      out.outputs.push_back(nameOf(t.column));
    else
      out.outputs.insert(out.outputs.end(), t.labels.begin(), t.labels.end());
  }
  return out;
}

// " (name)", or nothing for a neuron without one.
std::string nameSuffix(const std::vector<std::string>& names, size_t j) {
  return j < names.size() && !names[j].empty() ? " (" + names[j] + ")" : std::string();
}

bool layoutFits(std::span<const ProfileInt> s) {
  const ViewLayout& lay = state().layout;
  if (!state().laidOut || lay.centres.size() != s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (lay.centres[i].size() != static_cast<size_t>(s[i])) return false;
  return true;
}

// Takes the network's values; only where nobody else is changing the network. A network
// whose own topology is not `s` (which the panel never lets happen) gives no values.
void captureValues(std::span<const ProfileInt> s) {
  const NeuralNet& net = *network;
  const std::span<const ProfileInt> own(net.getLayerSizes(),
                                        static_cast<size_t>(std::max<int32_t>(net.getLayerCount(), 0)));
  if (!std::equal(own.begin(), own.end(), s.begin(), s.end())) {
    state().values = ValueCopy{};
    return;
  }
  try {
    state().values.capture(net, s);
  } catch (const std::bad_alloc&) {
    outOfMemoryExit(mainWindow);
  }
}

// Neurons, bias triangles and lines over the current layout. Neurons are filled with the
// canvas's brush as it stands. Without values for this topology only the lines are left
// out (a refresh draws them).
void drawNetwork(Canvas& c) {
  const ViewState& st = state();
  const ViewLayout& lay = st.layout;
  const ValueCopy* values = st.values.fits(currentSizes()) ? &st.values : nullptr;
  const int32_t r = lay.radius;
  const int32_t Y = lay.lowestCentre;
  const auto first = static_cast<size_t>(st.firstLayer);
  for (size_t col = 0; col < lay.centres.size(); ++col) {
    const size_t i = first + col;  // the network layer of this column
    const std::vector<Point>& column = lay.centres[col];
    int32_t xb = 0;
    if (col > 0) {
      const int32_t x0 = column.front().x;
      const int32_t xp = lay.centres[col - 1].front().x;
      xb = (x0 - xp) / 3 + xp;
      c.setPen(kBlack);
      c.moveTo({xb, Y + r});
      c.lineTo({xb + r / 2, Y + 2 * r});
      c.lineTo({xb - r / 2, Y + 2 * r});
      c.lineTo({xb, Y + r});
    }
    for (size_t j = 0; j < column.size(); ++j) {
      const Point p = column[j];
      c.setPen(kBlack);
      const Rect shape{p.x - r, p.y - r, p.x + r, p.y + r};
      if (i == 0)
        c.rectangle(shape);
      else
        c.ellipse(shape);
      if (col == 0 || values == nullptr) continue;
      const std::vector<Point>& sources = lay.centres[col - 1];
      for (size_t k = 0; k < sources.size(); ++k) {
        if (!lineShown(*values, i, j, static_cast<int32_t>(k))) continue;
        c.setPen(valueColor(values->weight(st.mode, i, j, k)));
        c.moveTo({sources[k].x + r, sources[k].y});
        c.lineTo({p.x - r, p.y});
      }
      if (!lineShown(*values, i, j, -1)) continue;
      c.setPen(valueColor(values->bias(st.mode, i, j)));
      c.moveTo({xb + r / 4, Y + r + r / 2});
      c.lineTo({p.x - r, p.y});
    }
  }
}

// The continuous scale's key where the seven squares stand: a bar from -range at the
// top to +range at the bottom, labelled at its ends and at zero.
void drawContinuousKey(Canvas& c, const Rect& box) {
  const long double q = static_cast<long double>(box.right - box.left) * (1.0 / 30);
  const long double T = box.top;
  const int32_t th = c.textHeight();
  const float range = state().continuousRange;
  const std::string labels[] = {formatFloat(-range), "0", formatFloat(range)};
  const int32_t bottom = truncPixel(q * kBandCount + T);
  constexpr int kSteps = 28;
  for (int k = 0; k < kSteps; ++k) {
    const float v = static_cast<float>(range * ((k + 0.5) * 2.0 / kSteps - 1.0));
    const Color color = divergingColor(v, range);
    c.setBrush(color);
    c.setPen(color);
    c.rectangle(Rect{0, truncPixel(q * kBandCount * k / kSteps + T), truncPixel(q),
                     truncPixel(q * kBandCount * (k + 1) / kSteps + T)});
  }
  const int32_t ys[] = {truncPixel(T), truncPixel(q * kBandCount / 2 + T), bottom};
  for (int k = 0; k < 3; ++k) c.drawText({truncPixel(q + 5), ys[k] + th / 2}, labels[k]);
}

void setLegendFont(Canvas& c, const Rect& box) {
  c.setFont(Font{"Arial", truncPixel(static_cast<long double>(box.right) * 0.03), 0});
  c.setTextAlign(HAlign::Left, VAlign::Bottom);
}

// The seven squares' thresholds as the legend writes them.
std::array<std::string, kThresholdCount> thresholdLabels() {
  std::array<std::string, kThresholdCount> labels;
  for (int k = 0; k < kThresholdCount; ++k) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%10.6f", static_cast<double>(scaleThresholds[k]));
    labels[k] = buffer;
    trimTrailingZeros(labels[k]);
  }
  return labels;
}

// What the legend covers at the window's left edge, squares or key and their texts, in
// the legend's font (which it leaves set).
Rect legendGround(Canvas& c, const Rect& box) {
  setLegendFont(c, box);
  const int32_t th = c.textHeight();
  const long double q = static_cast<long double>(box.right - box.left) * (1.0 / 30);
  const long double T = box.top;
  int32_t widest = 0;
  if (state().continuous) {
    const float range = state().continuousRange;
    for (const std::string& l : {formatFloat(-range), std::string("0"), formatFloat(range)})
      widest = std::max(widest, c.textWidth(l));
    return Rect{0, truncPixel(T) - th, truncPixel(q + 5) + widest + 1, truncPixel(q * kBandCount + T) + th};
  }
  for (const std::string& l : thresholdLabels()) widest = std::max(widest, c.textWidth(l));
  return Rect{0, truncPixel(T), truncPixel(q + 5) + widest + 1, truncPixel(q * kBandCount + T) + th};
}

// Seven stacked squares at the left edge, each threshold beside the boundary it marks,
// or the continuous scale's key. Over a zoomed picture the legend clears its ground.
void drawLegend(Canvas& c, const Rect& box, bool clearBehind = false) {
  if (clearBehind) c.fill(legendGround(c, box), kWhite);
  setLegendFont(c, box);
  if (state().continuous) {
    drawContinuousKey(c, box);
    return;
  }
  const int32_t th = c.textHeight();
  const long double q = static_cast<long double>(box.right - box.left) * (1.0 / 30);
  const long double T = box.top;
  const std::array<std::string, kThresholdCount> labels = thresholdLabels();
  for (int k = 0; k < kBandCount; ++k) {
    c.setBrush(bandColors[k]);
    c.setPen(bandColors[k]);
    c.rectangle(Rect{0, truncPixel(q * k + T), truncPixel(q), truncPixel(q * (k + 1) + T)});
  }
  for (int k = 0; k < kThresholdCount; ++k)
    c.drawText({truncPixel(q + 5), truncPixel(q * (k + 1) + T + th / 2)}, labels[k]);
}

// The Hinton diagram's texts, as the legend's.
Font hintonFont(const Rect& box) {
  return Font{"Arial", std::clamp(truncPixel(static_cast<long double>(box.right - box.left) * 0.03), 9, 14), 0};
}

// One layer's squares, one per weight: its area in proportion to the weight's size
// against the layer's largest, its colour the weight's band. Rows are the layer's
// neurons, columns its inputs.
void drawHintonPanel(Canvas& c, const HintonPanel& panel) {
  const ViewState& st = state();
  const auto i = static_cast<size_t>(panel.layer);
  const HintonLayout& h = panel.cells;
  float largest = 0.0f;
  for (int32_t j = 0; j < h.rows; ++j)
    for (int32_t k = 0; k < h.columns; ++k) {
      const float v = std::fabs(st.values.weight(kWeightsMode, i, static_cast<size_t>(j), static_cast<size_t>(k)));
      if (std::isfinite(v)) largest = std::max(largest, v);
    }
  for (int32_t j = 0; j < h.rows; ++j)
    for (int32_t k = 0; k < h.columns; ++k) {
      const auto jj = static_cast<size_t>(j), kk = static_cast<size_t>(k);
      if (!lineShown(st.values, i, jj, k)) continue;
      const float v = st.values.weight(kWeightsMode, i, jj, kk);
      const float share = largest > 0.0f && std::isfinite(v) ? std::fabs(v) / largest : 1.0f;
      const int32_t side = truncPixel(h.cell * std::sqrt(static_cast<long double>(share)));
      if (side <= 0) continue;
      const int32_t x = h.grid.left + k * h.cell + (h.cell - side) / 2;
      const int32_t y = h.grid.top + j * h.cell + (h.cell - side) / 2;
      c.setPen(valueColor(v));
      c.setBrush(valueColor(v));
      c.rectangle(Rect{x, y, x + side, y + side});
    }
  c.setPen(kBlack);
  const Rect g = h.grid;
  c.moveTo({g.left - 1, g.top - 1});
  c.lineTo({g.right, g.top - 1});
  c.lineTo({g.right, g.bottom});
  c.lineTo({g.left - 1, g.bottom});
  c.lineTo({g.left - 1, g.top - 1});
  // The title above, the rows' axis upright at the left, the columns' below.
  const int32_t middleX = (g.left + g.right) / 2, middleY = (g.top + g.bottom) / 2;
  c.setTextAlign(HAlign::Center, VAlign::Bottom);
  c.drawText({middleX, g.top - 3}, "Into layer " + std::to_string(panel.layer));
  c.setTextAlign(HAlign::Center, VAlign::Top);
  c.drawText({middleX, g.bottom + 3}, "Inputs from layer " + std::to_string(panel.layer - 1));
  const Font font = hintonFont(st.layout.box);
  c.setFont(Font{font.face, font.height, 900});
  c.setTextAlign(HAlign::Center, VAlign::Bottom);
  c.drawText({g.left - 3, middleY}, "Neurons of layer " + std::to_string(panel.layer));
  c.setFont(font);
}

// The weights into the chosen layer, or into every layer side by side, the first
// leftmost, each in an equal share of the box right of the legend.
void drawHinton(Canvas& c) {
  ViewState& st = state();
  const std::span<const ProfileInt> sizes = currentSizes();
  st.hinton.clear();
  if (sizes.size() < 2 || !st.values.fits(sizes)) return;
  const int32_t chosen = chosenLayer(sizes.size());
  const int32_t first = chosen != 0 ? chosen : 1;
  const int32_t last = chosen != 0 ? chosen : static_cast<int32_t>(sizes.size()) - 1;
  const int32_t panels = last - first + 1;
  const Rect box = st.layout.box;
  const Rect area{box.left + box.width() / 6, box.top, box.right, box.bottom};
  const int32_t gap = panels > 1 ? 4 : 0;  // either side of each panel
  c.setFont(hintonFont(box));
  const int32_t margin = c.textHeight() + 6;  // for the title and the axes' names
  for (int32_t layer = first; layer <= last; ++layer) {
    const int32_t p = layer - first;
    const Rect slice{area.left + area.width() * p / panels + gap + margin, area.top + margin,
                     area.left + area.width() * (p + 1) / panels - gap, area.bottom - margin};
    const auto i = static_cast<size_t>(layer);
    st.hinton.push_back(HintonPanel{layer, computeHintonLayout(slice, sizes[i], sizes[i - 1])});
    drawHintonPanel(c, st.hinton.back());
  }
}

// The legend's note of a threshold below which lines are left out.
void drawHiddenNote(Canvas& c, const Rect& box) {
  const float t = state().hideBelow;
  if (t <= 0.0f) return;
  const long double q = static_cast<long double>(box.right - box.left) * (1.0 / 30);
  const int32_t th = c.textHeight();
  const int32_t y = truncPixel(q * kBandCount + box.top) + 2 * th;
  c.drawText({0, y}, "Hidden:");
  c.drawText({0, y + th}, "|w| < " + formatFloat(t));
}

constexpr int32_t kSmallestName = 9;  // pixels of a name's font

// `text` cut at its end to `room` pixels, "..." marking the cut; empty when not even
// that fits.
std::string fitted(Canvas& c, const std::string& text, int32_t room) {
  if (c.textWidth(text) <= room) return text;
  std::string cut = text;
  while (!cut.empty()) {
    cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();  // UTF-8
    if (c.textWidth(cut + "...") <= room) return cut.empty() ? cut : cut + "...";
  }
  return cut;
}

// The input and output neurons' names beside them, where their rows leave room for text;
// an input's name stops short of the legend.
void drawNames(Canvas& c, const Rect& legend) {
  const ViewState& st = state();
  if (!st.showNames || st.mode == kHintonMode || st.layout.centres.empty()) return;
  const std::span<const ProfileInt> sizes = currentSizes();
  const EndNames names = endNames(sizes);
  const int32_t r = st.layout.radius;
  const auto label = [&](const std::vector<Point>& column, const std::vector<std::string>& texts, bool left) {
    if (column.empty() || texts.size() != column.size()) return;
    const int32_t pitch = column.size() > 1 ? column[1].y - column[0].y : st.layout.box.height();
    if (pitch < 8) return;
    const int32_t size = std::min(pitch, 14);
    c.setFont(Font{"Arial", size, 0});
    c.setTextAlign(left ? HAlign::Right : HAlign::Left, VAlign::Bottom);
    const int32_t th = c.textHeight();
    for (size_t j = 0; j < column.size(); ++j) {
      if (texts[j].empty()) continue;
      const int32_t x = left ? column[j].x - r - 3 : column[j].x + r + 3;
      const bool besideLegend = left && column[j].y + th / 2 > legend.top && column[j].y - th / 2 < legend.bottom;
      if (!besideLegend || c.textWidth(texts[j]) <= x - legend.right - 2) {
        c.drawText({x, column[j].y + th / 2}, texts[j]);
        continue;
      }
      // Beside the legend a name takes a smaller font, down to the smallest readable one,
      // and is cut if it still does not fit.
      for (int32_t smaller = size - 1; smaller >= kSmallestName && c.textWidth(texts[j]) > x - legend.right - 2;
           --smaller)
        c.setFont(Font{"Arial", smaller, 0});
      const std::string text = fitted(c, texts[j], x - legend.right - 2);
      if (!text.empty()) c.drawText({x, column[j].y + c.textHeight() / 2}, text);
      c.setFont(Font{"Arial", size, 0});
    }
  };
  if (st.firstLayer == 0) label(st.layout.centres.front(), names.inputs, true);
  if (static_cast<size_t>(st.firstLayer) + st.layout.centres.size() == sizes.size())
    label(st.layout.centres.back(), names.outputs, false);
}

// The whole picture for a client area of width x height: legend and network (or the
// Hinton diagram), over the layout computed for that size and zoom.
void paintView(Canvas& c, int32_t width, int32_t height) {
  ViewState& st = state();
  const std::span<const ProfileInt> sizes = currentSizes();
  const int32_t layer = st.mode == kHintonMode ? 0 : chosenLayer(sizes.size());
  const std::span<const ProfileInt> columns = layer != 0 ? sizes.subspan(static_cast<size_t>(layer) - 1, 2) : sizes;
  try {
    computeViewLayout(zoomedSize(width), zoomedSize(height), columns, st.layout);
  } catch (const std::bad_alloc&) {
    outOfMemoryExit(mainWindow);
  }
  shiftLayout(st.layout, viewOffset(width, height));
  st.firstLayer = layer != 0 ? layer - 1 : 0;
  st.laidOut = true;
  if (st.values.fits(sizes))
    st.continuousRange = continuousRangeOf(st.values, st.mode == kHintonMode ? kWeightsMode : st.mode);
  // The legend stays at the window's edge; over a zoomed picture it is drawn last.
  const Rect box = viewBox(width, height);
  const bool zoomed = st.zoom != 1.0;
  if (!zoomed) {
    drawLegend(c, box);
    drawHiddenNote(c, box);
  }
  if (st.mode == kHintonMode)
    drawHinton(c);
  else
    drawNetwork(c);  // neurons take the last legend brush, yellow
  drawNames(c, legendGround(c, box));
  if (zoomed) {
    drawLegend(c, box, true);
    drawHiddenNote(c, box);
  }
  c.setBrush(kWhite);
  c.setPen(kBlack);
}

const char* captionOf(int32_t mode) {
  switch (mode) {
    case kWeightsMode: return "View - Weights";
    case kLearningRatesMode: return "View - Learning Rates";
    default: return "View - Hinton Diagram";
  }
}

// The View menu's list of layers, for the current topology, the shown one checked.
void fillLayerList(Window& w) {
  ViewState& st = state();
  const std::span<const ProfileInt> sizes = currentSizes();
  std::vector<std::string> items{"&All Layers"};
  for (size_t i = 1; i < sizes.size(); ++i)
    items.push_back("Layer &" + std::to_string(i) + " (" + std::to_string(sizes[i]) + " neurons, " +
                    std::to_string(sizes[i - 1]) + " inputs)");
  if (items != st.layerItems) {
    w.setMenuList(ViewCommand::LayerList, items);
    st.layerItems = items;
  }
  const int32_t chosen = chosenLayer(sizes.size());
  for (int32_t k = 0; k < static_cast<int32_t>(items.size()); ++k)
    w.checkMenuItem(ViewCommand::LayerList + k, k == chosen);
}

void fullPaint(Window& w) {
  fillLayerList(w);
  if (network == nullptr) return;
  ViewState& st = state();
  w.setTitle(captionOf(st.mode));
  if (!trainingRun.networkInUse.load(std::memory_order_acquire)) captureValues(currentSizes());
  const Rect client = w.client();
  paintView(w.canvas(), client.width(), client.height());
}

// Sent by the run driver while its worker waits, so the live network may be read here.
// A new topology is laid out by a full paint first; the recolouring then draws over it
// like every refresh, leaving the neurons white. Hidden lines, a single layer and the
// Hinton diagram cannot be recoloured in place: they are painted afresh.
void refresh(Window& w) {
  if (network == nullptr) return;
  const std::span<const ProfileInt> sizes = currentSizes();
  captureValues(sizes);
  if (extrasShown()) {
    w.repaint();
    return;
  }
  if (!layoutFits(sizes)) {
    w.repaint();
    if (!layoutFits(sizes)) return;  // no paint arrived: nothing is laid out for these sizes
  }
  Canvas& c = w.canvas();
  c.setBrush(kWhite);
  ViewState& st = state();
  if (st.continuous) st.continuousRange = continuousRangeOf(st.values, st.mode);
  drawNetwork(c);
  // The continuous key follows the values; zoomed, the legend stands over the picture.
  if (st.continuous || st.zoom != 1.0) {
    const Rect client = w.client();
    drawLegend(c, viewBox(client.width(), client.height()), true);
  }
  c.setBrush(kWhite);
  c.setPen(kBlack);
}

void setMode(Window& w, int32_t mode) {
  state().mode = mode;
  w.checkMenuItem(ViewCommand::Weights, mode == kWeightsMode);
  w.checkMenuItem(ViewCommand::LearningRates, mode == kLearningRatesMode);
  w.checkMenuItem(ViewCommand::Hinton, mode == kHintonMode);
  w.repaint();
}

std::string describe(const char* format, auto... values) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The text for what lies under p: a neuron's bias and activation, or a line's value and
// learning rate, from the values of the last paint or refresh.
std::string hoverText(Point p) {
  const ViewState& st = state();
  const std::span<const ProfileInt> sizes = currentSizes();
  if (network == nullptr || !st.laidOut || !st.values.fits(sizes)) return {};
  const ValueCopy& v = st.values;
  if (st.mode == kHintonMode) {
    for (const HintonPanel& panel : st.hinton) {
      int32_t row = 0, column = 0;
      if (!hintonCellAt(panel.cells, p, row, column)) continue;
      const auto i = static_cast<size_t>(panel.layer);
      const auto j = static_cast<size_t>(row), k = static_cast<size_t>(column);
      return describe("Weight from neuron %d of layer %d to neuron %d of layer %d: %g (learning rate %g)", column + 1,
                      panel.layer - 1, row + 1, panel.layer, static_cast<double>(v.weight(kWeightsMode, i, j, k)),
                      static_cast<double>(v.weight(kLearningRatesMode, i, j, k)));
    }
    return {};
  }
  const auto first = static_cast<size_t>(st.firstLayer);
  const HoverHit hit = findHover(st.layout, p, [&](int32_t column, int32_t neuron, int32_t source) {
    return lineShown(v, first + static_cast<size_t>(column), static_cast<size_t>(neuron), source);
  });
  const size_t i = first + static_cast<size_t>(hit.column);
  const auto j = static_cast<size_t>(hit.neuron), k = static_cast<size_t>(hit.source);
  const int layer = static_cast<int>(i), neuron = hit.neuron + 1;
  // Inputs and outputs are named by the CSV file's header and class labels.
  const EndNames names = endNames(sizes);
  const bool output = i + 1 == sizes.size();
  const std::string target = output ? nameSuffix(names.outputs, j) : std::string();
  switch (hit.kind) {
    case HoverKind::Neuron:
      if (i == 0)
        return describe("Input %d%s: activation %g", neuron, nameSuffix(names.inputs, j).c_str(),
                        static_cast<double>(v.activation(0, j)));
      if (output)
        return describe("Output %d%s: bias %g, activation %g", neuron, target.c_str(),
                        static_cast<double>(v.bias(kWeightsMode, i, j)), static_cast<double>(v.activation(i, j)));
      return describe("Neuron %d of layer %d: bias %g, activation %g", neuron, layer,
                      static_cast<double>(v.bias(kWeightsMode, i, j)), static_cast<double>(v.activation(i, j)));
    case HoverKind::Weight:
      return describe("Weight from neuron %d of layer %d%s to neuron %d of layer %d%s: %g (learning rate %g)",
                      hit.source + 1, layer - 1, layer == 1 ? nameSuffix(names.inputs, k).c_str() : "", neuron, layer,
                      target.c_str(), static_cast<double>(v.weight(kWeightsMode, i, j, k)),
                      static_cast<double>(v.weight(kLearningRatesMode, i, j, k)));
    case HoverKind::Bias:
      return describe("Bias of neuron %d of layer %d%s: %g (learning rate %g)", neuron, layer, target.c_str(),
                      static_cast<double>(v.bias(kWeightsMode, i, j)),
                      static_cast<double>(v.bias(kLearningRatesMode, i, j)));
    default: return {};
  }
}

void hover(Window& w, Point p) {
  std::string text = hoverText(p);
  ViewState& st = state();
  if (text == st.toolTip) return;
  st.toolTip = std::move(text);
  w.setToolTip(st.toolTip);
}

void askHideBelow(Window& w) {
  const auto t =
      askNumber(w, {"Hide Small Weights", "Hide weights smaller than", state().hideBelow, 0.0f, 1000000.0f, false});
  if (!t) return;
  state().hideBelow = *t;
  w.repaint();
}

void showLayer(Window& w, int32_t layer) {
  state().shownLayer = layer;
  fillLayerList(w);
  w.repaint();
}

void setContinuous(Window& w, bool on) {
  state().continuous = on;
  w.checkMenuItem(ViewCommand::SevenColors, !on);
  w.checkMenuItem(ViewCommand::ContinuousScale, on);
  w.repaint();
}

void fitToWindow(Window& w) {
  ViewState& st = state();
  st.zoom = 1.0;
  st.centreX = st.centreY = 0.5;
  st.panning = false;
  w.repaint();
}

// The wheel zooms about the pointer: the point under it stays there.
void zoomBy(Window& w, const Message& m) {
  ViewState& st = state();
  const Rect client = w.client();
  const int32_t W = client.width(), H = client.height();
  const double zoom = std::clamp(st.zoom * std::pow(1.25, m.code / 120.0), 1.0, kLargestZoom);
  if (zoom == st.zoom || W <= 0 || H <= 0) return;
  const Point before = viewOffset(W, H);
  const double ux = (m.point.x + before.x) / static_cast<double>(zoomedSize(W));
  const double uy = (m.point.y + before.y) / static_cast<double>(zoomedSize(H));
  st.zoom = zoom;
  centreAt(Point{truncPixel(ux * zoomedSize(W) - m.point.x), truncPixel(uy * zoomedSize(H) - m.point.y)}, W, H);
  w.repaint();
}

// Dragging moves a zoomed picture with the pointer.
void pan(Window& w, const Message& m) {
  ViewState& st = state();
  const Rect client = w.client();
  switch (m.type) {
    case MessageType::MouseDown:
      if (st.zoom == 1.0) return;
      st.panning = true;
      st.panFrom = m.point;
      st.panOffset = viewOffset(client.width(), client.height());
      return;
    case MessageType::MouseMove:
      centreAt(Point{st.panOffset.x - (m.point.x - st.panFrom.x), st.panOffset.y - (m.point.y - st.panFrom.y)},
               client.width(), client.height());
      w.repaint();
      return;
    default: st.panning = false; return;
  }
}

// The picture as the window shows it, at another size; the window's layout is kept.
void saveImage(Window& w) {
  saveWindowImage(w, "network.png", [](Canvas& c, int32_t width, int32_t height) {
    ViewState& st = state();
    const ViewLayout layout = st.layout;
    const std::vector<HintonPanel> hinton = st.hinton;
    const int32_t firstLayer = st.firstLayer;
    c.fill(Rect{0, 0, width, height}, kWhite);
    if (network != nullptr) paintView(c, width, height);
    st.layout = layout;
    st.hinton = hinton;
    st.firstLayer = firstLayer;
  });
}

void closeColorDialogs() {
  std::vector<ColorDialog>& dialogs = state().colorDialogs;
  for (ColorDialog& d : dialogs) *d.ended = true;
  dialogs.clear();
}

void openColorDialog(Window& w) {
  std::vector<ColorDialog>& dialogs = state().colorDialogs;
  std::erase_if(dialogs, [](const ColorDialog& d) { return *d.ended; });
  auto ended = std::make_shared<bool>(false);
  std::unique_ptr<Window> dialog = platform().createDialogWindow(colorTemplate(), colorDialogProc(w, ended), &w);
  dialogs.push_back(ColorDialog{std::move(dialog), std::move(ended)});
}

}  // namespace

intptr_t networkViewProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Paint: fullPaint(w); return 0;
    case MessageType::User1: refresh(w); return 0;
    case MessageType::Close: w.hide(); return 0;
    case MessageType::MouseMove:
      if (state().panning)
        pan(w, m);
      else
        hover(w, m.point);
      return 0;
    case MessageType::MouseDown:
    case MessageType::MouseUp: pan(w, m); return 0;
    case MessageType::Wheel: zoomBy(w, m); return 0;
    case MessageType::DoubleClick: fitToWindow(w); return 0;
    case MessageType::QueryEndSession: return 1;
    case MessageType::Destroy: closeColorDialogs(); return 0;
    case MessageType::Command:
      switch (m.id) {
        case ViewCommand::Close: w.hide(); return 0;
        case ViewCommand::Weights: setMode(w, kWeightsMode); return 0;
        case ViewCommand::LearningRates: setMode(w, kLearningRatesMode); return 0;
        case ViewCommand::Colors: openColorDialog(w); return 0;
        case ViewCommand::Hinton: setMode(w, kHintonMode); return 0;
        case ViewCommand::HideSmallWeights: askHideBelow(w); return 0;
        case ViewCommand::FitToWindow: fitToWindow(w); return 0;
        case ViewCommand::ZoomIn:
        case ViewCommand::ZoomOut: {
          // As one notch of the wheel with the pointer at the window's centre.
          const Rect client = w.client();
          zoomBy(w, Message{MessageType::Wheel, 0, m.id == ViewCommand::ZoomIn ? 120 : -120,
                            Point{client.width() / 2, client.height() / 2}});
          return 0;
        }
        case ViewCommand::ShowNames:
          state().showNames = !state().showNames;
          w.checkMenuItem(ViewCommand::ShowNames, state().showNames);
          w.repaint();
          return 0;
        case ViewCommand::SevenColors: setContinuous(w, false); return 0;
        case ViewCommand::ContinuousScale: setContinuous(w, true); return 0;
        case ViewCommand::SaveImage: saveImage(w); return 0;
        default:
          if (m.id >= ViewCommand::LayerList && m.id < ViewCommand::LayerList + kMaxLayers)
            showLayer(w, m.id - ViewCommand::LayerList);
          return 0;
      }
    default: return 0;
  }
}

void resetNetworkView() {
  closeColorDialogs();
  ViewState& st = state();
  st.mode = kWeightsMode;
  st.layout = ViewLayout{};
  st.laidOut = false;
  st.values = ValueCopy{};
  st.hideBelow = 0.0f;
  st.shownLayer = 0;
  st.firstLayer = 0;
  st.hinton.clear();
  st.toolTip.clear();
  st.zoom = 1.0;
  st.centreX = st.centreY = 0.5;
  st.panning = false;
  st.continuous = false;
  st.continuousRange = 1.0f;
  st.showNames = true;
  st.layerItems.clear();
  scaleThresholds = kDefaultThresholds;
}

}  // namespace corvalo
