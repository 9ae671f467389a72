// Training and testing data files: a header with the vector sizes, then number tokens.
// Each file is read twice: a counting pass that only tokenises, then the reading pass
// into vectors allocated once; both passes in byte ranges on several threads.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/memory_limit.h"
#include "core/formats/files.h"
#include "core/formats/load_progress.h"
#include "core/formats/pattern_values.h"
#include "core/formats/training_load.h"
#include "core/settings/profile.h"
#include "core/formats/state.h"
#include "core/formats/ui.h"
#include "ui/resources/ids.h"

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
  readSize(in, ignored);
}

// True when `patterns` vectors of the given lengths fit into the address space.
bool sizeFits(uint64_t patterns, int64_t inputLength, int64_t outputLength) {
  const uint64_t maxBytes = SIZE_MAX / 2;
  uint64_t perPattern = static_cast<uint64_t>(inputLength + outputLength) * sizeof(float) +
                        2 * sizeof(float*);
  return patterns <= maxBytes / perPattern;
}

// The most patterns of these lengths a file of `patterns` may hold: the profile's
// limit, or fewer when the memory this program can obtain holds no more (the loaded set
// stays until the new one is read, so it is not counted as free). `byMemory` tells a
// count within the profile's limit that the memory refuses.
uint64_t mostPatterns(uint64_t patterns, int32_t inputLength, int32_t outputLength, bool& byMemory) {
  byMemory = false;
  if (patterns == 0 || patterns > profile.maxPatterns) return profile.maxPatterns;
  const uint64_t held = patternsWithin(obtainableBytes(), inputLength, outputLength);
  byMemory = held < patterns;
  return byMemory ? held : profile.maxPatterns;
}

// A file whose content is refused leaves no training set.
void failTraining(Session& session, const std::string& text, const char* caption, bool toolbar) {
  PanelFlags& flags = session.flags;
  PatternSet& trainingSet = session.trainingSet;
  releasePatterns(trainingSet);
  message(session, text, caption);
  setText(session, Id::TrainingPatterns, "");
  setText(session, Id::TrainingFileDisplay, "");
  enable(session, Id::Stop, false);
  enable(session, Id::Train, false);
  if (toolbar) {
    toolbarEnable(session, Id::Train, false);
    toolbarEnable(session, Id::Stop, false);
  }
  flags.trainingLoaded = false;
}

void failTesting(Session& session, const std::string& text, const char* caption) {
  PanelFlags& flags = session.flags;
  PatternSet& testingSet = session.testingSet;
  releasePatterns(testingSet);
  message(session, text, caption);
  setText(session, Id::TestingFileDisplay, "");
  setText(session, Id::TestingPatterns, "");
  enable(session, Id::Test, false);
  flags.testingLoaded = false;
}

// Cancel in the progress dialog: the load ends as if the file could not be read, with
// everything as it was before it began.
bool cancelLoad(Session& session) {
  bool& loadWasCancelled = session.loadWasCancelled;
  loadWasCancelled = true;
  return false;
}

// A file that could be opened but not read again: as one that cannot be opened.
bool unreadable(PatternSet& set) {
  releasePatterns(set);
  return false;
}

// The counting pass over the values after the header.
PatternValues::Status countValues(PatternValues& data, LoadProgress& progress, int32_t perPattern) {
  const auto per = static_cast<uint64_t>(perPattern > 0 ? perPattern : 1);
  return data.count([&](uint64_t position, uint64_t tokens) { return progress.counting(position, tokens / per); });
}

// What the reader stopped at: a token that is no number, or a number too long.
std::string badTokenFault(const TextReader::BadToken& bad, const std::string& fileName) {
  return format("Line %llu: '%s' is %s", static_cast<unsigned long long>(lineAt(fileName, bad.offset)),
                textForMessage(bad.text).c_str(),
                bad.tooLong ? "longer than the 49 characters of a number" : "not a number");
}

// In a file of one pattern a line, the first line from `from` on that holds another
// number of values than a pattern has, and that number; nullopt when the first line of
// values does not hold one pattern (patterns then span lines or share them).
std::optional<std::pair<uint64_t, uint64_t>> firstOddRow(const std::string& fileName, uint64_t from,
                                                         uint64_t per) {
  TextReader in;
  if (!in.open(fileName)) return std::nullopt;
  uint64_t line = 1, tokens = 0;
  bool first = true, inToken = false;
  for (;;) {
    const uint64_t offset = in.position();
    const int c = in.get();
    const bool lineEnds = c == TextReader::kEnd || c == '\n' || (c == '\r' && in.peek() != '\n');
    const bool token = c != TextReader::kEnd && offset >= from && isTokenChar(c);
    if (token && !inToken) ++tokens;
    inToken = token;
    if (!lineEnds) continue;
    if (tokens > 0) {
      if (tokens != per) {
        if (first) return std::nullopt;
        return std::make_pair(line, tokens);
      }
      first = false;
    }
    if (c == TextReader::kEnd) return std::nullopt;
    ++line;
    tokens = 0;
  }
}

// Values that make no whole patterns: the odd row of a file of one pattern a line, or
// else where the incomplete last pattern begins, at `start`.
std::string partialPatternFault(const std::string& fileName, uint64_t dataStart, uint64_t per, uint64_t leftOver,
                                uint64_t start) {
  if (const auto odd = firstOddRow(fileName, dataStart, per))
    return format("Line %llu holds %llu value%s where a pattern has %llu",
                  static_cast<unsigned long long>(odd->first), static_cast<unsigned long long>(odd->second),
                  odd->second == 1 ? "" : "s", static_cast<unsigned long long>(per));
  return format("Line %llu: the last pattern has %llu of its %llu values",
                static_cast<unsigned long long>(lineAt(fileName, start)),
                static_cast<unsigned long long>(leftOver), static_cast<unsigned long long>(per));
}

// A training file's [OUTPUTS] line after the inputs of a testing file: its targets are
// skipped, as the CSV reader skips target columns.
struct TargetsHeader {
  bool present = false;  // else the reader stands where it stood
  bool sized = false;    // a size follows on its line
  int32_t count = 0;     // 0 at the end of the file
  std::string fault;     // the size is no whole number
};

// The reading pass into `loaded`, whose patterns have `per` values in the file, the
// first `kept` of them stored; a bad token, or else values beyond the last whole pattern,
// give `fault`.
PatternValues::Status readValues(PatternValues& data, PatternSet& loaded, uint64_t per, uint64_t kept,
                                 LoadProgress& progress, const std::string& fileName, uint64_t dataStart,
                                 std::optional<std::string>& fault) {
  const PatternValues::Layout layout{loaded.values, loaded.count, per, kept,
                                     static_cast<uint64_t>(loaded.inputLength + loaded.outputLength)};
  const PatternValues::Reading read = data.read(layout, [&](uint64_t position, uint64_t tokens) {
    return progress.reading(position, tokens / per, loaded.count);
  });
  if (read.status != PatternValues::Status::Ok) return read.status;
  if (read.bad)
    fault = badTokenFault(*read.bad, fileName);
  else if (data.tokens() % per != 0)
    fault = partialPatternFault(fileName, dataStart, per, data.tokens() % per, read.restStart);
  return read.status;
}

TargetsHeader targetsOfTestingFile(TextReader& in, const std::string& fileName) {
  TargetsHeader header;
  int c = in.peek();
  while (isWhiteSpace(c)) {
    in.get();
    c = in.peek();
  }
  if (c != '[') return header;
  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[OUTPUTS]")) {
    in.rewind();
    skipHeader(in);
    return header;
  }
  header.present = true;
  header.sized = valueFollows(in);
  if (header.sized) header.fault = sizeFault(in, fileName, "[OUTPUTS]", header.count);
  return header;
}

}  // namespace

// "... contains N patterns. The legal range is between `lowest` and `most`", saying so
// when memory sets the limit.
std::string patternCountText(const std::string& title, uint64_t patterns, int lowest, uint64_t most, bool byMemory) {
  return format("%s contains %lu patterns.\nThe legal range is between %d and %lu", title.c_str(),
                static_cast<unsigned long>(patterns), lowest, static_cast<unsigned long>(most)) +
         (byMemory ? "\n(no more fit into the memory this program can obtain)" : "");
}

bool readTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from) {
  PatternSet& trainingSet = session.trainingSet;
  bool& loadWasCancelled = session.loadWasCancelled;
  WaitCursor cursor(session);
  loadWasCancelled = false;
  const std::string title = messageFileName(fileName);

  TextReader in;
  if (!in.open(fileName)) {
    releasePatterns(trainingSet);
    return false;
  }

  if (!headerFollows(in, "[INPUTS]")) {
    failTraining(session, format("Invalid Training data file %s!\nFile missing header '[INPUTS] size'",
                        title.c_str()),
                 "Error", true);
    return false;
  }
  int32_t nIn = 0;
  if (const std::string fault = sizeFault(in, fileName, "[INPUTS]", nIn); !fault.empty()) {
    failTraining(session, format("Invalid Training data file %s!\n%s", title.c_str(), fault.c_str()), "Error", true);
    return false;
  }
  if (nIn > profile.maxInputs || nIn < 1) {
    failTraining(session, format("%s contains %d inputs.\nThe legal range is between 1 and %d",
                        title.c_str(), nIn, profile.maxInputs),
                 "Invalid # of inputs", false);
    return false;
  }
  if (!headerFollows(in, "[OUTPUTS]")) {
    failTraining(session, format("Invalid Training data file %s!\nFile missing header '[OUTPUTS] size'",
                        title.c_str()),
                 "Error", true);
    return false;
  }
  int32_t nOut = 0;
  if (const std::string fault = sizeFault(in, fileName, "[OUTPUTS]", nOut); !fault.empty()) {
    failTraining(session, format("Invalid Training data file %s!\n%s", title.c_str(), fault.c_str()), "Error", true);
    return false;
  }
  if (nOut > profile.maxOutputs || nOut < 1) {
    failTraining(session, format("%s contains %d outputs.\nThe legal range is between 1 and %d",
                        title.c_str(), nOut, profile.maxOutputs),
                 "Invalid # of outputs", false);
    return false;
  }

  // Nothing changes until the file has been read, so that Cancel leaves the previous
  // set, its display and the network as they were; a file refused for its values
  // changes nothing but the set it was read into.
  LoadProgress progress(session.port, fileName);
  const uint64_t per = static_cast<uint64_t>(nIn + nOut);
  const uint64_t dataStart = in.position();
  in.close();
  PatternValues data(fileName, dataStart);
  if (const auto counted = countValues(data, progress, nIn + nOut); counted != PatternValues::Status::Ok)
    return counted == PatternValues::Status::Cancelled ? cancelLoad(session) : unreadable(trainingSet);

  const uint64_t patterns = data.tokens() / per;
  bool byMemory = false;
  uint64_t most = mostPatterns(patterns, nIn, nOut, byMemory);
  bool fits = patterns != 0 && patterns <= most && sizeFits(patterns, nIn, nOut);
  PatternSet loaded;
  if (fits && !allocatePatterns(loaded, static_cast<PatternCount>(patterns), nIn, nOut)) {
    releasePatterns(loaded);  // the memory went elsewhere meanwhile
    fits = false;
    byMemory = true;
    most = patterns - 1;
  }
  std::optional<std::string> fault;
  if (fits) {
    if (const auto read = readValues(data, loaded, per, per, progress, fileName, dataStart, fault);
        read != PatternValues::Status::Ok) {
      releasePatterns(loaded);
      return read == PatternValues::Status::Cancelled ? cancelLoad(session) : unreadable(trainingSet);
    }
  }
  if (fault) {
    releasePatterns(loaded);
    failTraining(session, format("Invalid Training data file %s!\n%s", title.c_str(), fault->c_str()), "Error", true);
    return false;
  }

  takeTrainingSizes(session, nIn, nOut, from);
  if (!fits) {
    failTraining(session, patternCountText(title, patterns, 1, most, byMemory), "Invalid # of patterns", false);
    return false;
  }
  releasePatterns(trainingSet);
  trainingSet = loaded;

  shufflePatterns(trainingSet);
  showTrainingLoaded(session);
  return true;
}

bool readTestingFile(Session& session, const std::string& fileName) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  PatternSet& testingSet = session.testingSet;
  bool& loadWasCancelled = session.loadWasCancelled;
  WaitCursor cursor(session);
  loadWasCancelled = false;
  const std::string title = messageFileName(fileName);

  TextReader in;
  if (!in.open(fileName)) {
    releasePatterns(testingSet);
    return false;
  }

  if (!headerFollows(in, "[INPUTS]")) {
    failTesting(session, format("Invalid Testing data file %s!\nFile missing header '[INPUTS] size'",
                       title.c_str()),
                "Error");
    return false;
  }
  int32_t n = 0;
  if (const std::string fault = sizeFault(in, fileName, "[INPUTS]", n); !fault.empty()) {
    failTesting(session, format("Invalid Testing data file %s!\n%s", title.c_str(), fault.c_str()), "Error");
    return false;
  }
  if (n != settings.inputCount()) {
    failTesting(session, format("Invalid Testing data file %s!\nNumber of inputs differs from loaded network",
                       title.c_str()),
                "Error");
    return false;
  }

  const TargetsHeader targets = targetsOfTestingFile(in, fileName);
  if (!targets.fault.empty()) {
    failTesting(session, format("Invalid Testing data file %s!\n%s", title.c_str(), targets.fault.c_str()), "Error");
    return false;
  }
  if (targets.present && !targets.sized) {
    failTesting(session, format("Invalid Testing data file %s!\nFile missing header '[OUTPUTS] size'",
                       title.c_str()),
                "Error");
    return false;
  }
  if (targets.present && (targets.count < 1 || targets.count > profile.maxOutputs)) {
    failTesting(session, format("%s contains %d outputs.\nThe legal range is between 1 and %d", title.c_str(),
                       targets.count, profile.maxOutputs),
                "Invalid # of outputs");
    return false;
  }
  const int32_t skipped = targets.count;

  // Nothing changes until the file has been read (see readTrainingFile).
  LoadProgress progress(session.port, fileName);
  const uint64_t dataStart = in.position();
  in.close();
  PatternValues data(fileName, dataStart);
  if (const auto counted = countValues(data, progress, n + skipped); counted != PatternValues::Status::Ok)
    return counted == PatternValues::Status::Cancelled ? cancelLoad(session) : unreadable(testingSet);

  const int32_t nOut = settings.outputCount();
  const auto per = static_cast<uint64_t>(n + skipped);
  // A network file can leave a size below 1 in the settings; such a file holds no pattern.
  const uint64_t patterns = n >= 1 && nOut >= 1 ? data.tokens() / per : 0;
  bool byMemory = false;
  uint64_t most = mostPatterns(patterns, n, nOut, byMemory);
  PatternSet loaded;
  bool fits = patterns != 0 && patterns <= most && sizeFits(patterns, n, nOut);
  if (fits && !allocatePatterns(loaded, static_cast<PatternCount>(patterns), n, nOut)) {
    releasePatterns(loaded);  // the memory went elsewhere meanwhile
    fits = false;
    byMemory = true;
    most = patterns - 1;
  }
  if (!fits) {
    failTesting(session, patternCountText(title, patterns, 0, most, byMemory), "Illegal # of patterns");
    return false;
  }

  std::optional<std::string> fault;
  if (const auto read = readValues(data, loaded, per, static_cast<uint64_t>(n), progress, fileName, dataStart, fault);
      read != PatternValues::Status::Ok) {
    releasePatterns(loaded);
    return read == PatternValues::Status::Cancelled ? cancelLoad(session) : unreadable(testingSet);
  }
  if (fault) {
    releasePatterns(loaded);
    failTesting(session, format("Invalid Testing data file %s!\n%s", title.c_str(), fault->c_str()), "Error");
    return false;
  }
  releasePatterns(testingSet);
  testingSet = loaded;

  setText(session, Id::TestingPatterns, format("Patterns: %u", testingSet.count));
  flags.testingLoaded = true;
  enable(session, Id::Test, true);
  return true;
}

}  // namespace corvalo
