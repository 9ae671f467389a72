/*
 * Turns a run's epoch counts and elapsed time into a progress bar value and a line of text.
 * statusRunStarted sets the clock that statusEpoch and statusRunEnded measure from, so it has to
 * come first in each run. progressText and endText take the elapsed seconds as an argument and
 * touch no window, but endText also reads the outcome from trainingRun, which must be set by then.
 */
#include "ui/panel/status_line.h"

#include <chrono>
#include <cstdio>

#include "core/engine/run/training_run.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/resources/ids.h"

namespace corvalo {

namespace {

// A steady clock, so a change of the system time during a run does not distort the rate or the
// duration.
std::chrono::steady_clock::time_point runStart;

double secondsSinceStart() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
}

// "0.25 s", "12.3 s", "4 min 05 s", "2 h 03 min".
std::string duration(double seconds) {
  // Minutes and hours are cut, not rounded: 245.9 becomes 245, thus "4 min 05 s", and 7380 gives
  // 123 minutes, thus "2 h 03 min".
  char text[48];
  if (seconds < 10.0)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds < 60.0)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (seconds < 3600.0)
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  else
    std::snprintf(text, sizeof text, "%d h %02d min", static_cast<int>(seconds) / 3600,
                  static_cast<int>(seconds) / 60 % 60);
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

std::string progressText(uint32_t epoch, uint32_t limit, double seconds) {
  std::string text = "Epoch " + std::to_string(epoch) + " of " + std::to_string(limit);
  // Without an epoch or elapsed time there is no usable rate to divide by, so the text stops at
  // the count.
  if (seconds <= 0.0 || epoch == 0) return text;
  const double rate = epoch / seconds;
  char part[96];
  std::snprintf(part, sizeof part, ", %.0f epochs/s", rate);
  text += part;
  // The test also keeps the unsigned difference from wrapping. Epoch 100 of 300 after 0.5 s runs
  // at 200 epochs/s, so the other 200 give "1.00 s left".
  if (limit > epoch) text += ", " + duration((limit - epoch) / rate) + " left";
  return text;
}

std::string endText(uint32_t epochs, double seconds) {
  const StopReason reason = trainingRun.stopReason;
  std::string why = stopText(reason);
  if (reason == StopReason::Patience) why += " for " + std::to_string(settings.patience.load()) + " epochs";
  std::string text = capitalised(why) + " after " + std::to_string(epochs) + (epochs == 1 ? " epoch" : " epochs") +
                     " in " + duration(seconds);
  if (trainingRun.keptBest != 0) text += "; kept epoch " + std::to_string(trainingRun.bestEpoch.load());
  if (trainingRun.collapsed != 0) text += "; the outputs collapsed: the same for every pattern";
  return text;
}

void statusRunStarted(Window& w) {
  runStart = std::chrono::steady_clock::now();
  w.setText(Id::StatusProgress, "0");
  w.setText(Id::StatusText, "Training...");
}

namespace {

void showProgress(Window& w, uint32_t epoch, uint32_t limit) {
  // Widened to 64 bits because epoch * 1000 overflows 32 bits from epoch 4294968 on. Epoch 120 of
  // 300 gives 400; a limit of 0 shows a full bar instead of dividing by zero.
  const uint64_t permille = limit == 0 ? 1000 : static_cast<uint64_t>(epoch) * 1000 / limit;
  w.setText(Id::StatusProgress, std::to_string(permille > 1000 ? 1000 : permille));
}

}  // namespace

void statusEpoch(Window& w, uint32_t epoch, uint32_t limit) {
  showProgress(w, epoch, limit);
  w.setText(Id::StatusText, progressText(epoch, limit, secondsSinceStart()));
}

void statusRunEnded(Window& w) {
  // With no stop reason there is no outcome to describe, and the bar is left as it was.
  if (trainingRun.stopReason == StopReason::None) {
    w.setText(Id::StatusText, "Training could not start");
    return;
  }
  // The figures of the last epochs may not have been handed over: show where it ended.
  showProgress(w, trainingRun.epochCount, settings.epochs);
  w.setText(Id::StatusText, endText(trainingRun.epochCount, secondsSinceStart()));
}

void statusTestWritten(Window& w, uint32_t patterns, const std::string& fileName) {
  w.setText(Id::StatusText, "Wrote " + std::to_string(patterns) + (patterns == 1 ? " pattern" : " patterns") + " to " +
                                fileTitle(fileName));
}

}  // namespace corvalo
