#pragma once
// View > Report: the report on the current network's training patterns (and the
// held-out ones under cross-validation) as plain text, with Copy, Save... (the text, a
// CSV of its figures or JSON, by the file's extension) and Close. The window
// is made at its first showing, refreshed at the end of every run while it is shown,
// and only hidden by its close box. UI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/report/report.h"

#include "ui/platform/platform.h"

namespace corvalo {

namespace ReportId {
inline constexpr int Text = 10;
inline constexpr int Copy = 11;
inline constexpr int Save = 12;
inline constexpr int Close = 13;
}  // namespace ReportId

// Shows the window with a fresh report (between two epochs during a run); made at its
// first showing beside `owner`, not over it.
void showReportWindow(Window& owner);
// Where a window of frame `report` first opens beside the frame `main` within the work
// area: to its right, else its left, else below it, else at the area's right edge.
Point placeReportBeside(const Rect& main, const Rect& report, const Rect& area);
// A fresh report in the window when it is shown; nothing otherwise.
void refreshReportWindow();
// Destroys the window (the end of the program).
void closeReportWindow();
// The window, or null before its first showing (tests).
Window* reportWindow();

// The report on the current network and training set: its sets and the seed of its
// weights, or (`missing` not empty) the text that says what is missing.
struct CurrentReport {
  std::string missing;
  std::vector<SetReport> sets;
  std::optional<uint32_t> seed;
};
CurrentReport currentReport();
// The window's text of a report.
std::string reportText(const CurrentReport& report);
// The report text for the current network and training set, or what is missing.
std::string currentReportText();

}  // namespace corvalo
