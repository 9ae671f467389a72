#pragma once
// View > Report: the report on the current network's training patterns (and the
// held-out ones under cross-validation) as plain text, with a Copy button. The window
// is made at its first showing, refreshed at the end of every run while it is shown,
// and only hidden by its close box. UI thread.
#include <string>

#include "ui/platform/platform.h"

namespace corvalo {

namespace ReportId {
inline constexpr int Text = 10;
inline constexpr int Copy = 11;
}  // namespace ReportId

// Shows the window over `owner` with a fresh report (between two epochs during a run).
void showReportWindow(Window& owner);
// A fresh report in the window when it is shown; nothing otherwise.
void refreshReportWindow();
// Destroys the window (the end of the program).
void closeReportWindow();
// The window, or null before its first showing (tests).
Window* reportWindow();

// The report text for the current network and training set, or what is missing.
std::string currentReportText();

}  // namespace corvalo
