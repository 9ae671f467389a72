#pragma once
// What the control panel shows of a session's data, in one place: the panel refreshes
// these controls from the session's state after every command that may change it.
#include <cstdint>

#include "core/session/session.h"

namespace corvalo {

class Window;

// The topology (hidden-layer count, input, hidden and output sizes with the rows in
// use), the data files' titles and pattern counts, and the buttons that use them
// (Train, Stop, Test, Save Weights, with the toolbar's). While `running`, only Stop of
// them is enabled, and so are none of the commands that replace what a run uses (the
// data buttons, the hidden-layer fields); Apply to File also needs networkHasWeights.
void showSessionData(Window& w, const Session& session, bool running = false);

// A network whose weights were loaded or trained, which Apply to File can run (one of
// random weights only, as Test builds it, is no such network).
bool networkHasWeights(const Session& session);

// The hidden-layer count the panel's field shows, as GetDlgItemInt reads it (0 when it
// holds no number); -1 for a number outside the legal range.
int32_t hiddenLayersField(const Window& w);

}  // namespace corvalo
