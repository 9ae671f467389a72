// Training > Apply to File and Test on a CSV testing file: the network's answers to a
// file of inputs, written as corvalo-predict writes them, with the progress dialog and
// Cancel of long loads.
#include <filesystem>
#include <optional>
#include <string>

#include "core/formats/csv/csv_reader.h"
#include "core/session/files.h"
#include "core/formats/messages.h"
#include "core/session/commands.h"
#include "ui/desktop/dialog_port.h"
#include "ui/desktop/session_view.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/status_line.h"

namespace corvalo {

namespace {

using Filter = FileDialogSpec::Filter;
constexpr Filter kInputFilters[] = {{"Data Files (*.tst *.trn *.csv)", "*.tst;*.trn;*.csv"},
                                    {"TestFiles (*.tst)", "*.tst"},
                                    {"Training Files (*.trn)", "*.trn"},
                                    {"CSV Files (*.csv)", "*.csv"},
                                    {"All Files (*.*)", "*.*"}};
constexpr Filter kCsvFilters[] = {{"CSV Files (*.csv)", "*.csv"}, {"All Files (*.*)", "*.*"}};
constexpr Filter kOutputFilters[] = {{"Output Files (*.out)", "*.out"}, {"All Files (*.*)", "*.*"}};

// The files last chosen for Apply to File, offered again by its next dialogs (not stored
// in the network file).
std::string appliedInput;
std::string appliedOutput;

// The save dialog for the answers to `input`: CSV for a CSV file, else the output file.
FileDialogSpec answersDialog(const std::string& input) {
  FileDialogSpec spec;
  const bool csv = isCsvFileName(input);
  spec.filters = csv ? std::span<const Filter>(kCsvFilters) : std::span<const Filter>(kOutputFilters);
  spec.defaultExtension = csv ? "csv" : "out";
  spec.title = "Save Output";
  spec.overwritePrompt = true;
  return spec;
}

// What the answers to `input` are first offered as: "in-predicted.csv" beside a CSV
// input's name (never the input's own), "in.out" for a testing or training file.
std::string answersName(const std::string& input) {
  const std::string stem = std::filesystem::path(input).stem().string();
  return isCsvFileName(input) ? stem + "-predicted.csv" : stem + ".out";
}

// `held` when it is a name of the kind the answers to `input` take, else answersName.
std::string offeredName(const std::string& held, const std::string& input) {
  return !held.empty() && isCsvFileName(held) == isCsvFileName(input) ? held : answersName(input);
}

}  // namespace

std::optional<uint64_t> writeAnswers(Window& w, const std::string& input, const std::string& output) {
  apply::FileResult result;
  {
    const WaitCursor cursor;
    result = applyNetwork(desktop, input, output);
  }
  if (result.written) {
    noteFileWritten(output);
    return result.outcome.rows;
  }
  const apply::Outcome& outcome = result.outcome;
  if (outcome.stopped) return std::nullopt;  // cancelled: nothing to say
  if (!outcome.readError.empty()) {
    fileMessage(&w, ("Could not read file %s!\n" + escapePercent(outcome.readError)).c_str(), input);
  } else if (!outcome.fault.empty()) {
    const std::string detail =
        outcome.line == 0 ? outcome.reason : "Line " + std::to_string(outcome.line) + ": " + outcome.reason;
    const bool training = std::filesystem::path(input).extension() == ".trn";
    desktopPort().tellProblem(isCsvFileName(input)
                                  ? messages::invalidCsvFile(input, detail)
                                  : messages::invalidDataFile(input, training ? "Training" : "Testing", outcome.line,
                                                              detail));
  } else {
    std::string format = "Could not write file %s!";
    // Appended: GCC 12 at -O3 warns falsely on a literal plus a string.
    if (!result.writeError.empty()) format.append("\n").append(escapePercent(result.writeError));
    fileMessage(&w, format.c_str(), output);
  }
  return std::nullopt;
}

void applyToFile(Window& w) {
  if (!networkHasWeights(desktop) || runActive()) return;
  FileDialogSpec in;
  in.filters = kInputFilters;
  in.title = "Apply to File";
  in.fileMustExist = true;
  std::string input = appliedInput;
  if (!runFileDialog(&w, in, input, true)) return;
  FileDialogSpec out = answersDialog(input);
  std::string output = offeredName(appliedOutput, input);
  if (!runFileDialog(&w, out, output, false)) return;
  appliedInput = input;
  appliedOutput = output;
  if (const auto rows = writeAnswers(w, input, output)) statusTestWritten(w, static_cast<uint32_t>(*rows), output);
}

void testCsvFile(Window& w) {
  std::string& name = settings.outputFile;
  FileDialogSpec spec = answersDialog(settings.testFile);
  std::string chosen = offeredName(name, settings.testFile);
  if (!runFileDialog(&w, spec, chosen, false)) return;
  name = chosen;
  // Test keeps the outputs with the testing set, whatever the file it writes.
  computeTestingOutputs(desktop);
  if (const auto rows = writeAnswers(w, settings.testFile, name))
    statusTestWritten(w, static_cast<uint32_t>(*rows), name);
  else
    name.clear();
}

}  // namespace corvalo
