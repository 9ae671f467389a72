#include "core/formats/files.h"

#include <cstdio>
#include <vector>

#include "core/formats/csv/csv_files.h"
#include "core/formats/csv/csv_reader.h"
#include "core/settings/settings.h"
#include "core/formats/ui.h"
#include "core/session/port.h"
#include "ui/resources/ids.h"

namespace corvalo {

namespace files_ui {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

void message(Session& session, const std::string& text, const char* caption) {
  if (session.port) session.port->tell(text, caption, Tone::Plain);
}

std::string sizeFault(TextReader& in, const std::string& fileName, const char* header, int32_t& target) {
  SizeToken found;
  if (readSize(in, target, &found) || found.text.empty()) return {};
  return format("Line %llu: the value '%s' of %s is not a whole number",
                static_cast<unsigned long long>(lineAt(fileName, found.offset)),
                textForMessage(found.text).c_str(), header);
}

void clearWeightsState(Session& session) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  flags.weightsReady = false;
  setText(session, Id::WeightsFileDisplay, "");
  settings.weightsFile.clear();
  enable(session, Id::SaveWeights, false);
}

void clearTestingState(Session& session) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  flags.testingLoaded = false;
  setText(session, Id::TestingFileDisplay, "");
  setText(session, Id::TestingPatterns, "");
  settings.testFile.clear();
  enable(session, Id::Test, false);
}

}  // namespace files_ui

bool loadCancelled(const Session& session) { return session.loadWasCancelled; }

bool loadTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from) {
  return isCsvFileName(fileName) ? readCsvTrainingFile(session, fileName, from) : readPlainTrainingFile(session, fileName, from);
}

bool loadFile(Session& session, FileKind kind, const std::string& fileName) {
  session.loadWasCancelled = false;
  switch (kind) {
    case FileKind::Network:
      if (!readNetworkFile(session, fileName)) return false;
      readScaleBeside(session, fileName);
      return true;
    case FileKind::TrainingData:
      return loadTrainingFile(session, fileName, HiddenLayersFrom::Panel);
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
