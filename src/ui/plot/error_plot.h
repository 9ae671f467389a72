#pragma once
// The error plot: the training error, and under cross-validation the testing error, of
// a run against the epoch. A full paint draws the frame; the history-changed
// notification (User) adds only the segments of new entries, clipped to the plot region.
// Closing only hides the window.
#include <cstdint>

#include "ui/platform/platform.h"

namespace corvalo {

// Window procedure of the error plot. User: a new history entry exists (rescales when
// the history asks for it); User1: draw the entries not yet drawn. The pointer shows
// the entry under it as a tooltip; dragging a box zooms into it (Fit to Data), a double
// click shows every entry again.
intptr_t errorPlotProc(Window& w, const Message& m);

// The plot's own state that outlives a message (exposed for tests).
struct ErrorPlotState {
  float scaleMaximum = 0.0f;  // error value at the top tick; 0 until the first rescale
  int32_t lastSlot = 0;       // x-axis denominator, 249 after a rescale
  bool hasRegion = false;
  Rect region;  // the plot region: clip of every curve segment
  bool legendPending = true;
  uint32_t nextEntry = 0;  // first history entry not yet drawn
  int32_t lastX = 0;       // shared by both curves
  int32_t lastTrainingY = 0;
  int32_t lastTestingY = 0;
  // Set from the context menu: a log10 error axis of whole decades, and a scale taken
  // from all recorded entries instead of the first.
  bool logScale = false;
  bool fitToData = false;
  int32_t lowDecade = 0;   // the logarithmic axis runs from 10^lowDecade ...
  int32_t highDecade = 0;  // ... to 10^highDecade
  // Fit to Data: both axes run between round values (steps of 1, 2 or 5 times a power of
  // ten) around the recorded entries, or around the box the user dragged (zoomed). The
  // linear error axis runs from errorLow to scaleMaximum.
  double errorLow = 0.0;
  double errorStep = 0.0;
  double epochLow = 0.0;
  double epochHigh = 0.0;
  double epochStep = 0.0;
  bool zoomed = false;
  double zoomEpochs[2] = {0.0, 0.0};  // the dragged box in data values
  double zoomErrors[2] = {0.0, 0.0};
  bool dragging = false;
  Point dragFrom{};
};

// Commands of the plot's context menu.
namespace PlotCommand {
inline constexpr int SaveImage = 9201;
inline constexpr int SaveData = 9202;
inline constexpr int LogScale = 9203;
inline constexpr int FitToData = 9204;
}  // namespace PlotCommand

const ErrorPlotState& errorPlotState();

// Returns the plot's state to that of program start (for tests, which share a process).
void resetErrorPlot();

// The plot as "Save Image..." draws it into a picture of width x height pixels.
void paintErrorPlotPicture(Canvas& c, int32_t width, int32_t height);

// A round axis over [low, high]: ends and step on multiples of 1, 2 or 5 times a power
// of ten, about five steps, the step at least minStep. An empty range is widened.
struct RoundAxis {
  double low = 0.0;
  double high = 1.0;
  double step = 1.0;
};
RoundAxis roundAxis(double low, double high, double minStep = 0.0);

}  // namespace corvalo
