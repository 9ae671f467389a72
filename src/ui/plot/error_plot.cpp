#include "ui/plot/error_plot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/engine/run/training_run.h"
#include "core/session/files.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/view/image_export.h"
#include "ui/view/pixel_math.h"

namespace corvalo {

namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kBlue{0, 0, 255};
constexpr Color kWhite{255, 255, 255};
constexpr Color kGrid{224, 224, 224};
constexpr Color kBand{128, 128, 128};

// The top tick stands this far above the run's first error.
constexpr double kHeadroom = 1.333333;
// Tick length as a share of the client size, held in single precision (0.016666668).
constexpr float kTickShare = static_cast<float>(0.1 / 6);

ErrorPlotState plot;

constexpr FileDialogSpec::Filter kCsvFilters[] = {{"CSV Files (*.csv)", "*.csv"}};

void saveHistoryData(Window& w) {
  const std::optional<std::string> name = askFileToWrite(w, kCsvFilters, "csv", "Save Data", "errorplot.csv");
  if (!name) return;
  if (writeHistoryFile(desktop, *name))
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
int32_t fontHeight(long double scaled) { return std::clamp(truncPixel(scaled), kSmallestFont, kLargestFont); }

// y of an error value within a span of `extent` pixels above `bottom`. On the
// logarithmic scale, values far outside the decades (and errors of 0) are held a little
// beyond the span, where the clip takes them.
int32_t errorY(int32_t bottom, float error, int32_t extent) {
  if (!plot.logScale)
    return bottom - truncPixel((static_cast<long double>(error) - plot.errorLow) /
                               (static_cast<long double>(plot.scaleMaximum) - plot.errorLow) * extent);
  long double share = -1.0L;
  if (error > 0.0f)
    share = (std::log10(static_cast<long double>(error)) - plot.lowDecade) / (plot.highDecade - plot.lowDecade);
  if (!(share >= -1.0L)) share = -1.0L;  // also NaN
  share = std::min(share, 2.0L);
  return bottom - truncPixel(share * extent);
}

std::string format(const char* pattern, auto value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// Fit to Data with a scale: round axes over the entries (or the zoomed box).
bool fitted() { return plot.fitToData && plot.scaleMaximum != 0.0f; }

uint32_t recordedCount() { return std::min<uint32_t>(errorHistory.count, kHistorySize); }

// The epoch after which entry e was recorded.
double entryEpoch(uint32_t e) {
  const uint32_t epoch = errorHistory.entryEpochs[e];
  return epoch != 0 ? epoch : (static_cast<double>(e) + 1) * errorHistory.epochsPerEntry;
}

// x of an epoch on the fitted axis within [L, R].
int32_t epochX(double epoch, int32_t L, int32_t R) {
  return L + truncPixel((static_cast<long double>(epoch) - plot.epochLow) / (plot.epochHigh - plot.epochLow) * (R - L));
}

// x of entry e within [L, R].
int32_t entryX(uint32_t e, int32_t L, int32_t R) {
  if (fitted()) return epochX(entryEpoch(e), L, R);
  return L + truncPixel(static_cast<long double>(e) / plot.lastSlot * (R - L));
}

// The curves' cursor at entry 0 of the fitted axes in `box`: the first segment is a point.
void restartCurves(const Rect& box) {
  plot.nextEntry = 0;
  plot.lastX = entryX(0, box.left, box.right);
  plot.lastTrainingY = errorY(box.bottom, errorHistory.trainingErrors[0], box.bottom - box.top);
  plot.lastTestingY = errorY(box.bottom, errorHistory.testingErrors[0], box.bottom - box.top);
}

// The decimals that show every tick of a round step apart: at least two, as the
// default labels have.
int decimalsFor(double step) {
  const int needed = static_cast<int>(-std::floor(std::log10(step) + 1e-9));
  return std::clamp(needed, 2, 12);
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
  plot.errorLow = 0.0;
  plot.errorStep = 0.0;
  if (plot.fitToData) {
    const std::pair<double, double> range =
        plot.zoomed ? std::pair{plot.zoomErrors[0], plot.zoomErrors[1]} : recordedRange(false);
    if (range.second > 0.0) {
      top = range.second;
      if (!plot.logScale) {
        const RoundAxis axis = roundAxis(range.first, range.second);
        plot.errorLow = axis.low;
        plot.errorStep = axis.step;
        top = axis.high;
      }
    }
    const uint32_t count = recordedCount();
    const double last = count > 0 ? entryEpoch(count - 1) : 1.0;
    const RoundAxis epochs =
        plot.zoomed ? roundAxis(plot.zoomEpochs[0], plot.zoomEpochs[1], 1.0) : roundAxis(0.0, std::max(last, 1.0), 1.0);
    plot.epochLow = epochs.low;
    plot.epochHigh = epochs.high;
    plot.epochStep = epochs.step;
  }
  // An error near the top of the float range would overflow the narrowing.
  plot.scaleMaximum = top > FLT_MAX ? INFINITY : static_cast<float>(top);
  if (plot.scaleMaximum == 0.0f && plot.logScale) plot.scaleMaximum = 1.0f;

  // Whole decades: up to the top, and four below it or down to the smallest error.
  const double highest = std::isfinite(top) && top > 0.0 ? top : 1.0;
  plot.highDecade = static_cast<int32_t>(std::ceil(std::log10(highest)));
  plot.lowDecade = plot.highDecade - 4;
  if (plot.fitToData) {
    const double lowest = plot.zoomed ? plot.zoomErrors[0] : recordedRange(true).first;
    if (lowest > 0.0) plot.lowDecade = static_cast<int32_t>(std::floor(std::log10(lowest)));
    if (plot.lowDecade >= plot.highDecade) plot.lowDecade = plot.highDecade - 1;
  }
}

// Under Fit to Data, whether an entry not yet drawn lies beyond the scale: above its top,
// or on the logarithmic scale outside its decades. Errors that are not finite never fit.
bool outgrowsScale() {
  if (!plot.fitToData || plot.scaleMaximum == 0.0f || plot.zoomed) return false;
  auto outside = [](float e) {
    if (!std::isfinite(e)) return false;
    if (!plot.logScale) return e > plot.scaleMaximum || e < plot.errorLow;
    if (!(e > 0.0f)) return false;
    const double decade = std::log10(static_cast<double>(e));
    return decade > plot.highDecade || decade < plot.lowDecade;
  };
  const uint32_t count = std::min<uint32_t>(errorHistory.count, kHistorySize);
  for (uint32_t e = plot.nextEntry; e < count; ++e)
    if (outside(errorHistory.trainingErrors[e]) || (crossValidating() && outside(errorHistory.testingErrors[e])) ||
        entryEpoch(e) > plot.epochHigh)
      return true;
  return false;
}

// One tick and label per decade on the error axis. A decade may fall anywhere on the
// axis: its label is left out where it would run into the upright "Error" title, whose
// five letters take about 1.4 title heights either side of the middle.
int32_t decadeY(int32_t d, int32_t my, int32_t H) {
  return H - my - truncPixel(static_cast<long double>(d) / (plot.highDecade - plot.lowDecade) * (H - 2 * my));
}

void drawDecades(Canvas& c, int32_t mx, int32_t my, int32_t tx, int32_t H, int32_t th, int32_t titleHeight) {
  const int32_t decades = plot.highDecade - plot.lowDecade;
  const int32_t titleReach = titleHeight * 14 / 10 + th / 2;
  for (int32_t d = 0; d <= decades; ++d) {
    const int32_t y = decadeY(d, my, H);
    c.moveTo({mx - tx, y});
    c.lineTo({mx, y});
    if (std::abs(y - H / 2) < titleReach) continue;
    c.drawText({mx - tx, y + th / 2}, format("%g", std::pow(10.0, plot.lowDecade + d)));
  }
}

// The values of a round axis from low to high, a step apart.
std::vector<double> roundTicks(double low, double high, double step) {
  std::vector<double> out;
  if (!(step > 0.0) || !(high >= low)) return out;
  const auto steps = static_cast<int64_t>(std::llround((high - low) / step));
  for (int64_t i = 0; i <= steps && i <= 1000; ++i) out.push_back(low + static_cast<double>(i) * step);
  return out;
}

// Light lines across the region at every tick of the fitted axes, under the curves.
void drawGrid(Canvas& c, const Rect& region) {
  if (!fitted()) return;
  const int32_t L = region.left, T = region.top, R = region.right, B = region.bottom;
  c.setClip(region);
  c.setPen(kGrid);
  if (plot.logScale) {
    // The decade ticks stand on the frame: y from the axis' ends, my = T and H - my = B + 1.
    for (int32_t d = 1; d <= plot.highDecade - plot.lowDecade; ++d) {
      const int32_t y = decadeY(d, T, B + 1 + T);
      c.moveTo({L, y});
      c.lineTo({R, y});
    }
  } else {
    for (const double v : roundTicks(plot.errorLow, plot.scaleMaximum, plot.errorStep)) {
      const int32_t y = errorY(B, static_cast<float>(v), B - T);
      if (y >= B) continue;
      c.moveTo({L, y});
      c.lineTo({R, y});
    }
  }
  for (const double epoch : roundTicks(plot.epochLow, plot.epochHigh, plot.epochStep)) {
    const int32_t x = epochX(epoch, L, R);
    if (x <= L || x >= R) continue;  // on the axis, or beyond the region
    c.moveTo({x, T});
    c.lineTo({x, B});
  }
  c.setPen(kBlack);
  c.clearClip();
}

// The fitted axes' ticks and labels: round values, each tick where the curves put that
// value. The titles stand where the default plot has them; a label that would run into
// one is left out.
void drawRoundTicks(Canvas& c, int32_t W, int32_t H, int32_t mx, int32_t my, int32_t tx, int32_t ty, int32_t th,
                    const Rect& errorTitle, const Rect& epochTitle) {
  const Rect region{mx + 1, my, W - mx, H - my - 1};
  const auto overlaps = [](const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  c.setTextAlign(HAlign::Right, VAlign::Bottom);
  const int decimals = decimalsFor(plot.errorStep);
  // The logarithmic error axis has its decades instead.
  const std::vector<double> errors =
      plot.logScale ? std::vector<double>{} : roundTicks(plot.errorLow, plot.scaleMaximum, plot.errorStep);
  for (const double v : errors) {
    const int32_t y = errorY(region.bottom, static_cast<float>(v), region.bottom - region.top);
    c.moveTo({mx - tx, y});
    c.lineTo({mx, y});
    const double shown = std::fabs(v) < plot.errorStep * 1e-6 ? 0.0 : v;  // never "-0.00"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, shown);
    const int32_t width = c.textWidth(buffer);
    if (overlaps(Rect{mx - tx - width, y - th / 2, mx - tx, y + th / 2}, errorTitle)) continue;
    c.drawText({mx - tx, y + th / 2}, buffer);
  }
  c.setTextAlign(HAlign::Center, VAlign::Top);
  for (const double epoch : roundTicks(plot.epochLow, plot.epochHigh, plot.epochStep)) {
    const int32_t x = epochX(epoch, region.left, region.right);
    c.moveTo({x, H - my});
    c.lineTo({x, H - my + ty});
    const std::string text = format("%lld", static_cast<long long>(std::llround(epoch)));
    const int32_t half = c.textWidth(text) / 2 + 1;
    if (overlaps(Rect{x - half, H - my + ty, x + half, H - my + ty + th}, epochTitle)) continue;
    c.drawText({x, H - my + ty}, text);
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
  for (int32_t i = 0; i < 3 && !plot.logScale && !fitted(); ++i) {
    c.moveTo({mx - tx, my + i * sy});
    c.lineTo({mx, my + i * sy});
  }
  const int32_t sx = (W - 2 * mx) / 3;
  for (int32_t i = 0; i < 3 && !fitted(); ++i) {
    c.moveTo({W - mx - i * sx, H - my});
    c.lineTo({W - mx - i * sx, H - my + ty});
  }

  const int32_t titleHeight = fontHeight(static_cast<long double>(W) * 0.04);
  c.setTextAlign(HAlign::Center, VAlign::Baseline);
  c.setFont(arial(titleHeight, 900));
  c.drawText({mx / 2, H / 2}, "Error");
  c.setFont(arial(titleHeight));
  c.drawText({W / 2, H - my + my / 2}, "Epoch");
  // Where the titles' letters stand (the upright one a text height wide).
  const int32_t errorHalf = c.textWidth("Error") / 2, epochHalf = c.textWidth("Epoch") / 2;
  const Rect errorTitle{mx / 2 - titleHeight / 2, H / 2 - errorHalf, mx / 2 + titleHeight / 2, H / 2 + errorHalf};
  const Rect epochTitle{W / 2 - epochHalf, H - my + my / 2 - titleHeight, W / 2 + epochHalf, H - my + my / 2};

  if (plot.scaleMaximum != 0.0f) {
    c.setFont(arial(fontHeight(static_cast<long double>(W) * 0.03)));
    const int32_t th = c.textHeight();
    c.setTextAlign(HAlign::Right, VAlign::Bottom);
    if (plot.logScale) {
      drawDecades(c, mx, my, tx, H, th, titleHeight);
      if (fitted()) drawRoundTicks(c, W, H, mx, my, tx, ty, th, errorTitle, epochTitle);
    } else if (fitted()) {
      drawRoundTicks(c, W, H, mx, my, tx, ty, th, errorTitle, epochTitle);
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
    for (int32_t i = 0; i < 4 && !fitted(); ++i) {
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
  if (fitted()) {
    // The fitted curves start at their first point, which need not be the left edge.
    restartCurves(plot.region);
    drawGrid(c, plot.region);
  }
  c.setPen(kBlack);
}

void fullPaint(Window& w) {
  const Rect client = w.client();
  paintFrame(w.canvas(), client.width(), client.height());
  if (plot.scaleMaximum != 0.0f) w.send(Message{MessageType::User1});
}

// The fitted plot's legend: a frame around its lines and texts, as wide as the longer
// text needs, in the region's top right corner, over a white ground.
void drawFittedLegend(Canvas& c, const Rect& box) {
  const bool testing = crossValidating();
  const int32_t th = c.textHeight();
  const int32_t pad = std::max(2, th / 3);
  const int32_t sample = 2 * th;
  int32_t textWidth = c.textWidth("Training Error");
  if (testing) textWidth = std::max(textWidth, c.textWidth("Testing Error"));
  const int32_t rows = testing ? 2 : 1;
  const int32_t width = pad + sample + pad + textWidth + pad;
  const int32_t height = rows * th + (rows + 1) * pad;
  const Rect frame{box.right - 2 * pad - width, box.top + 2 * pad, box.right - 2 * pad, box.top + 2 * pad + height};
  c.fill(Rect{frame.left, frame.top, frame.right + 1, frame.bottom + 1}, kWhite);
  const struct {
    Color pen;
    const char* text;
  } lines[] = {{kBlue, "Training Error"}, {kRed, "Testing Error"}};
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t rowTop = frame.top + pad + r * (th + pad);
    c.setPen(lines[r].pen);
    c.moveTo({frame.left + pad, rowTop + th / 2});
    c.lineTo({frame.left + pad + sample, rowTop + th / 2});
    c.clearClip();
    c.drawText({frame.left + 2 * pad + sample, rowTop + th}, lines[r].text);
    c.setClip(box);
  }
  c.setPen(kBlack);
  c.moveTo({frame.left, frame.top});
  c.lineTo({frame.right, frame.top});
  c.lineTo({frame.right, frame.bottom});
  c.lineTo({frame.left, frame.bottom});
  c.lineTo({frame.left, frame.top});
}

void drawLegend(Canvas& c, const Rect& box) {
  const long double L = box.left, T = box.top, R = box.right, B = box.bottom;
  auto x = [&](double share) { return truncPixel(L + share * R); };
  auto y = [&](double share) { return truncPixel(T + share * B); };
  c.setFont(arial(fontHeight(R * 0.02)));
  const int32_t th = c.textHeight();
  c.setTextAlign(HAlign::Left, VAlign::Bottom);
  if (fitted()) {
    drawFittedLegend(c, box);
    plot.legendPending = false;
    return;
  }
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
    if (fitted()) {
      restartCurves(box);
      drawGrid(c, box);
      c.setClip(box);
    }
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
    plot.lastX = entryX(e, L, R);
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
  if (!fitToData) plot.zoomed = false;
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
    case PlotCommand::SaveImage: saveWindowImage(w, "errorplot.png", paintPicture); break;
    case PlotCommand::SaveData: saveHistoryData(w); break;
    case PlotCommand::LogScale: setScaleMode(w, !plot.logScale, plot.fitToData); break;
    case PlotCommand::FitToData: setScaleMode(w, plot.logScale, !plot.fitToData); break;
    default: break;
  }
}

// --- The pointer: the entry under it, and zooming into a dragged box ---

bool inRegion(Point p) {
  const Rect& r = plot.region;
  return plot.hasRegion && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The entry drawn nearest to x: its epoch and both errors.
std::string entryTextAt(Point p) {
  const uint32_t count = recordedCount();
  if (plot.scaleMaximum == 0.0f || count == 0 || !inRegion(p)) return {};
  const Rect& r = plot.region;
  uint32_t nearest = 0;
  int32_t distance = INT32_MAX;
  for (uint32_t e = 0; e < count; ++e) {
    const int32_t d = std::abs(entryX(e, r.left, r.right) - p.x);
    if (d < distance) {
      distance = d;
      nearest = e;
    }
  }
  char buffer[160];
  const int n = std::snprintf(buffer, sizeof buffer, "Epoch %.0f: training error %g", entryEpoch(nearest),
                              static_cast<double>(errorHistory.trainingErrors[nearest]));
  if (crossValidating() && n > 0 && static_cast<size_t>(n) < sizeof buffer)
    std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), ", testing error %g",
                  static_cast<double>(errorHistory.testingErrors[nearest]));
  return buffer;
}

// The epoch and error at a point of the region, on the axes as drawn.
double epochAt(int32_t x) {
  const Rect& r = plot.region;
  const double share = static_cast<double>(x - r.left) / std::max(1, r.right - r.left);
  if (fitted()) return plot.epochLow + share * (plot.epochHigh - plot.epochLow);
  return (share * plot.lastSlot + 1) * errorHistory.epochsPerEntry;
}
double errorAt(int32_t y) {
  const Rect& r = plot.region;
  const double share = static_cast<double>(r.bottom - y) / std::max(1, r.bottom - r.top);
  if (plot.logScale) return std::pow(10.0, plot.lowDecade + share * (plot.highDecade - plot.lowDecade));
  const double low = fitted() ? plot.errorLow : 0.0;
  return low + share * (plot.scaleMaximum - low);
}

// Smaller boxes are clicks.
constexpr int32_t kSmallestZoom = 4;

Rect dragBox(Point to) {
  const Rect& r = plot.region;
  const auto clampX = [&](int32_t x) { return std::clamp(x, r.left, r.right - 1); };
  const auto clampY = [&](int32_t y) { return std::clamp(y, r.top, r.bottom - 1); };
  const Point a{clampX(plot.dragFrom.x), clampY(plot.dragFrom.y)}, b{clampX(to.x), clampY(to.y)};
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The plot as it is with the dragged box over it.
void showDrag(Window& w, Point to) {
  w.repaint();
  const Rect box = dragBox(to);
  Canvas& c = w.canvas();
  c.setPen(kBand);
  c.moveTo({box.left, box.top});
  c.lineTo({box.right, box.top});
  c.lineTo({box.right, box.bottom});
  c.lineTo({box.left, box.bottom});
  c.lineTo({box.left, box.top});
  c.setPen(kBlack);
}

// The axes of the box become those of the plot, rounded outwards; Fit to Data is on.
void zoomTo(Window& w, Point to) {
  const Rect box = dragBox(to);
  if (box.width() < kSmallestZoom || box.height() < kSmallestZoom) {
    w.repaint();
    return;
  }
  plot.zoomEpochs[0] = epochAt(box.left);
  plot.zoomEpochs[1] = epochAt(box.right);
  plot.zoomErrors[0] = errorAt(box.bottom);
  plot.zoomErrors[1] = errorAt(box.top);
  plot.zoomed = true;
  plot.fitToData = true;
  rescale(w);
}

void mouse(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::MouseDown:
      if (plot.scaleMaximum == 0.0f || !inRegion(m.point)) return;
      plot.dragging = true;
      plot.dragFrom = m.point;
      return;
    case MessageType::MouseMove:
      if (plot.dragging) {
        w.setToolTip({});
        showDrag(w, m.point);
      } else {
        w.setToolTip(entryTextAt(m.point));
      }
      return;
    case MessageType::MouseUp:
      if (!plot.dragging) return;
      plot.dragging = false;
      zoomTo(w, m.point);
      return;
    case MessageType::DoubleClick:
      plot.dragging = false;
      if (!plot.zoomed) return;
      plot.zoomed = false;
      rescale(w);
      return;
    default: return;
  }
}

}  // namespace

RoundAxis roundAxis(double low, double high, double minStep) {
  if (!std::isfinite(low) || !std::isfinite(high)) return RoundAxis{};
  if (low > high) std::swap(low, high);
  if (high == low) {
    const double half = high != 0.0 ? std::fabs(high) / 2 : 0.5;
    low -= half;
    high += half;
  }
  const double raw = std::max((high - low) / 5, minStep);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / magnitude;
  const double step = std::max((f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0) * magnitude, minStep);
  // A hair of slack keeps 0.3 / 0.1 from rounding out to a step beyond.
  RoundAxis axis{std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step, step};
  if (axis.high <= axis.low) axis.high = axis.low + step;
  return axis;
}

intptr_t errorPlotProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Paint: fullPaint(w); return 0;
    case MessageType::User:
      // With Fit to Data a run whose error rises would leave the axes: the scale follows.
      if (errorHistory.rescalePending != 0 || outgrowsScale()) rescale(w);
      drawNewEntries(w.canvas(), true);
      return 0;
    case MessageType::User1: drawNewEntries(w.canvas(), true); return 0;
    case MessageType::ContextMenu: contextMenu(w, m.point); return 0;
    case MessageType::MouseDown:
    case MessageType::MouseMove:
    case MessageType::MouseUp:
    case MessageType::DoubleClick: mouse(w, m); return 0;
    case MessageType::Close:
    case MessageType::Command: w.hide(); return 0;
    case MessageType::QueryEndSession: return 1;
    default: return 0;
  }
}

const ErrorPlotState& errorPlotState() { return plot; }

void resetErrorPlot() { plot = ErrorPlotState{}; }

void paintErrorPlotPicture(Canvas& c, int32_t width, int32_t height) { paintPicture(c, width, height); }

}  // namespace corvalo
