/*
 * Builds the sweep's report as one HTML text: a heading, the ranked table and an error plot for
 * each of the best runs. sweepHtml leaves the ranking to rankedTable and rankedBest, then finds
 * each best run's history by combination and seed and hands it to plot. plot fixes the scale of
 * both axes, and points turns each series into coordinates on that scale.
 */
#include "apps/corvalo-train/sweep_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvalo {

namespace {

// One pass over the characters, so the & of an entity just written is not escaped a second time.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// %g writes 640 as "640", without the trailing zeros of std::to_string.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The margins leave an area 560 wide (640 - 60 - 20) and 228 high (280 - 16 - 36) for the curves,
// with the axis labels outside it.
constexpr double kWidth = 640, kHeight = 280, kLeft = 60, kRight = 20, kTop = 16, kBottom = 36;

// One series as the points of a polyline; entries that are no number are left out.
std::string points(const std::vector<uint32_t>& epochs, const std::vector<float>& errors, double lastEpoch,
                   double highest) {
  std::string out;
  for (size_t i = 0; i < errors.size() && i < epochs.size(); ++i) {
    if (!std::isfinite(errors[i])) continue;
    const double x = kLeft + (kWidth - kLeft - kRight) * (lastEpoch > 0 ? epochs[i] / lastEpoch : 0.0);
    // SVG counts y downwards, hence 1.0 minus the share. With a highest error of 0.5 and a last
    // epoch of 200, an error of 0.25 at epoch 100 lands at 340.0,130.0. `highest` must be above 0,
    // which plot sees to.
    const double y = kTop + (kHeight - kTop - kBottom) * (1.0 - std::clamp(errors[i] / highest, 0.0, 1.0));
    char point[64];
    std::snprintf(point, sizeof point, "%.1f,%.1f ", x, y);
    out += point;
  }
  return out;
}

// The error plot of one run: RMS error over the epochs, training and held-out.
std::string plot(const RunHistory& h) {
  // back() on an empty vector is undefined, so a run without entries gets an axis of 1.
  double lastEpoch = h.epochs.empty() ? 1.0 : h.epochs.back();
  double highest = 0.0;
  // One scale for both series, so that their heights can be compared.
  for (const auto* series : {&h.training, &h.testing})
    for (float e : *series)
      if (std::isfinite(e)) highest = std::max(highest, static_cast<double>(e));
  // Errors that are all 0, or no finite one, would leave a scale of 0 to divide by.
  if (highest <= 0.0) highest = 1.0;
  const double bottom = kHeight - kBottom, right = kWidth - kRight;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
                    number(kHeight) + "\" role=\"img\">\n";
  svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(right - kLeft) +
         "\" height=\"" + number(bottom - kTop) + "\" fill=\"none\" stroke=\"#999\"/>\n";
  auto text = [&](double x, double y, const char* anchor, const std::string& t) {
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">" + escaped(t) +
           "</text>\n";
  };
  text(kLeft - 6, kTop + 10, "end", number(highest));
  text(kLeft - 6, bottom, "end", "0");
  text(kLeft, bottom + 16, "start", "0");
  text(right, bottom + 16, "end", number(lastEpoch));
  text((kLeft + right) / 2, bottom + 30, "middle", "epoch");
  svg += "<polyline class=\"training\" fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.5\" points=\"" +
         points(h.epochs, h.training, lastEpoch, highest) + "\"/>\n";
  if (!h.testing.empty())
    svg += "<polyline class=\"testing\" fill=\"none\" stroke=\"#d0711c\" stroke-width=\"1.5\" points=\"" +
           points(h.epochs, h.testing, lastEpoch, highest) + "\"/>\n";
  return svg + "</svg>\n";
}

}  // namespace

std::string sweepHtml(const SweepPlan& plan, const std::vector<SweepRun>& runs,
                      const std::vector<RunHistory>& histories, size_t plotted) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Sweep of " +
                     escaped(plan.network) +
                     "</title>\n<style>body{font-family:sans-serif;margin:2em}pre{font-size:13px}"
                     "text{font-size:12px;font-family:sans-serif}.key{display:inline-block;width:1.5em;height:3px;"
                     "vertical-align:middle}</style>\n</head>\n<body>\n";
  page += "<h1>Sweep of " + escaped(plan.network) + "</h1>\n<p><code>--sweep " + escaped(plan.swept) + "</code>, " +
          std::to_string(plan.trials) + " run" + (plan.trials == 1 ? "" : "s") + " of each combination from seed " +
          std::to_string(plan.seed) +
          (plan.random ? ", " + std::to_string(*plan.random) + " combinations drawn" : std::string()) + "</p>\n";
  page += "<pre>" + escaped(rankedTable(plan, runs)) + "</pre>\n";
  const std::vector<SweepBest> best = rankedBest(plan, runs);
  // Empty when no combination has an error to rank by; the page then ends after the table.
  if (!best.empty())
    page +=
        "<h2>Error curves of the best runs</h2>\n<p><span class=\"key\" style=\"background:#1f5fa8\"></span> "
        "training RMS error <span class=\"key\" style=\"background:#d0711c\"></span> held-out RMS error</p>\n";
  for (size_t b = 0; b < best.size() && b < plotted; ++b) {
    // The index i serves both vectors, so the search stops at the shorter one.
    for (size_t i = 0; i < runs.size() && i < histories.size(); ++i) {
      if (runs[i].combination != best[b].combination || runs[i].result.seed != best[b].seed) continue;
      page += "<h3>" + std::to_string(b + 1) + ". combination " + std::to_string(best[b].combination + 1) + ": " +
              escaped(plan.combinations[best[b].combination]) + ", seed " + std::to_string(best[b].seed) + "</h3>\n";
      page += plot(histories[i]);
      break;
    }
  }
  return page + "</body>\n</html>\n";
}

}  // namespace corvalo
