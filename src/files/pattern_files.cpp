// Training and testing data files: a header with the vector sizes, then number tokens.
// Each file is read twice: a counting pass that only tokenises, then the reading pass
// into vectors allocated once.
#include <cstdlib>
#include <utility>

#include "engine/random.h"
#include "files/files.h"
#include "settings/profile.h"
#include "files/state.h"
#include "files/ui.h"
#include "resources/ids.h"

namespace corvalo {

using namespace files_ui;

namespace {

// The hidden-layer count the panel's field shows, as GetDlgItemInt reads it (0 when it
// holds no number); a value outside the legal range keeps the current count.
int32_t hiddenLayersField() {
  int32_t current = settings.layerCount - 2;
  if (!mainWindow) return current;
  std::string text = mainWindow->text(Id::HiddenLayers);
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p || *end != '\0') v = 0;
  if (v < minHiddenLayers || v > maxHiddenLayers) return current;
  return static_cast<int32_t>(v);
}


// Reads a header word and checks its beginning and that a size follows on its line.
bool headerFollows(TextReader& in, const char* header) {
  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  return startsWithIgnoreCase(word, header) && valueFollows(in);
}

// Skips a header word and its size (the reading pass after the rewind).
void skipHeader(TextReader& in) {
  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  int32_t ignored = 0;
  readInteger(in, ignored);
}

// True when `patterns` vectors of the given lengths fit into the address space.
bool sizeFits(uint64_t patterns, int64_t inputLength, int64_t outputLength) {
  const uint64_t maxBytes = SIZE_MAX / 2;
  uint64_t perPattern = static_cast<uint64_t>(inputLength + outputLength) * sizeof(float) +
                        2 * sizeof(float*);
  return patterns <= maxBytes / perPattern;
}

void failTraining(const std::string& text, const char* caption, bool toolbar) {
  message(text, caption);
  setText(Id::TrainingPatterns, "");
  setText(Id::TrainingFileDisplay, "");
  enable(Id::Stop, false);
  enable(Id::Train, false);
  if (toolbar) {
    toolbarEnable(Id::Train, false);
    toolbarEnable(Id::Stop, false);
  }
  flags.trainingLoaded = false;
}

void failTesting(const std::string& text, const char* caption) {
  message(text, caption);
  setText(Id::TestingFileDisplay, "");
  setText(Id::TestingPatterns, "");
  enable(Id::Test, false);
  flags.testingLoaded = false;
}

}  // namespace

bool readTrainingFile(const std::string& fileName) {
  WaitCursor cursor;
  const std::string title = messageFileName(fileName);
  releasePatterns(trainingSet);

  TextReader in;
  if (!in.open(fileName)) return false;

  if (!headerFollows(in, "[INPUTS]")) {
    failTraining(format("Invalid Training data file %s!\nFile missing header '[INPUTS] size'",
                        title.c_str()),
                 "Error", true);
    return false;
  }
  int32_t nIn = 0;
  readInteger(in, nIn);
  if (nIn > profile.maxInputs || nIn < 1) {
    failTraining(format("%s contains %d inputs.\nThe legal range is between 1 and %d",
                        title.c_str(), nIn, profile.maxInputs),
                 "Invalid # of inputs", false);
    return false;
  }
  if (!headerFollows(in, "[OUTPUTS]")) {
    failTraining(format("Invalid Training data file %s!\nFile missing header '[OUTPUTS] size'",
                        title.c_str()),
                 "Error", true);
    return false;
  }
  int32_t nOut = 0;
  readInteger(in, nOut);
  if (nOut > profile.maxOutputs || nOut < 1) {
    failTraining(format("%s contains %d outputs.\nThe legal range is between 1 and %d",
                        title.c_str(), nOut, profile.maxOutputs),
                 "Invalid # of outputs", false);
    return false;
  }

  // What no longer fits the new sizes goes. The network is compared by its own sizes
  // as well, in case it was built for other settings than the current ones.
  const bool mismatch = settings.inputCount() != nIn || settings.outputCount() != nOut;
  if (network) {
    const int32_t* sizes = network->getLayerSizes();
    const bool networkMismatch =
        sizes[0] != nIn || sizes[network->getLayerCount() - 1] != nOut;
    if (mismatch || networkMismatch) {
      network.reset();
      clearWeightsState();
      clearTestingState();
    }
  }
  if (flags.weightsReady && mismatch) clearWeightsState();
  if (flags.testingLoaded && mismatch) clearTestingState();

  const uint64_t values = countNumbers(in);

  in.rewind();
  skipHeader(in);
  settings.layerSizes[0] = nIn;
  setText(Id::Inputs, format("%i", nIn));
  settings.layerCount = hiddenLayersField() + 2;
  skipHeader(in);
  settings.layerSizes[settings.layerCount - 1] = nOut;
  setText(Id::Outputs, format("%i", nOut));

  const uint64_t patterns = values / static_cast<uint64_t>(nIn + nOut);
  if (patterns == 0 || patterns > profile.maxPatterns || !sizeFits(patterns, nIn, nOut)) {
    failTraining(format("%s contains %lu patterns.\nThe legal range is between 1 and %lu",
                        title.c_str(), static_cast<unsigned long>(patterns),
                        static_cast<unsigned long>(profile.maxPatterns)),
                 "Invalid # of patterns", false);
    return false;
  }

  if (!allocatePatterns(trainingSet, static_cast<uint32_t>(patterns), nIn, nOut))
    outOfMemoryExit();
  for (uint32_t p = 0; p < trainingSet.count; ++p) {
    readNumbers(in, trainingSet.inputs[p], static_cast<size_t>(nIn));
    readNumbers(in, trainingSet.outputs[p], static_cast<size_t>(nOut));
  }
  in.close();

  // One shuffle, so that the cross-validation split takes patterns from all over the file.
  const uint32_t count = trainingSet.count;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t j = static_cast<uint32_t>(randomDraw()) % count;
    std::swap(trainingSet.inputs[k], trainingSet.inputs[j]);
    std::swap(trainingSet.outputs[k], trainingSet.outputs[j]);
  }

  setText(Id::TrainingPatterns, format("Patterns: %u", count));
  flags.trainingLoaded = true;
  enable(Id::Train, true);
  toolbarEnable(Id::Train, true);
  return true;
}

bool readTestingFile(const std::string& fileName) {
  WaitCursor cursor;
  const std::string title = messageFileName(fileName);
  releasePatterns(testingSet);

  TextReader in;
  if (!in.open(fileName)) return false;

  if (!headerFollows(in, "[INPUTS]")) {
    failTesting(format("Invalid Testing data file %s!\nFile missing header '[INPUTS] size'",
                       title.c_str()),
                "Error");
    return false;
  }
  int32_t n = 0;
  readInteger(in, n);
  if (n != settings.inputCount()) {
    failTesting(format("Invalid Testing data file %s!\nNumber of inputs differs from loaded network",
                       title.c_str()),
                "Error");
    return false;
  }

  const uint64_t values = countNumbers(in);
  in.rewind();
  skipHeader(in);

  const int32_t nOut = settings.outputCount();
  // A network file can leave a size below 1 in the settings; such a file holds no pattern.
  const uint64_t patterns = n >= 1 && nOut >= 1 ? values / static_cast<uint64_t>(n) : 0;
  if (patterns == 0 || patterns > profile.maxPatterns || !sizeFits(patterns, n, nOut)) {
    failTesting(format("%s contains %lu patterns.\nThe legal range is between 0 and %lu",
                       title.c_str(), static_cast<unsigned long>(patterns),
                       static_cast<unsigned long>(profile.maxPatterns)),
                "Illegal # of patterns");
    return false;
  }

  if (!allocatePatterns(testingSet, static_cast<uint32_t>(patterns), n, nOut)) outOfMemoryExit();
  for (uint32_t p = 0; p < testingSet.count; ++p) {
    readNumbers(in, testingSet.inputs[p], static_cast<size_t>(n));
  }
  in.close();

  setText(Id::TestingPatterns, format("Patterns: %u", testingSet.count));
  flags.testingLoaded = true;
  enable(Id::Test, true);
  return true;
}

}  // namespace corvalo
