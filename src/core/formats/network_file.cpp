// The network file: every setting as "[KEY] value", one per line, with a comment after
// the value. The reader takes the keys in any order and case and ignores unknown ones.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/formats/file_names.h"
#include "core/formats/messages.h"
#include "core/formats/network_file.h"
#include "core/formats/text_writer.h"
#include "core/settings/ascii.h"
#include "core/settings/float_text.h"
#include "core/settings/profile.h"
#include "core/settings/ranges.h"

namespace corvalo {

namespace {

enum class Kind { Word, Number, Integer, Unsigned, Layers, LayerData, Path };

using Field = std::variant<std::string*, float*, Relaxed<float>*, ProfileInt*, Relaxed<ProfileInt>*, Relaxed<uint32_t>*,
                           ProfileInt (*)[kMaxLayers]>;

// The legal range of a numeric key: the range of the field that shows it.
using Limit = std::variant<std::monostate, ranges::Range<float>, ranges::Range<int32_t>>;

struct Key {
  const char* text;  // what the writer puts before the value
  const char* name;  // what the reader compares with, lower case
  Kind kind;
  const char* comment;  // after the value, before the line end
  Field (*field)(TrainingSettings&);
  Limit limit{};
  bool onlyWhenSet = false;  // written only when it differs from 0, so older files stay as they were
};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The writer's order.
const Key kKeys[] = {
    {"[TRAINING]  ", "training", Kind::Word, "\t%training method",
     [](TrainingSettings& s) -> Field { return &s.methodName; }},
    {"[MINWEIGHTS]  ", "minweights", Kind::Number, "\t%minimum weight value",
     [](TrainingSettings& s) -> Field { return &s.minWeights; }, ranges::weightBound},
    {"[MAXWEIGHTS]  ", "maxweights", Kind::Number, "\t%maximum weight value",
     [](TrainingSettings& s) -> Field { return &s.maxWeights; }, ranges::weightBound},
    {"[PERTURBATION] ", "perturbation", Kind::Integer, "\t%maximum weight perturbation",
     [](TrainingSettings& s) -> Field { return &s.perturbation; }, ranges::perturbation},
    {"[SATURATION] ", "saturation", Kind::Integer, "\t\t%saturation threshold",
     [](TrainingSettings& s) -> Field { return &s.saturation; }, ranges::saturation},
    {"[PREVSAT] ", "prevsat", Kind::Integer, "\t\t%prevent saturation flag",
     [](TrainingSettings& s) -> Field { return &s.prevSat; }},
    {"[PLOTMEM] ", "plotmem", Kind::Integer, "\t\t%plot memorization flag",
     [](TrainingSettings& s) -> Field { return &s.plotMem; }},
    {"[PATTERNCLIP] ", "patternclip", Kind::Number, "\t%Learned pattern clipping",
     [](TrainingSettings& s) -> Field { return &s.patternClip; }, ranges::patternClip},
    {"[TOLERANCE] ", "tolerance", Kind::Number, "\t%solution tolerance",
     [](TrainingSettings& s) -> Field { return &s.tolerance; }, ranges::tolerance},
    {"[GAIN] ", "gain", Kind::Number, "\t\t%learning gain", [](TrainingSettings& s) -> Field { return &s.gain; },
     ranges::gain},
    {"[MOMENTUM] ", "momentum", Kind::Number, "\t\t%learning momentum",
     [](TrainingSettings& s) -> Field { return &s.momentum; }, ranges::momentum},
    {"[ERRORMARGIN] ", "errormargin", Kind::Number, "\t%classification error margin",
     [](TrainingSettings& s) -> Field { return &s.errorMargin; }, ranges::errorMargin},
    {"[RPROPWTINC] ", "rpropwtinc", Kind::Number, "\t%RPROP Weight increase",
     [](TrainingSettings& s) -> Field { return &s.rpropWtInc; }, ranges::rpropWtInc},
    {"[RPROPWTDEC] ", "rpropwtdec", Kind::Number, "\t%RPROP Weight decrease",
     [](TrainingSettings& s) -> Field { return &s.rpropWtDec; }, ranges::rpropWtDec},
    {"[RPROPWTMAX] ", "rpropwtmax", Kind::Number, "\t%RPROP Max Weight change",
     [](TrainingSettings& s) -> Field { return &s.rpropWtMax; }, ranges::rpropWtMax},
    {"[RPROPWTMIN] ", "rpropwtmin", Kind::Number, "\t\t%RPROP Min Weight change",
     [](TrainingSettings& s) -> Field { return &s.rpropWtMin; }, ranges::rpropWtMin},
    {"[RPROPINIWT] ", "rpropiniwt", Kind::Number, "\t%RPROP Initial Weight change",
     [](TrainingSettings& s) -> Field { return &s.rpropIniWt; }, ranges::rpropIniWt},
    {"[QUICKPROPMU] ", "quickpropmu", Kind::Number, "\t%QuickProp Max Weight change",
     [](TrainingSettings& s) -> Field { return &s.quickPropMu; }, ranges::quickPropMu},
    {"[DBDWTINC] ", "dbdwtinc", Kind::Number, "\t\t%DBD Weight increase",
     [](TrainingSettings& s) -> Field { return &s.dbdWtInc; }, ranges::dbdWtInc},
    {"[DBDWTDEC] ", "dbdwtdec", Kind::Number, "\t\t%DBD Weight decrease",
     [](TrainingSettings& s) -> Field { return &s.dbdWtDec; }, ranges::dbdWtDec},
    {"[DBDAVERAGE] ", "dbdaverage", Kind::Number, "\t%DBD Averaging parameter",
     [](TrainingSettings& s) -> Field { return &s.dbdAverage; }, ranges::dbdAverage},
    {"[EPOCHS] ", "epochs", Kind::Unsigned, "\t\t%max # of training cycles",
     [](TrainingSettings& s) -> Field { return &s.epochs; }, ranges::epochs},
    {"[LAYERS] ", "layers", Kind::Layers, "\t\t%total number of layers",
     [](TrainingSettings& s) -> Field { return &s.layerCount; }},
    {"[LAYERDATA] ", "layerdata", Kind::LayerData, "\t%# of neurons in each layer",
     [](TrainingSettings& s) -> Field { return &s.layerSizes; }},
    {"[TRAININGFILE] ", "trainingfile", Kind::Path, "", [](TrainingSettings& s) -> Field { return &s.trainingFile; }},
    {"[WEIGHTSFILE] ", "weightsfile", Kind::Path, "", [](TrainingSettings& s) -> Field { return &s.weightsFile; }},
    {"[TESTFILE] ", "testfile", Kind::Path, "", [](TrainingSettings& s) -> Field { return &s.testFile; }},
    {"[KEEPBEST] ", "keepbest", Kind::Integer, "\t\t%end with the network of the best testing error",
     [](TrainingSettings& s) -> Field { return &s.keepBest; }, ranges::keepBest, true},
    {"[PATIENCE] ", "patience", Kind::Unsigned, "\t\t%epochs without a better testing error before stopping",
     [](TrainingSettings& s) -> Field { return &s.patience; }, ranges::patience, true},
    {"[WEIGHTDECAY] ", "weightdecay", Kind::Number, "\t%L2 weight decay",
     [](TrainingSettings& s) -> Field { return &s.weightDecay; }, ranges::weightDecay, true},
};

// The keys whose value is one token of a list (besides [TRAINING]); written only when not
// the default, the first token of the list.
template <class E>
struct TokenKey {
  const char* text;
  const char* name;
  const char* comment;
  E TrainingSettings::*field;
  std::optional<E> (*parse)(std::string_view);
  const char* (*token)(E);
  int32_t count;  // tokens of the list
};

const TokenKey<HiddenActivation> kHiddenKey{"[HIDDENACTIVATION] ",
                                            "hiddenactivation",
                                            "\t%hidden unit activation",
                                            &TrainingSettings::hiddenActivation,
                                            parseHiddenActivation,
                                            activationToken,
                                            3};
const TokenKey<OutputActivation> kOutputKey{"[OUTPUTACTIVATION] ",
                                            "outputactivation",
                                            "\t%output unit activation",
                                            &TrainingSettings::outputActivation,
                                            parseOutputActivation,
                                            activationToken,
                                            3};
const TokenKey<Initialization> kInitKey{"[INITIALIZATION] ",
                                        "initialization",
                                        "\t%weight initialisation",
                                        &TrainingSettings::initialization,
                                        parseInitialization,
                                        initializationToken,
                                        3};
const TokenKey<CsvScaling> kScalingKey{
    "[SCALING] ",    "scaling",       "\t\t%scaling of CSV data", &TrainingSettings::csvScaling, parseCsvScaling,
    csvScalingToken, kCsvScalingCount};

// An optional key still at 0.
bool unset(const Key& key, TrainingSettings& settings) {
  return std::visit(
      Overloaded{[](Relaxed<int32_t>* f) { return *f == 0; }, [](Relaxed<uint32_t>* f) { return *f == 0u; },
                 [](float* f) { return *f == 0.0f; }, [](auto*) { return false; }},
      key.field(settings));
}

// The field's value from `from` (the defaults) into `to`.
void copyField(const Key& key, TrainingSettings& to, TrainingSettings& from) {
  std::visit(
      [&](auto* target) {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_array_v<T>) {
          for (size_t i = 0; i < std::extent_v<T>; ++i) (*target)[i] = (*std::get<T*>(key.field(from)))[i];
        } else {
          *target = *std::get<T*>(key.field(from));
        }
      },
      key.field(to));
}

// One read of a network file. The values go into a copy of the settings, which
// replaces them only when every value could be read: a value that is no number of its
// key's type, or no token of its list, refuses the whole file (nothing changes), while
// a value outside its key's range is refused alone and its setting keeps its value.
struct Scan {
  TextReader in;
  std::string fileName;  // empty for keys that come from no file
  std::string title;
  TrainingSettings read;
  std::vector<Problem> notes;      // about single values, told when the file is taken
  std::optional<Problem> refusal;  // why the file is not taken
  // [LAYERDATA] as written, taken once the whole file has given the layer count.
  struct Size {
    int64_t value;
    std::string text;
  };
  std::optional<std::vector<Size>> layerData;
  size_t layerDataCount = 0;  // sizes on the line; only the first kMaxLayers are kept
  uint64_t layerDataOffset = 0;
  bool layerCountRefused = false;
};

// The key as the writer writes it, without the blanks after it: "[GAIN]".
std::string keyLabel(const Key& key) {
  std::string label = key.text;
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

// A key's value: the characters up to white space, "%", "[" (a key may follow on the
// same line) or the end of the file; `offset` gets where it begins.
std::string readValueText(TextReader& in, uint64_t& offset) {
  offset = in.position();
  std::string text;
  for (;;) {
    const int c = in.get();
    if (c == TextReader::kEnd) {
      in.clear();  // the next key scan meets the end again
      return text;
    }
    if (isWhiteSpace(c) || c == '%' || c == '[') {
      in.unget();
      return text;
    }
    text.push_back(static_cast<char>(c));
  }
}

// The file is not taken; the first reason found is the one told.
void refuseFile(Scan& scan, uint64_t offset, const std::string& why) {
  if (scan.refusal) return;
  scan.refusal = scan.fileName.empty()
                     ? messages::invalidKeys(scan.title, why)
                     : messages::invalidNetworkFile(scan.fileName, scan.title, lineAt(scan.fileName, offset), why);
}

// A value outside the range of its field never reaches the settings (nor a run or a
// network): the message names the key, the value as written, the range and the file,
// and the setting keeps the value it had.
void refuseValue(Scan& scan, const Key& key, const std::string& value, const std::string& low,
                 const std::string& high) {
  scan.notes.push_back(messages::improperValue(scan.fileName, scan.title, keyLabel(key), value, low, high));
}

template <class Target>
void readBoundedNumber(Scan& scan, const Key& key, Target& target) {
  uint64_t offset = 0;
  const std::string text = readValueText(scan.in, offset);
  if (text.empty()) return;  // the file ends, or a key follows at once
  float value = 0.0f;
  if (!convertNumber(text.data(), text.size(), value)) {
    refuseFile(scan, offset, messages::valueIsNotANumber(text, keyLabel(key)));
    return;
  }
  const auto& range = std::get<ranges::Range<float>>(key.limit);
  if (!range.contains(value)) {
    refuseValue(scan, key, text, formatFloat(range.min), formatFloat(range.max));
    return;
  }
  target = value;
}

// A decimal integer value (no octal, no hexadecimal, no exponent); false, with the
// file refused, when the value is none.
bool readWholeNumber(Scan& scan, const std::string& label, int64_t& value, std::string& text) {
  uint64_t offset = 0;
  text = readValueText(scan.in, offset);
  if (text.empty()) return false;
  if (convertInteger(text.data(), text.size(), value)) return true;
  refuseFile(scan, offset, messages::valueIsNotWhole(text, label));
  return false;
}

// The value type of a field.
template <class T>
struct FieldValue {
  using type = T;
};
template <class T>
struct FieldValue<Relaxed<T>> {
  using type = T;
};

// Integer and unsigned keys. A value outside the key's range is refused as written. A
// key without a range stores a value beyond its field (a 16-bit one in Corvalo16) held
// at the field's limit: it never wraps.
template <class Target>
void readBoundedInteger(Scan& scan, const Key& key, Target& target) {
  int64_t value = 0;
  std::string text;
  if (!readWholeNumber(scan, keyLabel(key), value, text)) return;
  if (const auto* range = std::get_if<ranges::Range<int32_t>>(&key.limit)) {
    if (value < range->min || value > range->max) {
      refuseValue(scan, key, text, std::to_string(range->min), std::to_string(range->max));
      return;
    }
  }
  using F = typename FieldValue<Target>::type;
  target = static_cast<F>(std::clamp<int64_t>(value, std::numeric_limits<F>::min(), std::numeric_limits<F>::max()));
}

// The method token, stored as written; it must be one of the six.
void readMethod(Scan& scan, const Key& key, std::string& target) {
  uint64_t offset = 0;
  const std::string text = readValueText(scan.in, offset);
  if (text.empty()) return;
  std::string lower;
  for (char c : text) lower.push_back(lowerAscii(c));
  std::string tokens;
  for (int m = 1; m <= 6; ++m) {
    std::string token = methodToken(static_cast<TrainingMethod>(m));
    tokens += (m == 1 ? "" : m == 6 ? " and " : ", ") + token;
    for (char& c : token) c = lowerAscii(c);
    if (lower == token) {
      target = text;
      return;
    }
  }
  refuseFile(scan, offset, messages::valueIsNoneOf(text, keyLabel(key), tokens));
}

// A token key: a value that is none of the list refuses the file; no value gives the default.
template <class E>
void readTokenKey(Scan& scan, const TokenKey<E>& key) {
  if (!valueFollows(scan.in)) {
    scan.read.*key.field = E{};
    return;
  }
  uint64_t offset = 0;
  const std::string text = readValueText(scan.in, offset);
  if (text.empty()) return;
  if (const auto value = key.parse(text)) {
    scan.read.*key.field = *value;
    return;
  }
  std::string tokens;
  for (int32_t i = 0; i < key.count; ++i)
    tokens += std::string(i == 0 ? "" : i + 1 == key.count ? " and " : ", ") + key.token(static_cast<E>(i));
  std::string label = key.text;
  while (label.back() == ' ') label.pop_back();
  refuseFile(scan, offset, messages::valueIsNoneOf(text, label, tokens));
}

template <class E>
void writeTokenKey(AtomicFileWriter& out, const TokenKey<E>& key, const TrainingSettings& settings) {
  if (settings.*key.field == E{}) return;
  out.write(key.text);
  out.write(key.token(settings.*key.field));
  out.write(key.comment);
  out.endLine();
}

// Reads the value of a known key other than the layer keys.
void readValue(Scan& scan, const Key& key) {
  Field field = key.field(scan.read);
  switch (key.kind) {
    case Kind::Word: readMethod(scan, key, *std::get<std::string*>(field)); break;
    case Kind::Path: readRestOfLine(scan.in, *std::get<std::string*>(field), std::string::npos); break;
    case Kind::Number:
      std::visit(Overloaded{[&](float* f) { readBoundedNumber(scan, key, *f); },
                            [&](Relaxed<float>* f) { readBoundedNumber(scan, key, *f); }, [](auto*) {}},
                 field);
      break;
    case Kind::Integer:
      std::visit(Overloaded{[&](ProfileInt* f) { readBoundedInteger(scan, key, *f); },
                            [&](Relaxed<ProfileInt>* f) { readBoundedInteger(scan, key, *f); }, [](auto*) {}},
                 field);
      break;
    case Kind::Unsigned: readBoundedInteger(scan, key, *std::get<Relaxed<uint32_t>*>(field)); break;
    case Kind::Layers:
    case Kind::LayerData: break;
  }
}

// A layer count the size list can hold, or a message and no change.
void readLayerCount(Scan& scan) {
  int64_t count = 0;
  std::string text;
  if (!readWholeNumber(scan, "[LAYERS]", count, text)) return;
  const int32_t lowest = minHiddenLayers + 2;
  const int32_t highest = maxHiddenLayers + 2;
  if (count < lowest || count > highest) {
    scan.notes.push_back(messages::improperLayers(scan.fileName, scan.title, text, lowest, highest));
    scan.layerCountRefused = true;
    return;
  }
  scan.read.layerCount = static_cast<ProfileInt>(count);
  scan.layerCountRefused = false;
}

// The sizes on the [LAYERDATA] line; they are checked against the layer count once the
// whole file is read, so that the order of the two keys does not matter.
void readLayerData(Scan& scan) {
  scan.layerDataOffset = scan.in.position();
  std::vector<Scan::Size> sizes;
  size_t count = 0;
  while (valueFollows(scan.in)) {
    int64_t value = 0;
    std::string text;
    if (!readWholeNumber(scan, "[LAYERDATA]", value, text)) {
      if (!scan.refusal) break;  // a key follows on the same line
      return;
    }
    if (sizes.size() < kMaxLayers) sizes.push_back({value, text});
    ++count;
  }
  scan.layerData = std::move(sizes);
  scan.layerDataCount = count;
}

// One size for each layer; no size at all gives every layer the default 1. A size no
// network can have (below 1 or above the limit of its layer) is refused with a message
// and the entry keeps its value, so that the panel and the network constructor never
// see it.
void takeLayerData(Scan& scan) {
  if (!scan.layerData || scan.layerCountRefused) return;
  const int32_t count = scan.read.layerCount;
  const std::vector<Scan::Size>& sizes = *scan.layerData;
  if (scan.layerDataCount == 0) {
    for (int32_t i = 0; i < count; ++i) scan.read.layerSizes[i] = 1;
    return;
  }
  if (scan.layerDataCount != static_cast<size_t>(count)) {
    refuseFile(scan, scan.layerDataOffset, messages::layerDataCount(scan.layerDataCount, count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t limit = i == 0 ? profile.maxInputs : i == count - 1 ? profile.maxOutputs : maxHiddenNeurons;
    if (sizes[i].value < 1 || sizes[i].value > limit) {
      scan.notes.push_back(messages::improperNeurons(scan.fileName, scan.title, i, sizes[i].text, limit));
      continue;
    }
    scan.read.layerSizes[i] = static_cast<ProfileInt>(sizes[i].value);
  }
}

// Each weight bound was in its range; the pair must be too. When the minimum exceeds
// the maximum, both keep the values they had before the file.
void checkWeightBounds(Scan& scan, const TrainingSettings& settings) {
  TrainingSettings& s = scan.read;
  if (s.minWeights <= s.maxWeights) return;
  scan.notes.push_back(
      messages::improperWeightBounds(scan.fileName, scan.title, formatFloat(s.minWeights), formatFloat(s.maxWeights)));
  s.minWeights = settings.minWeights;
  s.maxWeights = settings.maxWeights;
}

// "[TARGETCOLUMNS] 5 6", "[IGNOREDCOLUMNS] 1": columns of a CSV file by their 1-based
// numbers. A column number below 1 or beyond any file's width is refused with a message.
struct ColumnsKey {
  const char* text;
  const char* name;
  const char* comment;
  const char* what;  // "target column", for the message
  std::vector<int32_t> TrainingSettings::*field;
};

const ColumnsKey kTargetColumnsKey{"[TARGETCOLUMNS] ", "targetcolumns", "\t%target columns of CSV data",
                                   "target column", &TrainingSettings::targetColumns};
const ColumnsKey kIgnoredColumnsKey{"[IGNOREDCOLUMNS] ", "ignoredcolumns", "\t%ignored columns of CSV data",
                                    "ignored column", &TrainingSettings::ignoredColumns};

void readColumns(Scan& scan, const ColumnsKey& key) {
  std::vector<int32_t>& columns = scan.read.*key.field;
  columns.clear();
  const int32_t widest = profile.maxInputs + profile.maxOutputs;
  std::string label = key.text;
  while (label.back() == ' ') label.pop_back();
  while (valueFollows(scan.in)) {
    int64_t column = 0;
    std::string text;
    if (!readWholeNumber(scan, label, column, text)) return;
    if (column < 1 || column > widest) {
      scan.notes.push_back(messages::improperColumn(scan.fileName, scan.title, key.what, text, widest));
      continue;
    }
    if (static_cast<int32_t>(columns.size()) < widest) columns.push_back(static_cast<int32_t>(column));
  }
}

// Written only when it is not the default, so that other network files stay as they were.
void writeColumns(AtomicFileWriter& out, const ColumnsKey& key, const TrainingSettings& settings) {
  const std::vector<int32_t>& columns = settings.*key.field;
  if (columns.empty()) return;
  out.write(key.text);
  for (int32_t column : columns) {
    out.writeInt(column);
    out.put(' ');
  }
  out.write(key.comment);
  out.endLine();
}

// "[CLASSCOLUMNS] digit kind": CSV target columns of class labels, as names separated by
// blanks; a later key replaces an earlier one, an empty value clears them. A name is
// kept to its first kMaxNameLength characters (no header name is that long).
constexpr const char* kClassColumnsKey = "classcolumns";
constexpr size_t kMaxNameLength = 1000;

void readClassColumns(Scan& scan) {
  TextReader& in = scan.in;
  std::vector<std::string>& columns = scan.read.classColumns;
  columns.clear();
  const size_t widest = static_cast<size_t>(profile.maxInputs + profile.maxOutputs);
  while (valueFollows(in)) {
    std::string name;
    for (int c = in.get(); c != TextReader::kEnd && !isWhiteSpace(c); c = in.get())
      if (name.size() < kMaxNameLength) name.push_back(static_cast<char>(c));
    if (in.eof()) {
      in.clear();
      if (name.empty()) break;
    } else {
      in.unget();
    }
    if (columns.size() < widest) columns.push_back(std::move(name));
  }
}

void writeClassColumns(AtomicFileWriter& out, const TrainingSettings& settings) {
  if (settings.classColumns.empty()) return;
  out.write("[CLASSCOLUMNS] ");
  for (const std::string& name : settings.classColumns) {
    out.write(name);
    out.put(' ');
  }
  out.write("\t%class label columns of CSV data");
  out.endLine();
}

// A relative data file name means a file beside the network file.
void resolveBeside(std::string& name, const std::string& networkFile) {
  if (name.empty() || name[0] == '/') return;
  size_t slash = networkFile.rfind('/');
  if (slash == std::string::npos) return;
  name.insert(0, networkFile, 0, slash + 1);
}

// How a data file name is stored: relative to the network file's folder when the file
// lies in that folder or below it, so that the folder can move; absolute elsewhere, so
// that the name does not depend on the folder the program runs in.
std::string storedName(const std::string& name, const std::string& networkFile) {
  namespace fs = std::filesystem;
  if (name.empty()) return name;
  std::error_code ec;
  const fs::path file = fs::absolute(name, ec).lexically_normal();
  if (ec) return name;
  const fs::path folder = fs::absolute(networkFile, ec).lexically_normal().parent_path();
  if (ec) return file.string();
  const fs::path relative = file.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return file.string();
  return relative.string();
}

}  // namespace

bool nextKey(TextReader& in, std::string& key) {
  key.clear();
  int c;
  do {
    c = in.get();
    if (c == TextReader::kEnd) return false;
  } while (c != '[');
  for (;;) {
    c = in.get();
    if (c == TextReader::kEnd) return false;
    if (c == ']') return true;
    // A longer key is no key of the table, whatever its tail.
    if (key.size() < kMaxKeyLength) key.push_back(lowerAscii(static_cast<char>(c)));
  }
}

namespace {

// Every key of `scan.in` onto a copy of `settings`: the settings read, or why not;
// `pathRead` tells which data file names were read.
NetworkFileRead parseKeys(Scan& scan, const TrainingSettings& settings, bool (&pathRead)[3]) {
  NetworkFileRead result;
  result.status = NetworkFileRead::Status::Refused;
  scan.read = settings;
  TrainingSettings defaults;

  std::string name;
  bool anyKey = false;
  while (!scan.refusal && nextKey(scan.in, name)) {
    if (name == kTargetColumnsKey.name || name == kIgnoredColumnsKey.name) {
      anyKey = true;
      readColumns(scan, name == kTargetColumnsKey.name ? kTargetColumnsKey : kIgnoredColumnsKey);
      continue;
    }
    if (name == kClassColumnsKey) {
      anyKey = true;
      readClassColumns(scan);
      continue;
    }
    if (name == kHiddenKey.name || name == kOutputKey.name || name == kInitKey.name || name == kScalingKey.name) {
      anyKey = true;
      if (name == kHiddenKey.name) readTokenKey(scan, kHiddenKey);
      if (name == kOutputKey.name) readTokenKey(scan, kOutputKey);
      if (name == kInitKey.name) readTokenKey(scan, kInitKey);
      if (name == kScalingKey.name) readTokenKey(scan, kScalingKey);
      continue;
    }
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (name == k.name) key = &k;
    if (!key) continue;
    anyKey = true;
    if (key->kind == Kind::LayerData) {
      readLayerData(scan);
      continue;
    }
    if (key->kind == Kind::Path) pathRead[key - &kKeys[24]] = true;
    if (!valueFollows(scan.in)) {
      copyField(*key, scan.read, defaults);
      if (key->kind == Kind::Layers) scan.layerCountRefused = false;
      continue;
    }
    if (key->kind == Kind::Layers)
      readLayerCount(scan);
    else
      readValue(scan, *key);
  }
  scan.in.close();
  if (!scan.refusal) takeLayerData(scan);
  if (scan.refusal) {
    result.problem = std::move(scan.refusal);
    return result;
  }
  // Any other file (prose, a data file chosen by mistake) would open as the defaults
  // and take the place of the network the user has.
  if (!anyKey) {
    result.problem = messages::notANetworkFile(scan.fileName, scan.title);
    return result;
  }
  checkWeightBounds(scan, settings);
  result.notes = std::move(scan.notes);
  result.settings = scan.read;
  result.status = NetworkFileRead::Status::Ok;
  return result;
}

}  // namespace

NetworkFileRead parseNetworkFile(const std::string& fileName, const TrainingSettings& base) {
  Scan scan;
  if (!scan.in.open(fileName)) {
    NetworkFileRead notRead;
    notRead.notOpened = scan.in.openError();
    return notRead;
  }
  scan.fileName = fileName;
  scan.title = messageFileName(fileName);
  bool pathRead[3] = {false, false, false};
  NetworkFileRead read = parseKeys(scan, base, pathRead);
  if (read.status != NetworkFileRead::Status::Ok) return read;
  if (pathRead[0]) resolveBeside(read.settings.trainingFile, fileName);
  if (pathRead[1]) resolveBeside(read.settings.weightsFile, fileName);
  if (pathRead[2]) resolveBeside(read.settings.testFile, fileName);
  return read;
}

NetworkFileRead parseNetworkKeys(const std::string& text, const std::string& source, const TrainingSettings& base) {
  Scan scan;
  if (!scan.in.openText(text)) return {};
  scan.title = source;
  bool pathRead[3] = {false, false, false};
  return parseKeys(scan, base, pathRead);
}

bool isNetworkKey(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(lowerAscii(c));
  // The keys that the reader takes besides those of kKeys.
  for (const char* other : {kTargetColumnsKey.name, kIgnoredColumnsKey.name, kClassColumnsKey, kHiddenKey.name,
                            kOutputKey.name, kInitKey.name, kScalingKey.name})
    if (lower == other) return true;
  for (const Key& k : kKeys)
    if (lower == k.name) return true;
  return false;
}

FileStatus writeNetworkFile(const TrainingSettings& written, const std::string& fileName) {
  // The key table reaches the fields through a settings record it may also fill.
  TrainingSettings settings = written;
  AtomicFileWriter out;
  if (!out.open(fileName)) return {false, out.error()};
  for (const Key& key : kKeys) {
    if (key.onlyWhenSet && unset(key, settings)) continue;
    out.write(key.text);
    Field field = key.field(settings);
    switch (key.kind) {
      case Kind::Word: out.write(*std::get<std::string*>(field)); break;
      case Kind::Path: out.write(storedName(*std::get<std::string*>(field), fileName)); break;
      case Kind::Number:
        std::visit(Overloaded{[&](float* f) { out.writeFloat(*f); }, [&](Relaxed<float>* f) { out.writeFloat(*f); },
                              [](auto*) {}},
                   field);
        break;
      case Kind::Integer:
        std::visit(Overloaded{[&](ProfileInt* f) { out.writeInt(*f); },
                              [&](Relaxed<ProfileInt>* f) { out.writeInt(*f); }, [](auto*) {}},
                   field);
        break;
      case Kind::Unsigned: out.writeUnsigned(*std::get<Relaxed<uint32_t>*>(field)); break;
      case Kind::Layers: out.writeInt(settings.layerCount); break;
      case Kind::LayerData:
        for (int32_t i = 0; i < settings.layerCount; ++i) {
          out.writeInt(settings.layerSizes[i]);
          out.put(' ');
        }
        break;
    }
    out.write(key.comment);
    out.endLine();
  }
  writeTokenKey(out, kHiddenKey, settings);
  writeTokenKey(out, kOutputKey, settings);
  writeTokenKey(out, kInitKey, settings);
  writeColumns(out, kTargetColumnsKey, settings);
  writeClassColumns(out, settings);
  writeColumns(out, kIgnoredColumnsKey, settings);
  writeTokenKey(out, kScalingKey, settings);
  return out.commitStatus();
}

}  // namespace corvalo
