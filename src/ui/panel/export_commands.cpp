// Export ONNX and Export C Source: the network as it is now, out to a file.
#include <string>

#include "core/export/export_model.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/state.h"
#include "core/session/commands.h"
#include "ui/desktop/session_view.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/resources/ids.h"

namespace corvalo {

namespace {

using Filter = FileDialogSpec::Filter;
constexpr Filter kOnnxFilters[] = {{"ONNX Files (*.onnx)", "*.onnx"}, {"All Files (*.*)", "*.*"}};
constexpr Filter kCFilters[] = {{"C Source Files (*.c)", "*.c"}, {"All Files (*.*)", "*.*"}};

// The names last chosen, offered again by the next dialog (not stored in the network file).
std::string onnxFileName;
std::string cFileName;

void exportNetwork(Window& w, bool onnx) {
  if (!network) return;
  FileDialogSpec spec;
  spec.filters = onnx ? std::span<const Filter>(kOnnxFilters) : std::span<const Filter>(kCFilters);
  spec.defaultExtension = onnx ? "onnx" : "c";
  // A reference, so the dialog's choice is kept for the next export; a cancelled dialog leaves the
  // old name.
  std::string& name = onnx ? onnxFileName : cFileName;
  if (!showSaveDialog(&w, spec, name)) return;

  ExportModel model;
  bool taken = false;
  readNetworkBetweenEpochs([&] {
    // Tested again because the dialog ran since the first test. If the network is gone, taken
    // stays false and no file is written.
    if (!network) return;
    model = exportModelOf(*network);
    taken = true;
  });
  if (!taken) return;
  if (!networkFileName.empty()) model.source = fileTitle(networkFileName);
  addScaling(model, currentScaling);

  const ExportResult result = onnx ? writeOnnx(model, name) : writeCSource(model, name);
  if (result.ok) {
    noteFileWritten(name);
    return;
  }
  std::string format = "Could not write file %s!";
  if (!result.error.empty()) {
    format += '\n';
    format += escapePercent(result.error);
  }
  fileMessage(&w, format.c_str(), name);
}

}  // namespace

// Doubles each percent sign, "50%" becoming "50%%", because the text goes into a format that
// fileMessage fills with the file name.
std::string escapePercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// True means that the id was an export command, even when the dialog was cancelled or the write
// failed.
bool runExportCommand(Window& w, int id) {
  if (id != Id::ExportOnnx && id != Id::ExportCSource) return false;
  exportNetwork(w, id == Id::ExportOnnx);
  return true;
}

void syncExportMenu(Window& w) {
  const bool on = network != nullptr;
  w.enableMenuItem(Id::ExportOnnx, on);
  w.enableMenuItem(Id::ExportCSource, on);
  // The same two conditions that applyToFile tests on entry. The exports stay enabled during a
  // run, as they take the network between epochs.
  w.enableMenuItem(Id::ApplyToFile, networkHasWeights(desktop) && !runActive());
}

}  // namespace corvalo
