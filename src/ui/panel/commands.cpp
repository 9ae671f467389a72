// The data and run commands of the main window and the file dialogs they share with
// the network-file commands.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "core/formats/csv/csv_reader.h"
#include "core/formats/file_error.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/commands.h"
#include "core/session/files.h"
#include "ui/desktop/session_view.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/status_line.h"
#include "ui/resources/ids.h"

namespace corvalo {

namespace {

using Filter = FileDialogSpec::Filter;
constexpr Filter kNetworkFilters[] = {{"Corvalo Files (*.net)", "*.net"}, {"All Files (*.*)", "*.*"}};
constexpr Filter kTrainingFilters[] = {
    {"Training Files (*.trn)", "*.trn"}, {"CSV Files (*.csv)", "*.csv"}, {"All Files (*.*)", "*.*"}};
constexpr Filter kWeightsFilters[] = {{"Weights Files (*.wts)", "*.wts"}, {"All Files (*.*)", "*.*"}};
constexpr Filter kOutputFilters[] = {{"Output Files (*.out)", "*.out"}, {"All Files (*.*)", "*.*"}};
constexpr Filter kTestingFilters[] = {
    {"TestFiles (*.tst)", "*.tst"}, {"CSV Files (*.csv)", "*.csv"}, {"All Files (*.*)", "*.*"}};

// Where a kind's file name is held.
std::string& fileNameOf(FileKind kind) {
  switch (kind) {
    case FileKind::Network: return networkFileName;
    case FileKind::TrainingData: return settings.trainingFile;
    case FileKind::Weights: return settings.weightsFile;
    case FileKind::Output: return settings.outputFile;
    case FileKind::TestingData: break;
  }
  return settings.testFile;
}

// The display that shows a kind's file title, or kNoId.
int displayOf(FileKind kind) {
  switch (kind) {
    case FileKind::TrainingData: return Id::TrainingFileDisplay;
    case FileKind::Weights: return Id::WeightsFileDisplay;
    case FileKind::TestingData: return Id::TestingFileDisplay;
    default: return kNoId;
  }
}

// A dialog's title by the extension of its kind, when it has none of its own.
const char* dialogTitle(const FileDialogSpec& spec, bool opening) {
  struct Purpose {
    const char* extension;
    const char* open;
    const char* save;
  };
  static constexpr Purpose kPurposes[] = {
      {"net", "Open Network", "Save Network As"},
      {"trn", "Open Training Data", nullptr},
      {"wts", nullptr, "Save Weights"},  // its open dialog has a title of its own
      {"out", nullptr, "Save Output"},
      {"tst", "Open Testing Data", nullptr},
  };
  if (spec.title != nullptr || spec.defaultExtension == nullptr) return spec.title;
  for (const Purpose& p : kPurposes)
    if (std::string_view(spec.defaultExtension) == p.extension) return opening ? p.open : p.save;
  return nullptr;
}

// The network's name with the kind's extension ("xor.net" -> "xor.wts") for a kind
// that holds no name yet; empty without a network file.
std::string suggestedName(const FileDialogSpec& spec) {
  if (networkFileName.empty() || spec.defaultExtension == nullptr) return {};
  const std::string stem = std::filesystem::path(networkFileName).stem().string();
  return stem.empty() ? stem : stem + '.' + spec.defaultExtension;
}

void setDisplay(Window& w, FileKind kind, const std::string& text) {
  const int id = displayOf(kind);
  if (id != kNoId) w.setText(id, text);
}

void test(Window& w) {
  if (!readyToTest(desktop)) return;
  // A CSV testing file gets its own columns back with the answers in the data's units.
  if (isCsvFileName(settings.testFile)) {
    testCsvFile(w);
    return;
  }
  if (chooseAndSave(w, FileKind::Output) == 1) statusTestWritten(w, testingSet.count, settings.outputFile);
}

}  // namespace

// A name held for the kind is the initial name, else the caller's suggestion stays.
bool runFileDialog(Window* owner, FileDialogSpec& spec, std::string& fileName, bool opening) {
  if (!fileName.empty()) spec.initialName = opening ? fileName : fileTitle(fileName);
  spec.folder = dialogFolder(spec, fileName, opening);
  spec.title = dialogTitle(spec, opening);
  std::optional<std::string> chosen =
      opening ? platform().openFileDialog(owner, spec) : platform().saveFileDialog(owner, spec);
  if (!chosen) return false;
  fileName = *chosen;
  rememberFolder(spec, fileName);
  return true;
}

FileDialogSpec setFileFilter(FileKind kind) {
  FileDialogSpec spec;
  switch (kind) {
    case FileKind::Network:
      spec.filters = kNetworkFilters;
      spec.defaultExtension = "net";
      break;
    case FileKind::TrainingData:
      spec.filters = kTrainingFilters;
      spec.defaultExtension = "trn";
      break;
    case FileKind::Weights:
      spec.filters = kWeightsFilters;
      spec.defaultExtension = "wts";
      break;
    case FileKind::Output:
      spec.filters = kOutputFilters;
      spec.defaultExtension = "out";
      break;
    case FileKind::TestingData:
      spec.filters = kTestingFilters;
      spec.defaultExtension = "tst";
      break;
  }
  return spec;
}

bool showOpenDialog(Window* owner, FileDialogSpec& spec, std::string& fileName, FileKind kind) {
  spec.title = nullptr;
  spec.fileMustExist = spec.pathMustExist = spec.createPrompt = spec.overwritePrompt = false;
  switch (kind) {
    case FileKind::Weights: spec.title = "Select Weights File"; [[fallthrough]];
    case FileKind::Network:
      spec.pathMustExist = true;
      spec.createPrompt = true;
      break;
    case FileKind::TrainingData:
    case FileKind::TestingData: spec.fileMustExist = true; break;
    case FileKind::Output: break;
  }
  return runFileDialog(owner, spec, fileName, true);
}

bool showSaveDialog(Window* owner, FileDialogSpec& spec, std::string& fileName) {
  spec.title = nullptr;
  spec.fileMustExist = spec.pathMustExist = spec.createPrompt = false;
  spec.overwritePrompt = true;
  return runFileDialog(owner, spec, fileName, false);
}

bool chooseAndLoad(Window& owner, FileKind kind) {
  const bool weightsWereDirty = flags.weightsDirty;
  if (kind == FileKind::Weights) {
    if (flags.weightsDirty && askSaveWeights(owner, settings.weightsFile) == Answer::Cancel) return false;
    flags.weightsDirty = false;
  }
  std::string& name = fileNameOf(kind);
  const std::string previous = name;
  FileDialogSpec spec = setFileFilter(kind);
  spec.initialName = suggestedName(spec);
  if (!showOpenDialog(&owner, spec, name, kind)) return false;
  bool loaded = false;
  {
    const WaitCursor cursor;
    loaded = static_cast<bool>(kind == FileKind::TrainingData
                                   ? loadTrainingFile(desktop, name, HiddenLayersFrom::Panel, hiddenLayersField(owner))
                                   : loadFile(desktop, kind, name));
  }
  if (!loaded) {
    if (loadCancelled(desktop)) {
      name = previous;  // the load changed nothing
    } else {
      fileMessage(&owner, "Could not read file %s!", name);
      if (kind == FileKind::Weights) {
        // A weights file that was not loaded changed nothing: the network and its
        // weights are still those of the previous file, saved or not.
        name = previous;
        flags.weightsDirty = weightsWereDirty;
      } else if (isCsvFileName(name)) {
        name = previous;  // a CSV file that was not loaded changed nothing
      } else {
        name.clear();
      }
    }
  }
  showSessionData(owner, desktop);
  return loaded;
}

int chooseAndSave(Window& owner, FileKind kind) {
  std::string& name = fileNameOf(kind);
  FileDialogSpec spec = setFileFilter(kind);
  spec.initialName = suggestedName(spec);
  {
    const RunTimerPause pause(kind == FileKind::Weights);
    if (!showSaveDialog(&owner, spec, name)) return 0;
  }
  // The save prompts run while a run may still be training the network.
  bool saved = false;
  readNetworkBetweenEpochs([&] {
    if (kind == FileKind::Network) readAllFields();  // the file holds what the fields show
    const WaitCursor cursor(kind != FileKind::Network);
    saved = static_cast<bool>(saveFile(desktop, kind, name));
  });
  if (!saved) {
    fileMessage(&owner, "Could not write file %s!", name);
    name.clear();
    return 0;
  }
  noteFileWritten(name);
  setDisplay(owner, kind, fileTitle(name));
  return 1;
}

void emptyTrainingInfo(Window& w) {
  for (int id : {Id::EpochDisplay, Id::RmsErrorDisplay, Id::MaxErrorDisplay, Id::CorrectDisplay, Id::PercentDisplay,
                 Id::StatusText})
    w.setText(id, "");
  w.setText(Id::StatusProgress, "0");
}

bool runDataCommand(Window& w, int id) {
  // The data commands replace what a run uses; their buttons are disabled during a run.
  const bool replacesRunData = id == Id::TrainingData || id == Id::LoadWeights || id == Id::TestingData ||
                               id == Id::SaveWeights || id == Id::Test;
  if (replacesRunData && runActive()) return true;
  switch (id) {
    case Id::TrainingData:
      chooseAndLoad(w, FileKind::TrainingData);
      flags.networkDirty = true;
      showNetworkChange();  // data of another shape discards the network
      return true;
    case Id::LoadWeights:
      chooseAndLoad(w, FileKind::Weights);
      flags.networkDirty = true;
      showNetworkChange();
      return true;
    case Id::TestingData:
      chooseAndLoad(w, FileKind::TestingData);
      flags.networkDirty = true;
      return true;
    case Id::SaveWeights: chooseAndSave(w, FileKind::Weights); return true;
    case Id::Randomize:
      if (network) {
        changeNetwork([](NeuralNet& net) { net.randomizeWeights(desktop.random); });
        flags.weightsDirty = true;
        showNetworkChange();
      }
      return true;
    case Id::Perturb:
      if (network) {
        const int32_t percent = settings.perturbation;
        changeNetwork([percent](NeuralNet& net) { net.perturbWeights(percent, desktop.random); });
        flags.weightsDirty = true;
        showNetworkChange();
      }
      return true;
    case Id::Train: train(w); return true;
    case Id::Stop: stopRun(); return true;
    case Id::Test: test(w); return true;
    default: return false;
  }
}

}  // namespace corvalo
