/*
 * Reads CSV training and testing files into a session and keeps currentScaling and testingScaling
 * in step with the pattern sets they belong to. A CSV load parses into a CsvResult first and
 * changes sizes, sets and scalings only after the failure statuses have returned. The training
 * file's scaling becomes currentScaling; a later testing file is read through it when the column
 * counts agree, and testingScaling keeps a copy. The plain readers hand over to the pattern file
 * readers and drop the scalings, while the scale file functions carry currentScaling along with a
 * network file.
 */
#include "core/session/csv_files.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/formats/csv/csv_reader.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/load_progress.h"
#include "core/formats/messages.h"
#include "core/formats/state.h"
#include "core/session/files.h"
#include "core/session/port.h"
#include "core/session/training_load.h"
#include "core/settings/profile.h"

namespace corvalo {

namespace {

void showFault(Session& session, const std::string& fileName, const std::string& fault) {
  tell(session, messages::invalidCsvFile(fileName, fault));
}

// A network file's own training file may not change its input or output layer: the
// weights and the meaning of the outputs are the network's. Empty when they agree.
std::string sizeDisagreement(Session& session, const CsvResult& result) {
  TrainingSettings& settings = session.settings;
  const int32_t nIn = result.patterns.inputLength, nOut = result.patterns.outputLength;
  const int32_t layerIn = settings.layerSizes[0], layerOut = settings.layerSizes[settings.layerCount - 1];
  if (layerIn != nIn) return messages::csvInputLayerDiffers(layerIn, nIn);
  if (layerOut == nOut) return {};
  bool numericTarget = false;
  // A target without labels counts as numeric, and one such target is enough to set the flag that
  // shapes the message.
  for (const TargetScale& t : result.scaling.targets)
    if (t.labels.empty()) numericTarget = true;
  return messages::csvOutputLayerDiffers(layerOut, nOut, numericTarget);
}

// Reads the file with the load's progress shown; Cancel changes nothing, as a refusal.
CsvResult readWithProgress(Session& session, const std::string& fileName, CsvRequest& request) {
  request.threads = session.threads;
  bool& loadWasCancelled = session.loadWasCancelled;
  // Cleared here as well as in loadFile, because loadTrainingFile can be called directly and an
  // earlier cancel would otherwise still show.
  loadWasCancelled = false;
  LoadProgress progress(session.port, fileName);
  // The callback holds a reference to the local progress, so it may run only during the readCsv
  // call below.
  request.progress = [&progress](uint64_t done, uint64_t total, uint64_t rows) {
    return progress.parsing(done, total, rows);
  };
  CsvResult result = readCsv(fileName, request);
  if (result.status == CsvResult::Status::Cancelled) loadWasCancelled = true;
  return result;
}

// Moves the read patterns into `set`, releasing what it held.
void install(PatternSet& set, CsvResult& result) {
  releasePatterns(set);
  set = result.patterns;
  // Emptying the result leaves `set` as the one holder of the vectors, so they are not released
  // twice.
  result.patterns = PatternSet{};
}

}  // namespace

FileStatus readCsvTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                               std::optional<int32_t> panelHidden) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  std::optional<Scaling>& currentScaling = session.currentScaling;
  std::optional<Scaling>& testingScaling = session.testingScaling;
  CsvRequest request = csvTrainingRequest(settings);
  CsvResult result = readWithProgress(session, fileName, request);
  // Both cases return the same silent failure; the caller tells them apart with loadCancelled.
  if (result.status == CsvResult::Status::NotOpened || result.status == CsvResult::Status::Cancelled) return {};
  if (result.status == CsvResult::Status::NoRoom) {
    // A file whose rows do not fit into the memory is refused by its count, as a pattern file.
    tell(session, messages::trainingPatternCount(fileName, result.rows, result.mostRows, true));
    return {};
  }
  // With Panel the network adopts the file's sizes, so only Settings needs the check. A
  // disagreement is turned into a Fault to share the message and the early return below, before
  // anything in the session has changed.
  if (result.status == CsvResult::Status::Ok && from == HiddenLayersFrom::Settings) {
    result.fault = sizeDisagreement(session, result);
    if (!result.fault.empty()) result.status = CsvResult::Status::Fault;
  }
  if (result.status == CsvResult::Status::Fault) {
    showFault(session, fileName, result.fault);
    return {};
  }
  const int32_t nIn = result.patterns.inputLength, nOut = result.patterns.outputLength;
  // Must precede the install: a change of sizes drops the network and the testing state that no
  // longer fit. A panel count of 2 hidden layers gives layerCount 4 and puts nOut into
  // layerSizes[3]; nullopt keeps the layer count of the settings.
  takeTrainingSizes(
      session, nIn, nOut,
      from == HiddenLayersFrom::Panel ? std::optional<int32_t>(hiddenLayersOf(session, panelHidden)) : std::nullopt);
  // Releases the old set, shuffles the new one and leaves result.patterns empty.
  installTrainingSet(session, result.patterns);
  // A CSV testing set read through another scaling would meet the network in other units.
  if (flags.testingLoaded && testingScaling && !(*testingScaling == result.scaling)) clearTestingState(session);
  // Moved only after the comparison above, which still needs result.scaling intact.
  currentScaling = std::move(result.scaling);
  return {true, std::nullopt};
}

FileStatus readCsvTestingFile(Session& session, const std::string& fileName) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  PatternSet& testingSet = session.testingSet;
  std::optional<Scaling>& currentScaling = session.currentScaling;
  std::optional<Scaling>& testingScaling = session.testingScaling;
  CsvRequest request;
  request.training = false;
  request.targetColumns = settings.targetColumns;
  request.ignoredColumns = settings.ignoredColumns;
  request.scaleWith = settings.csvScaling;
  request.inputs = settings.inputCount();
  request.outputs = settings.outputCount();
  const Scaling* scaling = nullptr;
  // The current scaling is used only if it has one entry per input and output of the settings.
  // With 4 scaled inputs against an inputCount of 5, the pointer stays null and the file is read
  // without it.
  if (currentScaling && currentScaling->inputs.size() == static_cast<size_t>(request.inputs) &&
      currentScaling->outputCount() == static_cast<size_t>(request.outputs))
    scaling = &*currentScaling;
  request.scaling = scaling;
  CsvResult result = readWithProgress(session, fileName, request);
  if (result.status == CsvResult::Status::NotOpened || result.status == CsvResult::Status::Cancelled) return {};
  if (result.status == CsvResult::Status::NoRoom) {
    tell(session, messages::csvTestingPatternCount(fileName, result.rows, result.mostRows));
    return {};
  }
  if (result.status == CsvResult::Status::Fault) {
    showFault(session, fileName, result.fault);
    return {};
  }
  install(testingSet, result);
  // A copy, because a later training load replaces currentScaling while computeTestingOutputs must
  // still undo the scaling this set was read through.
  testingScaling = scaling ? std::optional<Scaling>(*scaling) : std::nullopt;
  flags.testingLoaded = true;
  return {true, std::nullopt};
}

FileStatus readPlainTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                                 std::optional<int32_t> panelHidden) {
  PanelFlags& flags = session.flags;
  std::optional<Scaling>& currentScaling = session.currentScaling;
  std::optional<Scaling>& testingScaling = session.testingScaling;
  const FileStatus read = readTrainingFile(session, fileName, from, panelHidden);
  // A failed or cancelled read leaves both scalings as they were.
  if (!read) return read;
  currentScaling.reset();
  // Testing vectors read through a scaling do not match unscaled training patterns. The test needs
  // testingScaling, so its reset comes afterwards.
  if (flags.testingLoaded && testingScaling) clearTestingState(session);
  testingScaling.reset();
  return read;
}

FileStatus readPlainTestingFile(Session& session, const std::string& fileName) {
  std::optional<Scaling>& testingScaling = session.testingScaling;
  testingScaling.reset();  // the reader releases the testing set first
  return readTestingFile(session, fileName);
}

void readScaleBeside(Session& session, const std::string& networkFile) {
  std::optional<Scaling>& currentScaling = session.currentScaling;
  // Reset before looking for the file, so that a network without a scale file does not inherit the
  // scaling of the previous one.
  currentScaling.reset();
  const std::string name = scaleFileNameFor(networkFile);
  std::error_code ec;
  // With the error code, exists does not throw; a lookup that fails counts as no scale file.
  if (!std::filesystem::exists(name, ec)) return;
  std::string error;
  std::optional<FileError> notOpened;
  currentScaling = readScaleFile(name, error, &notOpened);
  if (currentScaling) return;
  Problem problem = messages::invalidScaleFile(name, error);
  // Hands on the reason for a failed open, which a port may add to the message.
  problem.fileError = notOpened;
  tell(session, problem);
}

bool writeScaleBeside(Session& session, const std::string& networkFile) {
  std::optional<Scaling>& currentScaling = session.currentScaling;
  const std::string name = scaleFileNameFor(networkFile);
  // A leftover scale file would be picked up by readScaleBeside as belonging to this network at
  // its next load.
  if (!currentScaling) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
    return true;
  }
  const FileStatus written = writeScaleFile(*currentScaling, name);
  if (written) return true;
  tell(session, messages::couldNotWrite(name, written.error));
  return false;
}

void forgetScaling(Session& session) {
  std::optional<Scaling>& currentScaling = session.currentScaling;
  std::optional<Scaling>& testingScaling = session.testingScaling;
  currentScaling.reset();
  testingScaling.reset();
}

}  // namespace corvalo
