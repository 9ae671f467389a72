// Loads and saves by file kind.
#include "core/session/files.h"

#include "core/formats/csv/csv_reader.h"
#include "core/formats/network_file.h"
#include "core/session/csv_files.h"

namespace corvalo {

bool loadCancelled(const Session& session) { return session.loadWasCancelled; }

bool loadTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                      std::optional<int32_t> panelHidden) {
  return isCsvFileName(fileName) ? readCsvTrainingFile(session, fileName, from, panelHidden)
                                 : readPlainTrainingFile(session, fileName, from, panelHidden);
}

bool loadFile(Session& session, FileKind kind, const std::string& fileName) {
  session.loadWasCancelled = false;
  switch (kind) {
    case FileKind::Network:
      if (!readNetworkFile(session, fileName)) return false;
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
      if (!writeNetworkFile(session.settings, fileName)) return false;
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
