/*
 * Loads and saves a session's files, choosing the reader or writer by the kind of file and, for
 * data files, by whether the name is a CSV name. readTrainingFile and readTestingFile first parse
 * into a PatternsRead, and its status then decides what happens to the session's set, its loaded
 * flag and loadWasCancelled. False stands for failure and cancellation alike, so a caller asks
 * loadCancelled afterwards to tell them apart.
 */
#include "core/formats/files.h"

#include <cstdio>
#include <vector>

#include "core/formats/csv/csv_files.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/pattern_files.h"
#include "core/formats/training_load.h"
#include "core/session/port.h"
#include "core/settings/settings.h"

namespace corvalo {

bool readTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                      std::optional<int32_t> panelHidden) {
  session.loadWasCancelled = false;
  PatternsRead read = readTrainingPatterns(fileName, session.port);
  // Only HiddenLayersFrom::Panel fixes the number of hidden layers here; otherwise
  // takeTrainingSizes gets nullopt.
  const std::optional<int32_t> hidden =
      from == HiddenLayersFrom::Panel ? std::optional<int32_t>(hiddenLayersOf(session, panelHidden)) : std::nullopt;
  switch (read.status) {
    case PatternsRead::Status::NotOpened:
      // Nothing is said (the caller tells "Could not read file"), and no training data stay.
      releasePatterns(session.trainingSet);
      session.flags.trainingLoaded = false;
      return false;
    case PatternsRead::Status::Cancelled:
      // Everything as it was before the load began.
      session.loadWasCancelled = true;
      return false;
    case PatternsRead::Status::Refused:
      // A file refused for its pattern count has given the topology its sizes first.
      if (read.sizesRead) takeTrainingSizes(session, read.inputs, read.outputs, hidden);
      refuseTraining(session, *read.problem);
      return false;
    case PatternsRead::Status::Ok: break;
  }
  takeTrainingSizes(session, read.inputs, read.outputs, hidden);
  installTrainingSet(session, read.patterns);
  return true;
}

bool readTestingFile(Session& session, const std::string& fileName) {
  session.loadWasCancelled = false;
  // Training data give the session its sizes; testing data are read against the sizes the session
  // already has, so the network has to be set up first.
  PatternsRead read =
      readTestingPatterns(fileName, session.settings.inputCount(), session.settings.outputCount(), session.port);
  switch (read.status) {
    case PatternsRead::Status::NotOpened:
      releasePatterns(session.testingSet);
      session.flags.testingLoaded = false;
      return false;
    // The previous testing set and its flag stay as they were.
    case PatternsRead::Status::Cancelled: session.loadWasCancelled = true; return false;
    case PatternsRead::Status::Refused:
      // A refused file costs the session its previous testing set too, and the flag is cleared to
      // match.
      releasePatterns(session.testingSet);
      tell(session, *read.problem);
      session.flags.testingLoaded = false;
      return false;
    case PatternsRead::Status::Ok: break;
  }
  // The old set goes only after the new one has been read, which is what lets a cancelled load
  // keep it.
  releasePatterns(session.testingSet);
  session.testingSet = read.patterns;
  // The local set is emptied after the handover, so that the session alone holds the patterns.
  read.patterns = PatternSet{};
  session.flags.testingLoaded = true;
  return true;
}

bool loadCancelled(const Session& session) { return session.loadWasCancelled; }

bool loadTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                      std::optional<int32_t> panelHidden) {
  return isCsvFileName(fileName) ? readCsvTrainingFile(session, fileName, from, panelHidden)
                                 : readPlainTrainingFile(session, fileName, from, panelHidden);
}

bool loadFile(Session& session, FileKind kind, const std::string& fileName) {
  // Cleared for each kind, so that an earlier cancelled data load is not taken for the outcome of
  // this one.
  session.loadWasCancelled = false;
  switch (kind) {
    case FileKind::Network:
      if (!readNetworkFile(session, fileName)) return false;
      // The result is true whatever comes of the scale file, since the network itself is loaded by
      // now.
      readScaleBeside(session, fileName);
      return true;
    case FileKind::TrainingData: return loadTrainingFile(session, fileName, HiddenLayersFrom::Panel);
    case FileKind::Weights: return loadWeightsFile(session, fileName);
    case FileKind::TestingData:
      return isCsvFileName(fileName) ? readCsvTestingFile(session, fileName) : readPlainTestingFile(session, fileName);
    case FileKind::Output: return false;
  }
  return false;
}

bool saveFile(Session& session, FileKind kind, const std::string& fileName) {
  switch (kind) {
    case FileKind::Network:
      if (!writeNetworkFile(session, fileName)) return false;
      writeScaleBeside(session, fileName);  // reports its own failure; the network file is written
      return true;
    case FileKind::Weights: return saveWeightsFile(session, fileName);
    case FileKind::Output: return writeOutputFile(session, fileName);
    case FileKind::TrainingData:
    case FileKind::TestingData: return false;
  }
  return false;
}

}  // namespace corvalo
