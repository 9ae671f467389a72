// Training and testing data files: a header with the vector sizes, then number tokens.
// Each file is read twice: a counting pass that only tokenises, then the reading pass
// into vectors allocated once; both passes in byte ranges on several threads.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/pattern_files.h"

#include "core/engine/memory_limit.h"
#include "core/formats/faults.h"
#include "core/formats/load_progress.h"
#include "core/formats/messages.h"
#include "core/formats/pattern_values.h"
#include "core/formats/text_reader.h"
#include "core/settings/profile.h"

namespace corvalo {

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
  uint64_t perPattern = static_cast<uint64_t>(inputLength + outputLength) * sizeof(float) + 2 * sizeof(float*);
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

// The counting pass over the values after the header.
PatternValues::Status countValues(PatternValues& data, LoadProgress& progress, int32_t perPattern) {
  const auto per = static_cast<uint64_t>(perPattern > 0 ? perPattern : 1);
  return data.count([&](uint64_t position, uint64_t tokens) { return progress.counting(position, tokens / per); });
}

// In a file of one pattern a line, the first line from `from` on that holds another
// number of values than a pattern has, and that number; nullopt when the first line of
// values does not hold one pattern (patterns then span lines or share them).
std::optional<std::pair<uint64_t, uint64_t>> firstOddRow(const std::string& fileName, uint64_t from, uint64_t per) {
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
Fault partialPatternFault(const std::string& fileName, uint64_t dataStart, uint64_t per, uint64_t leftOver,
                          uint64_t start) {
  if (const auto odd = firstOddRow(fileName, dataStart, per))
    return {odd->first, messages::oddRow(odd->first, odd->second, per)};
  const uint64_t line = lineAt(fileName, start);
  return {line, messages::partialPattern(line, leftOver, per)};
}

// A training file's [OUTPUTS] line after the inputs of a testing file: its targets are
// skipped, as the CSV reader skips target columns.
struct TargetsHeader {
  bool present = false;        // else the reader stands where it stood
  bool sized = false;          // a size follows on its line
  int32_t count = 0;           // 0 at the end of the file
  std::optional<Fault> fault;  // the size is no whole number
};

// The reading pass into `loaded`, whose patterns have `per` values in the file, the
// first `kept` of them stored; a bad token, or else values beyond the last whole pattern,
// give `fault`.
PatternValues::Status readValues(PatternValues& data, PatternSet& loaded, uint64_t per, uint64_t kept,
                                 LoadProgress& progress, const std::string& fileName, uint64_t dataStart,
                                 std::optional<Fault>& fault) {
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

PatternsRead refused(PatternsRead& read, Problem problem) {
  read.status = PatternsRead::Status::Refused;
  read.problem = std::move(problem);
  return std::move(read);
}

Problem invalid(const std::string& fileName, const char* kind, const Fault& fault) {
  return messages::invalidDataFile(fileName, kind, fault.line, fault.text);
}

// Cancel in the progress dialog, or a file that could be opened but not read again.
PatternsRead ended(PatternsRead& read, PatternValues::Status status) {
  releasePatterns(read.patterns);
  read.status =
      status == PatternValues::Status::Cancelled ? PatternsRead::Status::Cancelled : PatternsRead::Status::NotOpened;
  return std::move(read);
}

}  // namespace

PatternsRead readTrainingPatterns(const std::string& fileName, ProgressDisplay* display, int32_t threads) {
  PatternsRead read;
  TextReader in;
  if (!in.open(fileName)) {
    read.notOpened = in.openError();
    return read;
  }

  if (!headerFollows(in, "[INPUTS]")) return refused(read, messages::missingHeader(fileName, "Training", "[INPUTS]"));
  int32_t nIn = 0;
  if (const auto fault = sizeFault(in, fileName, "[INPUTS]", nIn))
    return refused(read, invalid(fileName, "Training", *fault));
  if (nIn > profile.maxInputs || nIn < 1) return refused(read, messages::inputCount(fileName, nIn, profile.maxInputs));
  if (!headerFollows(in, "[OUTPUTS]")) return refused(read, messages::missingHeader(fileName, "Training", "[OUTPUTS]"));
  int32_t nOut = 0;
  if (const auto fault = sizeFault(in, fileName, "[OUTPUTS]", nOut))
    return refused(read, invalid(fileName, "Training", *fault));
  if (nOut > profile.maxOutputs || nOut < 1)
    return refused(read, messages::outputCount(fileName, nOut, profile.maxOutputs));

  LoadProgress progress(display, fileName);
  const uint64_t per = static_cast<uint64_t>(nIn + nOut);
  const uint64_t dataStart = in.position();
  in.close();
  PatternValues data(fileName, dataStart, threads);
  if (const auto counted = countValues(data, progress, nIn + nOut); counted != PatternValues::Status::Ok)
    return ended(read, counted);

  const uint64_t patterns = data.tokens() / per;
  bool byMemory = false;
  uint64_t most = mostPatterns(patterns, nIn, nOut, byMemory);
  bool fits = patterns != 0 && patterns <= most && sizeFits(patterns, nIn, nOut);
  PatternSet& loaded = read.patterns;
  if (fits && !allocatePatterns(loaded, static_cast<PatternCount>(patterns), nIn, nOut)) {
    releasePatterns(loaded);  // the memory went elsewhere meanwhile
    fits = false;
    byMemory = true;
    most = patterns - 1;
  }
  std::optional<Fault> fault;
  if (fits) {
    if (const auto status = readValues(data, loaded, per, per, progress, fileName, dataStart, fault);
        status != PatternValues::Status::Ok)
      return ended(read, status);
  }
  if (fault) {
    releasePatterns(loaded);
    return refused(read, invalid(fileName, "Training", *fault));
  }
  // A file refused for its count still fixes the topology's sizes.
  read.sizesRead = true;
  read.inputs = nIn;
  read.outputs = nOut;
  if (!fits) return refused(read, messages::trainingPatternCount(fileName, patterns, most, byMemory));
  read.status = PatternsRead::Status::Ok;
  return read;
}

PatternsRead readTestingPatterns(const std::string& fileName, int32_t inputs, int32_t nOut, ProgressDisplay* display,
                                 int32_t threads) {
  PatternsRead read;
  TextReader in;
  if (!in.open(fileName)) {
    read.notOpened = in.openError();
    return read;
  }

  if (!headerFollows(in, "[INPUTS]")) return refused(read, messages::missingHeader(fileName, "Testing", "[INPUTS]"));
  int32_t n = 0;
  if (const auto fault = sizeFault(in, fileName, "[INPUTS]", n))
    return refused(read, invalid(fileName, "Testing", *fault));
  if (n != inputs) return refused(read, messages::inputsDiffer(fileName));

  const TargetsHeader targets = targetsOfTestingFile(in, fileName);
  if (targets.fault) return refused(read, invalid(fileName, "Testing", *targets.fault));
  if (targets.present && !targets.sized)
    return refused(read, messages::missingHeader(fileName, "Testing", "[OUTPUTS]"));
  if (targets.present && (targets.count < 1 || targets.count > profile.maxOutputs))
    return refused(read, messages::outputCount(fileName, targets.count, profile.maxOutputs));
  const int32_t skipped = targets.count;

  // Nothing changes until the file has been read (see readTrainingPatterns).
  LoadProgress progress(display, fileName);
  const uint64_t dataStart = in.position();
  in.close();
  PatternValues data(fileName, dataStart, threads);
  if (const auto counted = countValues(data, progress, n + skipped); counted != PatternValues::Status::Ok)
    return ended(read, counted);

  const auto per = static_cast<uint64_t>(n + skipped);
  // A network file can leave a size below 1 in the settings; such a file holds no pattern.
  const uint64_t patterns = n >= 1 && nOut >= 1 ? data.tokens() / per : 0;
  bool byMemory = false;
  uint64_t most = mostPatterns(patterns, n, nOut, byMemory);
  PatternSet& loaded = read.patterns;
  bool fits = patterns != 0 && patterns <= most && sizeFits(patterns, n, nOut);
  if (fits && !allocatePatterns(loaded, static_cast<PatternCount>(patterns), n, nOut)) {
    releasePatterns(loaded);  // the memory went elsewhere meanwhile
    fits = false;
    byMemory = true;
    most = patterns - 1;
  }
  if (!fits) return refused(read, messages::testingPatternCount(fileName, patterns, most, byMemory));

  std::optional<Fault> fault;
  if (const auto status = readValues(data, loaded, per, static_cast<uint64_t>(n), progress, fileName, dataStart, fault);
      status != PatternValues::Status::Ok)
    return ended(read, status);
  if (fault) {
    releasePatterns(loaded);
    return refused(read, invalid(fileName, "Testing", *fault));
  }
  read.status = PatternsRead::Status::Ok;
  return read;
}

}  // namespace corvalo
