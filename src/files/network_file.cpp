// The network file: every setting as "[KEY] value", one per line, with a comment after
// the value. The reader takes the keys in any order and case and ignores unknown ones.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "checks/field_checks.h"
#include "settings/ascii.h"
#include "files/files.h"
#include "settings/profile.h"
#include "settings/ranges.h"
#include "files/text_writer.h"
#include "files/ui.h"

namespace corvalo {

using namespace files_ui;

namespace {

enum class Kind { Word, Number, Integer, Unsigned, Layers, LayerData, Path };

using Field = std::variant<std::string*, float*, Relaxed<float>*, ProfileInt*, Relaxed<ProfileInt>*,
                           Relaxed<uint32_t>*, ProfileInt (*)[kMaxLayers]>;

// The legal range of a numeric key: the range of the field that shows it.
using Limit = std::variant<std::monostate, ranges::Range<float>, ranges::Range<int32_t>>;

struct Key {
  const char* text;     // what the writer puts before the value
  const char* name;     // what the reader compares with, lower case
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
    {"[GAIN] ", "gain", Kind::Number, "\t\t%learning gain",
     [](TrainingSettings& s) -> Field { return &s.gain; }, ranges::gain},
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
    {"[TRAININGFILE] ", "trainingfile", Kind::Path, "",
     [](TrainingSettings& s) -> Field { return &s.trainingFile; }},
    {"[WEIGHTSFILE] ", "weightsfile", Kind::Path, "",
     [](TrainingSettings& s) -> Field { return &s.weightsFile; }},
    {"[TESTFILE] ", "testfile", Kind::Path, "",
     [](TrainingSettings& s) -> Field { return &s.testFile; }},
    {"[KEEPBEST] ", "keepbest", Kind::Integer, "\t\t%end with the network of the best testing error",
     [](TrainingSettings& s) -> Field { return &s.keepBest; }, ranges::keepBest, true},
    {"[PATIENCE] ", "patience", Kind::Unsigned, "\t\t%epochs without a better testing error before stopping",
     [](TrainingSettings& s) -> Field { return &s.patience; }, ranges::patience, true},
};

// An optional key still at 0.
bool unset(const Key& key) {
  return std::visit(Overloaded{[](Relaxed<int32_t>* f) { return *f == 0; },
                               [](Relaxed<uint32_t>* f) { return *f == 0u; },
                               [](auto*) { return false; }},
                    key.field(settings));
}

std::function<void()>& beforeWrite() {
  static std::function<void()> hook;
  return hook;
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

// A layer count the size list can hold, or a message and no change.
void readLayerCount(TextReader& in, const std::string& title) {
  int32_t count = settings.layerCount;
  if (!readInteger(in, count)) return;
  const int32_t lowest = minHiddenLayers + 2;
  const int32_t highest = maxHiddenLayers + 2;
  if (count < lowest || count > highest) {
    message(format("Improper # of layers in network file\n%s contains %d layers.\n"
                   "The number of layers must be between %d and %d",
                   title.c_str(), count, lowest, highest),
            "Error");
    return;
  }
  settings.layerCount = count;
}

// The layer sizes; a size no network can have (below 1 or above the limit of its layer)
// is refused with a message and the entry keeps its value, so that the panel and the
// network constructor never see it.
void readLayerData(TextReader& in, const std::string& title) {
  const int32_t count = settings.layerCount;
  for (int32_t i = 0; i < count; ++i) {
    if (!valueFollows(in)) {
      for (; i < count; ++i) settings.layerSizes[i] = 1;
      return;
    }
    int32_t size = settings.layerSizes[i];
    if (!readInteger(in, size)) return;
    const int32_t limit = i == 0           ? profile.maxInputs
                          : i == count - 1 ? profile.maxOutputs
                                           : maxHiddenNeurons;
    if (size < 1 || size > limit) {
      message(format("Improper # of neurons in network file\n%s gives layer %d %d neurons.\n"
                     "The legal range is between 1 and %d",
                     title.c_str(), i, size, limit),
              "Error");
      continue;
    }
    settings.layerSizes[i] = size;
  }
}

// The key as the writer writes it, without the blanks after it: "[GAIN]".
std::string keyLabel(const Key& key) {
  std::string label = key.text;
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}

// A value outside the range of its field never reaches the settings (nor a run or a
// network): the message names the key, the value as written, the range and the file,
// and the setting keeps the value it had.
void refuseValue(const Key& key, const std::string& value, const std::string& low,
                 const std::string& high, const std::string& title) {
  message(format("Improper value in network file\n%s gives %s the value %s.\n"
                 "The legal range is between %s and %s",
                 title.c_str(), keyLabel(key).c_str(), value.c_str(), low.c_str(), high.c_str()),
          "Error");
}

template <class Target>
void readBoundedNumber(TextReader& in, const Key& key, Target& target, const std::string& title) {
  char token[kMaxTokenLength];
  const size_t length = in.readToken(token);
  if (length == 0) return;  // the file ended before a number
  const float value = convertToken(token, length);
  const auto& range = std::get<ranges::Range<float>>(key.limit);
  if (!range.contains(value)) {
    refuseValue(key, std::string(token, length), formatFloat(range.min), formatFloat(range.max),
                title);
    return;
  }
  target = value;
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

// Integer and unsigned keys, read as 32 bits; a value beyond 32 bits is refused as the
// clamped value. A key without a range stores a value beyond its field (a 16-bit one in
// Corvalo16) held at the field's limit: it never wraps.
template <class Target, class Value>
void readBoundedInteger(TextReader& in, const Key& key, Target& target, const std::string& title,
                        bool (*read)(TextReader&, Value&)) {
  Value value = target;
  if (!read(in, value)) return;
  if (const auto* range = std::get_if<ranges::Range<int32_t>>(&key.limit)) {
    const int64_t wide = value;
    if (wide < range->min || wide > range->max) {
      refuseValue(key, std::to_string(wide), std::to_string(range->min),
                  std::to_string(range->max), title);
      return;
    }
  }
  using F = typename FieldValue<Target>::type;
  target = static_cast<F>(std::clamp<int64_t>(value, std::numeric_limits<F>::min(), std::numeric_limits<F>::max()));
}

// Reads the value of a known key other than the layer keys.
void readValue(TextReader& in, const Key& key, const std::string& title) {
  Field field = key.field(settings);
  switch (key.kind) {
    case Kind::Word: {
      char word[kMethodNameMax + 1];
      if (readWord(in, word, sizeof word) > 0) *std::get<std::string*>(field) = word;
      break;
    }
    case Kind::Path:
      readRestOfLine(in, *std::get<std::string*>(field), std::string::npos);
      break;
    case Kind::Number:
      std::visit(Overloaded{[&](float* f) { readBoundedNumber(in, key, *f, title); },
                            [&](Relaxed<float>* f) { readBoundedNumber(in, key, *f, title); },
                            [](auto*) {}},
                 field);
      break;
    case Kind::Integer:
      std::visit(Overloaded{[&](ProfileInt* f) { readBoundedInteger(in, key, *f, title, readInteger); },
                            [&](Relaxed<ProfileInt>* f) { readBoundedInteger(in, key, *f, title, readInteger); },
                            [](auto*) {}},
                 field);
      break;
    case Kind::Unsigned:
      readBoundedInteger(in, key, *std::get<Relaxed<uint32_t>*>(field), title, readUnsigned);
      break;
    case Kind::Layers:
    case Kind::LayerData:
      break;
  }
}

// Each weight bound was in its range; the pair must be too. When the minimum exceeds
// the maximum, both keep the values they had before the file.
void checkWeightBounds(float minBefore, float maxBefore, const std::string& title) {
  if (settings.minWeights <= settings.maxWeights) return;
  message(format("Improper weight bounds in network file\n%s gives [MINWEIGHTS] %s above "
                 "[MAXWEIGHTS] %s.\nThe minimum may not exceed the maximum",
                 title.c_str(), formatFloat(settings.minWeights).c_str(),
                 formatFloat(settings.maxWeights).c_str()),
          "Error");
  settings.minWeights = minBefore;
  settings.maxWeights = maxBefore;
}

// "[TARGETCOLUMNS] 5 6": the columns of a CSV file that hold the targets. A column
// number below 1 or beyond any file's width is refused with a message.
constexpr const char* kTargetColumnsKey = "targetcolumns";

void readTargetColumns(TextReader& in, const std::string& title) {
  settings.targetColumns.clear();
  const int32_t widest = profile.maxInputs + profile.maxOutputs;
  while (valueFollows(in)) {
    int32_t column = 0;
    if (!readInteger(in, column)) return;
    if (column < 1 || column > widest) {
      message(format("Improper target column in network file\n%s names column %d.\n"
                     "Columns are numbered from 1 to %d",
                     title.c_str(), column, widest),
              "Error");
      continue;
    }
    if (static_cast<int32_t>(settings.targetColumns.size()) < widest) settings.targetColumns.push_back(column);
  }
}

// Written only when it is not the default, so that other network files stay as they were.
void writeTargetColumns(AtomicFileWriter& out) {
  if (settings.targetColumns.empty()) return;
  out.write("[TARGETCOLUMNS] ");
  for (int32_t column : settings.targetColumns) {
    out.writeInt(column);
    out.put(' ');
  }
  out.write("\t%target columns of CSV data");
  out.endLine();
}

// "[CLASSCOLUMNS] digit kind": CSV target columns of class labels, as names separated by
// blanks; a later key replaces an earlier one, an empty value clears them. A name is
// kept to its first kMaxNameLength characters (no header name is that long).
constexpr const char* kClassColumnsKey = "classcolumns";
constexpr size_t kMaxNameLength = 1000;

void readClassColumns(TextReader& in) {
  settings.classColumns.clear();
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
    if (settings.classColumns.size() < widest) settings.classColumns.push_back(std::move(name));
  }
}

void writeClassColumns(AtomicFileWriter& out) {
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

void setBeforeNetworkWrite(std::function<void()> hook) { beforeWrite() = std::move(hook); }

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
    if (key.size() < kMaxKeyLength)
      key.push_back(lowerAscii(static_cast<char>(c)));
  }
}

bool readNetworkFile(const std::string& fileName) {
  TextReader in;
  if (!in.open(fileName)) return false;
  const std::string title = messageFileName(fileName);
  TrainingSettings defaults;
  bool pathRead[3] = {false, false, false};
  const float minBefore = settings.minWeights;
  const float maxBefore = settings.maxWeights;

  std::string name;
  bool anyKey = false;
  while (nextKey(in, name)) {
    if (name == kTargetColumnsKey) {
      anyKey = true;
      readTargetColumns(in, title);
      continue;
    }
    if (name == kClassColumnsKey) {
      anyKey = true;
      readClassColumns(in);
      continue;
    }
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (name == k.name) key = &k;
    if (!key) continue;
    anyKey = true;
    if (key->kind == Kind::LayerData) {
      readLayerData(in, title);
      continue;
    }
    if (key->kind == Kind::Path) pathRead[key - &kKeys[24]] = true;
    if (!valueFollows(in)) {
      copyField(*key, settings, defaults);
      continue;
    }
    if (key->kind == Kind::Layers)
      readLayerCount(in, title);
    else
      readValue(in, *key, title);
  }
  in.close();
  // Any other file (prose, a data file chosen by mistake) would open as the defaults
  // and take the place of the network the user has.
  if (!anyKey) {
    message(format("Not a network file\n%s holds none of the keys of a network file, "
                   "such as [LAYERS] or [TRAINING]",
                   title.c_str()),
            "Error");
    return false;
  }
  checkWeightBounds(minBefore, maxBefore, title);

  if (pathRead[0]) resolveBeside(settings.trainingFile, fileName);
  if (pathRead[1]) resolveBeside(settings.weightsFile, fileName);
  if (pathRead[2]) resolveBeside(settings.testFile, fileName);
  return true;
}

bool writeNetworkFile(const std::string& fileName) {
  if (beforeWrite()) beforeWrite()();
  AtomicFileWriter out;
  if (!out.open(fileName)) return false;
  for (const Key& key : kKeys) {
    if (key.onlyWhenSet && unset(key)) continue;
    out.write(key.text);
    Field field = key.field(settings);
    switch (key.kind) {
      case Kind::Word:
        out.write(*std::get<std::string*>(field));
        break;
      case Kind::Path:
        out.write(storedName(*std::get<std::string*>(field), fileName));
        break;
      case Kind::Number:
        std::visit(Overloaded{[&](float* f) { out.writeFloat(*f); },
                              [&](Relaxed<float>* f) { out.writeFloat(*f); }, [](auto*) {}},
                   field);
        break;
      case Kind::Integer:
        std::visit(Overloaded{[&](ProfileInt* f) { out.writeInt(*f); },
                              [&](Relaxed<ProfileInt>* f) { out.writeInt(*f); }, [](auto*) {}},
                   field);
        break;
      case Kind::Unsigned:
        out.writeUnsigned(*std::get<Relaxed<uint32_t>*>(field));
        break;
      case Kind::Layers:
        out.writeInt(settings.layerCount);
        break;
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
  writeTargetColumns(out);
  writeClassColumns(out);
  return out.commit();
}

}  // namespace corvalo
