#include "core/formats/files.h"

#include <cstdio>
#include <vector>

#include "core/formats/csv/csv_files.h"
#include "core/formats/csv/csv_reader.h"
#include "core/settings/settings.h"
#include "core/formats/ui.h"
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

void message(const std::string& text, const char* caption) {
  platform().messageBox(mainWindow, text, caption, MessageIcon::None, MessageButtons::Ok);
}

std::string sizeFault(TextReader& in, const std::string& fileName, const char* header, int32_t& target) {
  SizeToken found;
  if (readSize(in, target, &found) || found.text.empty()) return {};
  return format("Line %llu: the value '%s' of %s is not a whole number",
                static_cast<unsigned long long>(lineAt(fileName, found.offset)),
                textForMessage(found.text).c_str(), header);
}

void clearWeightsState() {
  flags.weightsReady = false;
  setText(Id::WeightsFileDisplay, "");
  settings.weightsFile.clear();
  enable(Id::SaveWeights, false);
}

void clearTestingState() {
  flags.testingLoaded = false;
  setText(Id::TestingFileDisplay, "");
  setText(Id::TestingPatterns, "");
  settings.testFile.clear();
  enable(Id::Test, false);
}

bool loadWasCancelled = false;

}  // namespace files_ui

bool loadCancelled() { return files_ui::loadWasCancelled; }

bool loadTrainingFile(const std::string& fileName, HiddenLayersFrom from) {
  return isCsvFileName(fileName) ? readCsvTrainingFile(fileName, from) : readPlainTrainingFile(fileName, from);
}

bool loadFile(FileKind kind, const std::string& fileName) {
  files_ui::loadWasCancelled = false;
  switch (kind) {
    case FileKind::Network:
      if (!readNetworkFile(fileName)) return false;
      readScaleBeside(fileName);
      return true;
    case FileKind::TrainingData:
      return loadTrainingFile(fileName, HiddenLayersFrom::Panel);
    case FileKind::Weights: return loadWeightsFile(fileName);
    case FileKind::TestingData:
      return isCsvFileName(fileName) ? readCsvTestingFile(fileName) : readPlainTestingFile(fileName);
    case FileKind::Output: return false;
  }
  return false;
}

bool saveFile(FileKind kind, const std::string& fileName) {
  switch (kind) {
    case FileKind::Network:
      if (!writeNetworkFile(fileName)) return false;
      writeScaleBeside(fileName);  // reports its own failure; the network file is written
      return true;
    case FileKind::Weights: return saveWeightsFile(fileName);
    case FileKind::Output: return writeOutputFile(fileName);
    case FileKind::TrainingData:
    case FileKind::TestingData: return false;
  }
  return false;
}

}  // namespace corvalo
