/*
 * Builds a report from the global network and training set, shows it as text and lets the user
 * copy or save it. fill() takes a snapshot into `shown`, and the text view, the state of the Save
 * button and the saved files all derive from it, so a file matches the text on screen even if
 * training has gone on since. fill() uses `window` unchecked, so its callers first create it or
 * test for it. currentReport() reads the network directly: during a run it has to be called
 * between epochs, as fill() does.
 */
#include "ui/panel/report_window.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/run/run_driver.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/formats/text_writer.h"
#include "core/report/report.h"
#include "core/report/report_json.h"
#include "core/session/commands.h"
#include "core/settings/ascii.h"
#include "core/settings/settings.h"
#include "ui/panel/panel_internal.h"
#include "ui/view/image_export.h"

namespace corvalo {

namespace {

constexpr ControlTemplate kReportControls[] = {
    {ReportId::Text, ControlKind::TextView, "", 4, 4, 312, 174},
    {ReportId::Copy, ControlKind::PushButton, "Copy", 4, 182, 50, 14},
    {ReportId::Save, ControlKind::PushButton, "&Save...", 58, 182, 50, 14},
    {ReportId::Close, ControlKind::PushButton, "Close", 266, 182, 50, 14},
};
constexpr DialogTemplate kReportTemplate{"REPORT", "Report",        40, 40, 320, 200, "MS Sans Serif",
                                         8,        kReportControls, {}, {}};

std::unique_ptr<Window> window;
CurrentReport shown;  // what the window shows: Copy and Save give this

constexpr FileDialogSpec::Filter kReportFilters[] = {
    {"Text Files (*.txt)", "*.txt"},
    {"CSV Files (*.csv)", "*.csv"},
    {"JSON Files (*.json)", "*.json"},
};

// Only the name is folded to lower case, so `suffix` must be given in lower case: "A.CSV" ends
// with ".csv", but nothing ends with ".CSV".
bool endsWith(const std::string& name, std::string_view suffix) {
  // Without this test the unsigned subtraction below would wrap for a name shorter than the
  // suffix.
  if (name.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (lowerAscii(name[name.size() - suffix.size() + i]) != suffix[i]) return false;
  return true;
}

// The report in the form the file's extension asks for: CSV, JSON, else the text.
std::string reportFileText(const std::string& fileName) {
  if (endsWith(fileName, ".csv")) return formatReportCsv(shown.sets);
  if (endsWith(fileName, ".json")) return reportJson(shown.sets, shown.seed).dump(2) + "\n";
  return reportText(shown);
}

void saveReport(Window& w) {
  const std::optional<std::string> name = askFileToWrite(w, kReportFilters, "txt", "Save Report", "report.txt");
  if (!name) return;
  auto writer = std::make_unique<AtomicFileWriter>();
  // A failed open and a failed commit both fall through to the message; the file is noted as
  // written only after a successful commit.
  if (writer->open(*name)) {
    writer->write(reportFileText(*name));
    if (writer->commit()) {
      noteFileWritten(*name);
      return;
    }
  }
  sayNotWritten(w, *name);
}

intptr_t reportProc(Window& w, const Message& m) {
  switch (m.type) {
    // Hiding keeps `window` valid, so the next showing reuses it and does not place it again.
    case MessageType::Close: w.hide(); return 1;
    case MessageType::Command:
      if (m.code != kButtonClicked) return 0;
      switch (m.id) {
        case ReportId::Copy: platform().setClipboardText(w.text(ReportId::Text)); return 1;
        case ReportId::Save: saveReport(w); return 1;
        case ReportId::Close: w.hide(); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

void fill() {
  // Returns only once the snapshot is taken, so the lines below see the new `shown`.
  readNetworkBetweenEpochs([] { shown = currentReport(); });
  window->setText(ReportId::Text, reportText(shown));
  // A missing set or network has no figures to save.
  window->enable(ReportId::Save, shown.missing.empty());
}

}  // namespace

CurrentReport currentReport() {
  CurrentReport r;
  if (trainingSet.count == 0) {
    r.missing = "No training set is loaded: there is nothing to report on.\n";
    return r;
  }
  if (!network) {
    r.missing = "There is no network yet: train one, or load its weights.\n";
    return r;
  }
  NeuralNet& net = *network;
  const ProfileInt* sizes = net.getLayerSizes();
  // Only the outer layers have to fit: a 4-3-2 network needs patterns of 4 inputs and 2 outputs,
  // whatever its hidden layer.
  if (sizes[0] != trainingSet.inputLength || sizes[net.getLayerCount() - 1] != trainingSet.outputLength) {
    r.missing = "The network does not fit the training set.\n";
    return r;
  }
  const uint32_t n = trainingSet.count;
  const uint32_t trained = settings.plotMem != 0 ? trainingPartOf(n) : n;
  const std::vector<ClassOutputs> names = outputClasses(desktop);
  r.sets.push_back(
      reportOn(net, "training", trainingSet.inputs, trainingSet.outputs, trained, settings.errorMargin, names));
  // The held-out patterns are the tail of the same arrays: with 150 patterns of which 100 train,
  // this set starts at index 100 and has 50. When all of them train, there is no second set.
  if (trained < n)
    r.sets.push_back(reportOn(net, "held-out", trainingSet.inputs + trained, trainingSet.outputs + trained, n - trained,
                              settings.errorMargin, names));
  r.seed = net.weightSeed();
  return r;
}

std::string reportText(const CurrentReport& r) {
  if (!r.missing.empty()) return r.missing;
  // The test is for the presence of a seed, not its value, so a seed of 0 is still printed.
  return formatReport(r.sets) + (r.seed ? "\nweights drawn from seed " + std::to_string(*r.seed) + "\n"
                                        : "\nweights read from a file or perturbed: drawn from no one seed\n");
}

std::string currentReportText() { return reportText(currentReport()); }

Point placeReportBeside(const Rect& main, const Rect& report, const Rect& area) {
  const int32_t w = report.width(), h = report.height();
  // Moves the report up when it would pass the bottom: with main.top 700, h 400 and area.bottom
  // 1000 it gives 600. The outer max wins for a report taller than the area, which keeps its top
  // edge in view.
  const int32_t top = std::max(area.top, std::min(main.top, area.bottom - h));
  if (main.right + w <= area.right) return {main.right, top};
  if (main.left - w >= area.left) return {main.left - w, top};
  const int32_t left = std::max(area.left, std::min(main.left, area.right - w));
  if (main.bottom + h <= area.bottom) return {left, main.bottom};
  return {std::max(area.left, area.right - w), top};
}

void showReportWindow(Window& owner) {
  if (!window) {
    window = platform().createDialogWindow(kReportTemplate, reportProc, &owner);
    // It first opens beside the main window, never over it.
    window->moveTo(placeReportBeside(owner.frame(), window->frame(), platform().workArea()));
  }
  fill();
  window->show();
}

void refreshReportWindow() {
  // A hidden window can stay stale, since showReportWindow fills it again before showing it.
  if (window && window->isVisible()) fill();
}

void closeReportWindow() {
  if (window) window->destroy();
  window.reset();
}

Window* reportWindow() { return window.get(); }

}  // namespace corvalo
