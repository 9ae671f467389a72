#pragma once
// The status line under the main window's panel: during a run the epoch out of the
// epoch limit as a progress bar, the epochs per second and the time left at that rate;
// after a run why it ended and how long it took; after Test what was written. UI thread.
#include <cstdint>
#include <string>

#include "ui/platform/platform.h"

namespace corvalo {

// A run starts now (its clock starts).
void statusRunStarted(Window& w);
// After epoch `epoch` of a run with the epoch limit `limit`.
void statusEpoch(Window& w, uint32_t epoch, uint32_t limit);
// The run has ended (trainingRun holds why).
void statusRunEnded(Window& w);
// Test wrote `patterns` outputs to fileName.
void statusTestWritten(Window& w, uint32_t patterns, const std::string& fileName);

// The texts, apart from the window: "Epoch 120 of 300, 850 epochs/s, 0.2 s left".
std::string progressText(uint32_t epoch, uint32_t limit, double seconds);
// "Epoch limit reached after 300 epochs in 2.41 s", with "; kept epoch K" after a
// keep-best run and a warning when the outputs collapsed.
std::string endText(uint32_t epochs, double seconds);

}  // namespace corvalo
