// File > New Network from CSV...: a CSV file is chosen, its columns are marked in the
// dialog, and the network file the dialog wrote is opened as Open Network would.
#include <string>

#include "core/formats/csv/csv_network.h"
#include "ui/dialogs/csv_network_dialog.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"

namespace corvalo {

namespace {

constexpr FileDialogSpec::Filter kCsvFilters[] = {{"CSV Files (*.csv)", "*.csv"}, {"All Files (*.*)", "*.*"}};
// Rows enough to judge the columns by, few enough to read at once.
constexpr size_t kPreviewRows = 20;

}  // namespace

void newNetworkFromCsv(Window& w) {
  // Asked before anything is written, so that Cancel leaves no new files behind.
  if (!askBothSaves(w)) return;
  FileDialogSpec spec;
  spec.filters = kCsvFilters;
  spec.defaultExtension = "csv";
  std::string csvFile;
  if (!showOpenDialog(&w, spec, csvFile, FileKind::TrainingData)) return;
  const CsvPreview preview = previewCsv(csvFile, kPreviewRows);
  if (preview.status == CsvPreview::Status::NotOpened) {
    fileMessage(&w, "Could not read file %s!", csvFile);
    return;
  }
  if (preview.status == CsvPreview::Status::Fault) {
    platform().messageBox(&w, "Invalid CSV file " + messageFileName(csvFile) + "!\n" + preview.fault, "Error",
                          MessageIcon::Error, MessageButtons::Ok);
    return;
  }
  std::string networkFile;
  if (runCsvNetworkDialog(&w, csvFile, preview, networkFile)) openAfterPrompts(w, networkFile);
}

}  // namespace corvalo
