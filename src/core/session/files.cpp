// Loads and saves by file kind.
#include "core/session/files.h"

#include "core/formats/csv/csv_reader.h"
#include "core/formats/network_file.h"
#include "core/session/csv_files.h"

namespace corvalo {

bool loadCancelled(const Session& session) { return session.loadWasCancelled; }

FileStatus loadTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                            std::optional<int32_t> panelHidden) {
  // Both readers receive `from`, but only the CSV one refuses a file whose sizes differ from the
  // settings; the plain one takes over the file's sizes.
  return isCsvFileName(fileName) ? readCsvTrainingFile(session, fileName, from, panelHidden)
                                 : readPlainTrainingFile(session, fileName, from, panelHidden);
}

FileStatus loadFile(Session& session, FileKind kind, const std::string& fileName) {
  // readNetworkFile does not touch this flag, so without the reset an earlier cancel would be
  // reported for a network load.
  session.loadWasCancelled = false;
  switch (kind) {
    case FileKind::Network: {
      const FileStatus read = readNetworkFile(session, fileName);
      // Only a network that was read replaces the scaling; a broken scale file does not turn the
      // load into a failure.
      if (read) readScaleBeside(session, fileName);
      return read;
    }
    // No panel count is passed, so hiddenLayersOf falls back to the settings: a layerCount of 4
    // keeps 2 hidden layers.
    case FileKind::TrainingData: return loadTrainingFile(session, fileName, HiddenLayersFrom::Panel);
    case FileKind::Weights: return loadWeightsFile(session, fileName);
    case FileKind::TestingData:
      return isCsvFileName(fileName) ? readCsvTestingFile(session, fileName) : readPlainTestingFile(session, fileName);
    case FileKind::Output: return {};
  }
  return {};
}

FileStatus saveFile(Session& session, FileKind kind, const std::string& fileName) {
  switch (kind) {
    case FileKind::Network: {
      const FileStatus written = writeNetworkFile(session.settings, fileName);
      if (written) writeScaleBeside(session, fileName);  // reports its own failure; the network file is written
      return written;
    }
    case FileKind::Weights: return {saveWeightsFile(session, fileName), std::nullopt};  // tells its own failure
    case FileKind::Output: return writeOutputFile(session, fileName);
    case FileKind::TrainingData:
    case FileKind::TestingData: return {};
  }
  return {};
}

}  // namespace corvalo
