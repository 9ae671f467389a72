#include "view/network_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/neuralnet.h"
#include "engine/run/training_run.h"
#include "settings/settings.h"
#include "files/state.h"
#include "checks/field_checks.h"
#include "view/color_dialog.h"
#include "view/color_scale.h"
#include "view/pixel_math.h"
#include "view/view_layout.h"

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

  bool fits(std::span<const int32_t> s) const {
    return std::equal(sizes.begin(), sizes.end(), s.begin(), s.end());
  }

  void shape(std::span<const int32_t> s) {
    sizes.assign(s.begin(), s.end());
    weightStart.assign(s.size(), 0);
    biasStart.assign(s.size(), 0);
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
  void capture(const NeuralNet& net, std::span<const int32_t> s) {
    if (!fits(s)) shape(s);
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

 private:
  static void copyRow(const float* const* const* rows, size_t i, size_t j, size_t count,
                      float* out) {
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

struct ViewState {
  int32_t mode = kWeightsMode;
  ViewLayout layout;  // its centre arrays are the layout cache
  bool laidOut = false;
  ValueCopy values;
  std::vector<ColorDialog> colorDialogs;
};

// Never destroyed: a static destructor would close open dialogs after the platform is gone.
ViewState& state() {
  static ViewState* s = new ViewState;
  return *s;
}

std::span<const int32_t> currentSizes() {
  return std::span<const int32_t>(settings.layerSizes,
                                  static_cast<size_t>(std::clamp(settings.layerCount, 0, kMaxLayers)));
}

bool layoutFits(std::span<const int32_t> s) {
  const ViewLayout& lay = state().layout;
  if (!state().laidOut || lay.centres.size() != s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (lay.centres[i].size() != static_cast<size_t>(s[i])) return false;
  return true;
}

// Takes the network's values; only where nobody else is changing the network. A network
// whose own topology is not `s` (which the panel never lets happen) gives no values.
void captureValues(std::span<const int32_t> s) {
  const NeuralNet& net = *network;
  const std::span<const int32_t> own(net.getLayerSizes(),
                                     static_cast<size_t>(std::max(net.getLayerCount(), 0)));
  if (!std::equal(own.begin(), own.end(), s.begin(), s.end())) {
    state().values = ValueCopy{};
    return;
  }
  try {
    state().values.capture(net, s);
  } catch (const std::bad_alloc&) {
    outOfMemoryExit();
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
  for (size_t i = 0; i < lay.centres.size(); ++i) {
    const std::vector<Point>& column = lay.centres[i];
    int32_t xb = 0;
    if (i > 0) {
      const int32_t x0 = column.front().x;
      const int32_t xp = lay.centres[i - 1].front().x;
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
      if (i == 0 || values == nullptr) continue;
      const std::vector<Point>& sources = lay.centres[i - 1];
      for (size_t k = 0; k < sources.size(); ++k) {
        c.setPen(bandColors[band(values->weight(st.mode, i, j, k))]);
        c.moveTo({sources[k].x + r, sources[k].y});
        c.lineTo({p.x - r, p.y});
      }
      c.setPen(bandColors[band(values->bias(st.mode, i, j))]);
      c.moveTo({xb + r / 4, Y + r + r / 2});
      c.lineTo({p.x - r, p.y});
    }
  }
}

// Seven stacked squares at the left edge, each threshold beside the boundary it marks.
void drawLegend(Canvas& c, const Rect& box) {
  c.setFont(Font{"Arial", truncPixel(static_cast<long double>(box.right) * 0.03), 0});
  c.setTextAlign(HAlign::Left, VAlign::Bottom);
  const int32_t th = c.textHeight();
  const long double q = static_cast<long double>(box.right - box.left) * (1.0 / 30);
  const long double T = box.top;
  for (int k = 0; k < kBandCount; ++k) {
    c.setBrush(bandColors[k]);
    c.setPen(bandColors[k]);
    c.rectangle(Rect{0, truncPixel(q * k + T), truncPixel(q), truncPixel(q * (k + 1) + T)});
  }
  for (int k = 0; k < kThresholdCount; ++k) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%10.6f", static_cast<double>(scaleThresholds[k]));
    std::string text = buffer;
    trimTrailingZeros(text);
    c.drawText({truncPixel(q + 5), truncPixel(q * (k + 1) + T + th / 2)}, text);
  }
}

void fullPaint(Window& w) {
  if (network == nullptr) return;
  ViewState& st = state();
  w.setTitle(st.mode == kWeightsMode ? "View - Weights" : "View - Learning Rates");
  const std::span<const int32_t> sizes = currentSizes();
  const Rect client = w.client();
  try {
    computeViewLayout(client.width(), client.height(), sizes, st.layout);
  } catch (const std::bad_alloc&) {
    outOfMemoryExit();
  }
  st.laidOut = true;
  if (!trainingRun.networkInUse.load(std::memory_order_acquire)) captureValues(sizes);
  Canvas& c = w.canvas();
  drawLegend(c, st.layout.box);
  drawNetwork(c);  // neurons take the last legend brush, yellow
  c.setBrush(kWhite);
  c.setPen(kBlack);
}

// Sent by the run driver while its worker waits, so the live network may be read here.
// A new topology is laid out by a full paint first; the recolouring then draws over it
// like every refresh, leaving the neurons white.
void refresh(Window& w) {
  if (network == nullptr) return;
  const std::span<const int32_t> sizes = currentSizes();
  captureValues(sizes);
  if (!layoutFits(sizes)) {
    w.repaint();
    if (!layoutFits(sizes)) return;  // no paint arrived: nothing is laid out for these sizes
  }
  Canvas& c = w.canvas();
  c.setBrush(kWhite);
  drawNetwork(c);
  c.setBrush(kWhite);
  c.setPen(kBlack);
}

void setMode(Window& w, int32_t mode) {
  state().mode = mode;
  w.checkMenuItem(ViewCommand::Weights, mode == kWeightsMode);
  w.checkMenuItem(ViewCommand::LearningRates, mode == kLearningRatesMode);
  w.repaint();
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
  std::unique_ptr<Window> dialog =
      platform().createDialogWindow(colorTemplate(), colorDialogProc(w, ended), &w);
  dialogs.push_back(ColorDialog{std::move(dialog), std::move(ended)});
}

}  // namespace

intptr_t networkViewProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Paint:
      fullPaint(w);
      return 0;
    case MessageType::User1:
      refresh(w);
      return 0;
    case MessageType::Close:
      w.hide();
      return 0;
    case MessageType::QueryEndSession:
      return 1;
    case MessageType::Destroy:
      closeColorDialogs();
      return 0;
    case MessageType::Command:
      switch (m.id) {
        case ViewCommand::Close:
          w.hide();
          return 0;
        case ViewCommand::Weights:
          setMode(w, kWeightsMode);
          return 0;
        case ViewCommand::LearningRates:
          setMode(w, kLearningRatesMode);
          return 0;
        case ViewCommand::Colors:
          openColorDialog(w);
          return 0;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

int32_t networkViewMode() { return state().mode; }

void resetNetworkView() {
  closeColorDialogs();
  ViewState& st = state();
  st.mode = kWeightsMode;
  st.layout = ViewLayout{};
  st.laidOut = false;
  st.values = ValueCopy{};
  scaleThresholds = kDefaultThresholds;
}

}  // namespace corvalo
