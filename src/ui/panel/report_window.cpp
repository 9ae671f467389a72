#include "ui/panel/report_window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/run/run_driver.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "ui/panel/panel_internal.h"
#include "core/report/report.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

constexpr ControlTemplate kReportControls[] = {
    {ReportId::Text, ControlKind::TextView, "", 4, 4, 312, 174},
    {ReportId::Copy, ControlKind::PushButton, "Copy", 4, 182, 50, 14},
};
constexpr DialogTemplate kReportTemplate{"REPORT", "Report", 40, 40, 320, 200, "MS Sans Serif", 8,
                                         kReportControls, {}, {}};

std::unique_ptr<Window> window;

intptr_t reportProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Close:
      w.hide();
      return 1;
    case MessageType::Command:
      if (m.id == ReportId::Copy && m.code == kButtonClicked) {
        platform().setClipboardText(w.text(ReportId::Text));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void fill() {
  std::string text;
  readNetworkBetweenEpochs([&text] { text = currentReportText(); });
  window->setText(ReportId::Text, text);
}

}  // namespace

std::string currentReportText() {
  if (trainingSet.count == 0) return "No training set is loaded: there is nothing to report on.\n";
  if (!network) return "There is no network yet: train one, or load its weights.\n";
  NeuralNet& net = *network;
  const ProfileInt* sizes = net.getLayerSizes();
  if (sizes[0] != trainingSet.inputLength || sizes[net.getLayerCount() - 1] != trainingSet.outputLength)
    return "The network does not fit the training set.\n";
  const uint32_t n = trainingSet.count;
  const uint32_t trained = settings.plotMem != 0 ? trainingPartOf(n) : n;
  std::vector<SetReport> reports;
  reports.push_back(reportOn(net, "training", trainingSet.inputs, trainingSet.outputs, trained, settings.errorMargin));
  if (trained < n)
    reports.push_back(reportOn(net, "held-out", trainingSet.inputs + trained, trainingSet.outputs + trained,
                               n - trained, settings.errorMargin));
  const std::optional<uint32_t> seed = net.weightSeed();
  return formatReport(reports) + (seed ? "\nweights drawn from seed " + std::to_string(*seed) + "\n"
                                       : "\nweights read from a file or perturbed: drawn from no one seed\n");
}

void showReportWindow(Window& owner) {
  if (!window) window = platform().createDialogWindow(kReportTemplate, reportProc, &owner);
  fill();
  window->show();
}

void refreshReportWindow() {
  if (window && window->isVisible()) fill();
}

void closeReportWindow() {
  if (window) window->destroy();
  window.reset();
}

Window* reportWindow() { return window.get(); }

}  // namespace corvalo
