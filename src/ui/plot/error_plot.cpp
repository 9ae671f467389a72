#include "ui/plot/error_plot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/engine/run/training_run.h"
#include "core/settings/settings.h"
#include "core/formats/files.h"
#include "ui/view/image_export.h"
#include "ui/view/pixel_math.h"

namespace corvalo {

namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kBlue{0, 0, 255};
constexpr Color kWhite{255, 255, 255};

// The top tick stands this far above the run's first error.
constexpr double kHeadroom = 1.333333;
// Tick length as a share of the client size, held in single precision (0.016666668).
constexpr float kTickShare = static_cast<float>(0.1 / 6);

ErrorPlotState plot;

constexpr FileDialogSpec::Filter kCsvFilters[] = {{"CSV Files (*.csv)", "*.csv"}};

void saveHistoryData(Window& w) {
  const std::optional<std::string> name = askFileToWrite(w, kCsvFilters, "csv", "Save Data", "errorplot.csv");
  if (!name) return;
  if (writeHistoryFile(*name))
    noteFileWritten(*name);
  else
    sayNotWritten(w, *name);
}

bool crossValidating() { return settings.plotMem != 0; }

Font arial(int32_t height, int32_t escapement = 0) { return Font{"Arial", height, escapement}; }

// Font heights follow the window's size, held where text stays readable and clear of
// the axes.
constexpr int32_t kSmallestFont = 9;
constexpr int32_t kLargestFont = 24;
int32_t fontHeight(long double scaled) {
  return std::clamp(truncPixel(scaled), kSmallestFont, kLargestFont);
}

// y of an error value within a span of `extent` pixels above `bottom`. On the
// logarithmic scale, values far outside the decades (and errors of 0) are held a little
// beyond the span, where the clip takes them.
int32_t errorY(int32_t bottom, float error, int32_t extent) {
  if (!plot.logScale)
    return bottom - truncPixel(static_cast<long double>(error) / plot.scaleMaximum * extent);
  long double share = -1.0L;
  if (error > 0.0f)
    share = (std::log10(static_cast<long double>(error)) - plot.lowDecade) /
            (plot.highDecade - plot.lowDecade);
  if (!(share >= -1.0L)) share = -1.0L;  // also NaN
  share = std::min(share, 2.0L);
  return bottom - truncPixel(share * extent);
}

std::string format(const char* pattern, auto value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// The smallest and largest recorded errors (both curves under cross-validation), errors
// that are not finite left out; {0, 0} when there are none.
std::pair<double, double> recordedRange(bool positiveOnly) {
  const uint32_t count = std::min<uint32_t>(errorHistory.count, kHistorySize);
  double low = INFINITY, high = -INFINITY;
  auto take = [&](float e) {
    if (!std::isfinite(e) || (positiveOnly && !(e > 0.0f))) return;
    low = std::min(low, static_cast<double>(e));
    high = std::max(high, static_cast<double>(e));
  };
  for (uint32_t e = 0; e < count; ++e) {
    take(errorHistory.trainingErrors[e]);
    if (crossValidating()) take(errorHistory.testingErrors[e]);
  }
  if (low > high) return {0.0, 0.0};
  return {low, high};
}

void computeScale() {
  const double training = kHeadroom * errorHistory.trainingErrors[0];
  double top = training;
  if (crossValidating()) top = std::max(training, kHeadroom * errorHistory.testingErrors[0]);
  if (plot.fitToData) {
    const double fitted = recordedRange(false).second;
    if (fitted > 0.0) top = fitted;
  }
  // An error near the top of the float range would overflow the narrowing.
  plot.scaleMaximum = top > FLT_MAX ? INFINITY : static_cast<float>(top);
  if (plot.scaleMaximum == 0.0f && plot.logScale) plot.scaleMaximum = 1.0f;

  // Whole decades: up to the top, and four below it or down to the smallest error.
  const double highest = std::isfinite(top) && top > 0.0 ? top : 1.0;
  plot.highDecade = static_cast<int32_t>(std::ceil(std::log10(highest)));
  plot.lowDecade = plot.highDecade - 4;
  if (plot.fitToData) {
    const double lowest = recordedRange(true).first;
    if (lowest > 0.0) plot.lowDecade = static_cast<int32_t>(std::floor(std::log10(lowest)));
    if (plot.lowDecade >= plot.highDecade) plot.lowDecade = plot.highDecade - 1;
  }
}

// Under Fit to Data, whether an entry not yet drawn lies beyond the scale: above its top,
// or on the logarithmic scale outside its decades. Errors that are not finite never fit.
bool outgrowsScale() {
  if (!plot.fitToData || plot.scaleMaximum == 0.0f) return false;
  auto outside = [](float e) {
    if (!std::isfinite(e)) return false;
    if (!plot.logScale) return e > plot.scaleMaximum;
    if (!(e > 0.0f)) return false;
    const double decade = std::log10(static_cast<double>(e));
    return decade > plot.highDecade || decade < plot.lowDecade;
  };
  const uint32_t count = std::min<uint32_t>(errorHistory.count, kHistorySize);
  for (uint32_t e = plot.nextEntry; e < count; ++e)
    if (outside(errorHistory.trainingErrors[e]) || (crossValidating() && outside(errorHistory.testingErrors[e])))
      return true;
  return false;
}

// One tick and label per decade on the error axis. A decade may fall anywhere on the
// axis: its label is left out where it would run into the upright "Error" title, whose
// five letters take about 1.4 title heights either side of the middle.
void drawDecades(Canvas& c, int32_t mx, int32_t my, int32_t tx, int32_t H, int32_t th,
                 int32_t titleHeight) {
  const int32_t span = H - 2 * my;
  const int32_t decades = plot.highDecade - plot.lowDecade;
  const int32_t titleReach = titleHeight * 14 / 10 + th / 2;
  for (int32_t d = 0; d <= decades; ++d) {
    const int32_t y = H - my - truncPixel(static_cast<long double>(d) / decades * span);
    c.moveTo({mx - tx, y});
    c.lineTo({mx, y});
    if (std::abs(y - H / 2) < titleReach) continue;
    c.drawText({mx - tx, y + th / 2}, format("%g", std::pow(10.0, plot.lowDecade + d)));
  }
}

// Axes, ticks, titles and labels for a client area of W x H; readies the curves to be
// drawn from their first entry.
void paintFrame(Canvas& c, int32_t W, int32_t H) {
  c.clearClip();
  c.setPen(kBlack);

  const int32_t mx = truncPixel(static_cast<long double>(W) * 0.1f);
  const int32_t my = truncPixel(static_cast<long double>(H) * 0.1f);
  const int32_t tx = truncPixel(static_cast<long double>(W) * kTickShare);
  const int32_t ty = truncPixel(static_cast<long double>(H) * kTickShare);

  c.moveTo({mx, my});
  c.lineTo({mx, H - my});
  c.lineTo({W - mx, H - my});

  const int32_t sy = (H - 2 * my) / 3;
  for (int32_t i = 0; i < 3 && !plot.logScale; ++i) {
    c.moveTo({mx - tx, my + i * sy});
    c.lineTo({mx, my + i * sy});
  }
  const int32_t sx = (W - 2 * mx) / 3;
  for (int32_t i = 0; i < 3; ++i) {
    c.moveTo({W - mx - i * sx, H - my});
    c.lineTo({W - mx - i * sx, H - my + ty});
  }

  const int32_t titleHeight = fontHeight(static_cast<long double>(W) * 0.04);
  c.setTextAlign(HAlign::Center, VAlign::Baseline);
  c.setFont(arial(titleHeight, 900));
  c.drawText({mx / 2, H / 2}, "Error");
  c.setFont(arial(titleHeight));
  c.drawText({W / 2, H - my + my / 2}, "Epoch");

  if (plot.scaleMaximum != 0.0f) {
    c.setFont(arial(fontHeight(static_cast<long double>(W) * 0.03)));
    const int32_t th = c.textHeight();
    c.setTextAlign(HAlign::Right, VAlign::Bottom);
    if (plot.logScale) {
      drawDecades(c, mx, my, tx, H, th, titleHeight);
    } else {
      const double top = plot.scaleMaximum;
      for (int32_t i = 0; i < 4; ++i) {
        double value = top - i * top * (1.0 / 3);
        if (std::fabs(value) < 0.005) value = 0.0;  // never "-0.00" at the x axis
        c.drawText({mx - tx, my + i * sy + th / 2}, format("%.2f", value));
      }
    }
    // Wide enough for every epoch count a run can reach.
    const int64_t slots = int64_t{plot.lastSlot} + 1;
    const int64_t perEntry = errorHistory.epochsPerEntry;
    c.setTextAlign(HAlign::Center, VAlign::Top);
    for (int32_t i = 0; i < 4; ++i) {
      const long long epoch = (slots - (slots * i) / 3) * perEntry;
      c.drawText({W - mx - i * sx, H - my + ty}, format("%lld", epoch));
    }

    // The first segment from here lies left of the plot region and is clipped away.
    plot.nextEntry = 0;
    plot.lastX = 0;
    plot.lastTrainingY = errorY(H, errorHistory.trainingErrors[0], H);
    plot.lastTestingY = errorY(H, errorHistory.testingErrors[0], H);
  }

  plot.region = Rect{mx + 1, my, W - mx, H - my - 1};
  plot.hasRegion = true;
  plot.legendPending = true;
  c.setPen(kBlack);
}

void fullPaint(Window& w) {
  const Rect client = w.client();
  paintFrame(w.canvas(), client.width(), client.height());
  if (plot.scaleMaximum != 0.0f) w.send(Message{MessageType::User1});
}

void drawLegend(Canvas& c, const Rect& box) {
  const long double L = box.left, T = box.top, R = box.right, B = box.bottom;
  auto x = [&](double share) { return truncPixel(L + share * R); };
  auto y = [&](double share) { return truncPixel(T + share * B); };
  c.setFont(arial(fontHeight(R * 0.02)));
  const int32_t th = c.textHeight();
  c.setTextAlign(HAlign::Left, VAlign::Bottom);
  // In a small window the smallest font runs past the plot region's right edge into
  // the margin: the text is not cut there.
  auto label = [&](Point at, const char* text) {
    c.clearClip();
    c.drawText(at, text);
    c.setClip(box);
  };

  c.setPen(kBlue);
  c.moveTo({x(0.65), y(0.1)});
  c.lineTo({x(0.7), y(0.1)});
  label({truncPixel(L + 0.7 * R + 1), truncPixel(T + 0.1 * B + th / 2)}, "Training Error");
  double frameBottom = 0.13;
  if (crossValidating()) {
    c.setPen(kRed);
    c.moveTo({x(0.65), y(0.15)});
    c.lineTo({x(0.7), y(0.15)});
    label({truncPixel(L + 0.7 * R + 1), truncPixel(T + 0.15 * B + th / 2)}, "Testing Error");
    frameBottom = 0.18;
  }
  c.setPen(kBlack);
  c.moveTo({x(0.63), y(0.07)});
  c.lineTo({x(0.83), y(0.07)});
  c.lineTo({x(0.83), y(frameBottom)});
  c.lineTo({x(0.63), y(frameBottom)});
  c.lineTo({x(0.63), y(0.07)});
  plot.legendPending = false;
}

// Draws the entries not yet drawn. `live`: on the window, where a pending rescale of
// the history clears the region first and is then done with.
void drawNewEntries(Canvas& c, bool live) {
  if (!plot.hasRegion || plot.scaleMaximum == 0.0f) return;
  const Rect box = plot.region;
  c.setClip(box);
  const int32_t L = box.left, T = box.top, R = box.right, B = box.bottom;

  if (live && errorHistory.rescalePending != 0) {
    c.fill(box, kWhite);
    plot.nextEntry = 0;
    plot.lastX = L;
    plot.lastTrainingY = errorY(B, errorHistory.trainingErrors[0], B - T);
    plot.lastTestingY = errorY(B, errorHistory.testingErrors[0], B - T);
    errorHistory.rescalePending = 0;
    plot.legendPending = true;
  }
  if (plot.legendPending) drawLegend(c, box);

  const bool testing = crossValidating();
  const uint32_t count = std::min<uint32_t>(errorHistory.count, kHistorySize);
  while (plot.nextEntry < count) {
    const uint32_t e = plot.nextEntry;
    c.setPen(kBlue);
    c.moveTo({plot.lastX, plot.lastTrainingY});
    const int32_t previousX = plot.lastX;
    plot.lastX = L + truncPixel(static_cast<long double>(e) / plot.lastSlot * (R - L));
    plot.lastTrainingY = errorY(B, errorHistory.trainingErrors[e], B - T);
    c.lineTo({plot.lastX, plot.lastTrainingY});
    if (testing) {
      c.setPen(kRed);
      c.moveTo({previousX, plot.lastTestingY});
      plot.lastTestingY = errorY(B, errorHistory.testingErrors[e], B - T);
      c.lineTo({plot.lastX, plot.lastTestingY});
    }
    plot.nextEntry = e + 1;
  }
  c.setPen(kBlack);
  c.clearClip();
}

// The scale is fixed by the run's first entry, or with "Fit to Data" by all the entries
// recorded; the frame is redrawn with new labels.
void rescale(Window& w) {
  computeScale();
  plot.lastSlot = static_cast<int32_t>(kHistorySize) - 1;
  plot.hasRegion = false;
  w.repaint();
}

// The picture as a full paint of that size draws it, from the first entry; the window's
// own drawing state is left as it was.
void paintPicture(Canvas& c, int32_t width, int32_t height) {
  const ErrorPlotState kept = plot;
  c.fill(Rect{0, 0, width, height}, kWhite);
  paintFrame(c, width, height);
  drawNewEntries(c, false);
  plot = kept;
}

void setScaleMode(Window& w, bool logScale, bool fitToData) {
  plot.logScale = logScale;
  plot.fitToData = fitToData;
  if (plot.scaleMaximum == 0.0f) return;  // no run yet: its first entry sets the scale
  rescale(w);
}

void contextMenu(Window& w, Point at) {
  const MenuItem items[] = {
      {"Save &Image...", PlotCommand::SaveImage},
      {"Save &Data...", PlotCommand::SaveData},
      {nullptr, 0},
      {"&Logarithmic Scale", PlotCommand::LogScale, plot.logScale},
      {"&Fit to Data", PlotCommand::FitToData, plot.fitToData},
  };
  switch (w.popupMenu(items, at)) {
    case PlotCommand::SaveImage:
      saveWindowImage(w, "errorplot.png", paintPicture);
      break;
    case PlotCommand::SaveData:
      saveHistoryData(w);
      break;
    case PlotCommand::LogScale:
      setScaleMode(w, !plot.logScale, plot.fitToData);
      break;
    case PlotCommand::FitToData:
      setScaleMode(w, plot.logScale, !plot.fitToData);
      break;
    default:
      break;
  }
}

}  // namespace

intptr_t errorPlotProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Paint:
      fullPaint(w);
      return 0;
    case MessageType::User:
      // With Fit to Data a run whose error rises would leave the axes: the scale follows.
      if (errorHistory.rescalePending != 0 || outgrowsScale()) rescale(w);
      drawNewEntries(w.canvas(), true);
      return 0;
    case MessageType::User1:
      drawNewEntries(w.canvas(), true);
      return 0;
    case MessageType::ContextMenu:
      contextMenu(w, m.point);
      return 0;
    case MessageType::Close:
    case MessageType::Command:
      w.hide();
      return 0;
    case MessageType::QueryEndSession:
      return 1;
    default:
      return 0;
  }
}

const ErrorPlotState& errorPlotState() { return plot; }

void resetErrorPlot() { plot = ErrorPlotState{}; }

void paintErrorPlotPicture(Canvas& c, int32_t width, int32_t height) { paintPicture(c, width, height); }

}  // namespace corvalo
