// Training and testing data files: a header with the vector sizes, then number tokens.
// Each file is read twice: a counting pass that only tokenises, then the reading pass
// into vectors allocated once.
#include <optional>

#include "files/files.h"
#include "files/load_progress.h"
#include "files/training_load.h"
#include "settings/profile.h"
#include "files/state.h"
#include "files/ui.h"
#include "resources/ids.h"

namespace corvalo {

using namespace files_ui;

namespace {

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

// A file whose content is refused leaves no training set.
void failTraining(const std::string& text, const char* caption, bool toolbar) {
  releasePatterns(trainingSet);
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
  releasePatterns(testingSet);
  message(text, caption);
  setText(Id::TestingFileDisplay, "");
  setText(Id::TestingPatterns, "");
  enable(Id::Test, false);
  flags.testingLoaded = false;
}

// Cancel in the progress dialog: the load ends as if the file could not be read, with
// everything as it was before it began.
bool cancelLoad() {
  loadWasCancelled = true;
  return false;
}

// The counting pass: the values after the header, or nullopt when the user cancelled.
std::optional<uint64_t> countValues(TextReader& in, LoadProgress& progress, int32_t perPattern) {
  const auto per = static_cast<uint64_t>(perPattern > 0 ? perPattern : 1);
  TextReader::TokenCount count;
  while (in.countTokens(count))
    if (!progress.counting(in.position(), count.tokens / per)) return std::nullopt;
  return count.tokens;
}

}  // namespace

bool readTrainingFile(const std::string& fileName, HiddenLayersFrom from) {
  WaitCursor cursor;
  loadWasCancelled = false;
  const std::string title = messageFileName(fileName);

  TextReader in;
  if (!in.open(fileName)) {
    releasePatterns(trainingSet);
    return false;
  }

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

  // Nothing changes until the file has been read, so that Cancel leaves the previous
  // set, its display and the network as they were.
  LoadProgress progress(fileName);
  const std::optional<uint64_t> values = countValues(in, progress, nIn + nOut);
  if (!values) return cancelLoad();
  in.rewind();
  skipHeader(in);
  skipHeader(in);

  const uint64_t patterns = *values / static_cast<uint64_t>(nIn + nOut);
  const bool fits =
      patterns != 0 && patterns <= profile.maxPatterns && sizeFits(patterns, nIn, nOut);
  PatternSet loaded;
  if (fits) {
    if (!allocatePatterns(loaded, static_cast<PatternCount>(patterns), nIn, nOut))
      outOfMemoryExit();
    for (uint32_t p = 0; p < loaded.count; ++p) {
      readNumbers(in, loaded.inputs[p], static_cast<size_t>(nIn));
      readNumbers(in, loaded.outputs[p], static_cast<size_t>(nOut));
      if (!progress.reading(in.position(), p + 1, loaded.count)) {
        releasePatterns(loaded);
        return cancelLoad();
      }
    }
  }
  in.close();

  takeTrainingSizes(nIn, nOut, from);
  if (!fits) {
    failTraining(format("%s contains %lu patterns.\nThe legal range is between 1 and %lu",
                        title.c_str(), static_cast<unsigned long>(patterns),
                        static_cast<unsigned long>(profile.maxPatterns)),
                 "Invalid # of patterns", false);
    return false;
  }
  releasePatterns(trainingSet);
  trainingSet = loaded;

  shufflePatterns(trainingSet);
  showTrainingLoaded();
  return true;
}

bool readTestingFile(const std::string& fileName) {
  WaitCursor cursor;
  loadWasCancelled = false;
  const std::string title = messageFileName(fileName);

  TextReader in;
  if (!in.open(fileName)) {
    releasePatterns(testingSet);
    return false;
  }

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

  // Nothing changes until the file has been read (see readTrainingFile).
  LoadProgress progress(fileName);
  const std::optional<uint64_t> values = countValues(in, progress, n);
  if (!values) return cancelLoad();
  in.rewind();
  skipHeader(in);

  const int32_t nOut = settings.outputCount();
  // A network file can leave a size below 1 in the settings; such a file holds no pattern.
  const uint64_t patterns = n >= 1 && nOut >= 1 ? *values / static_cast<uint64_t>(n) : 0;
  if (patterns == 0 || patterns > profile.maxPatterns || !sizeFits(patterns, n, nOut)) {
    failTesting(format("%s contains %lu patterns.\nThe legal range is between 0 and %lu",
                       title.c_str(), static_cast<unsigned long>(patterns),
                       static_cast<unsigned long>(profile.maxPatterns)),
                "Illegal # of patterns");
    return false;
  }

  PatternSet loaded;
  if (!allocatePatterns(loaded, static_cast<PatternCount>(patterns), n, nOut)) outOfMemoryExit();
  for (uint32_t p = 0; p < loaded.count; ++p) {
    readNumbers(in, loaded.inputs[p], static_cast<size_t>(n));
    if (!progress.reading(in.position(), p + 1, loaded.count)) {
      releasePatterns(loaded);
      return cancelLoad();
    }
  }
  in.close();
  releasePatterns(testingSet);
  testingSet = loaded;

  setText(Id::TestingPatterns, format("Patterns: %u", testingSet.count));
  flags.testingLoaded = true;
  enable(Id::Test, true);
  return true;
}

}  // namespace corvalo
