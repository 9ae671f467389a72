/*
 * Stores the scaling of a network's inputs and targets as JSON, reads it back with a check on each
 * field it uses, and turns network outputs into target values. Writing goes from a Scaling through
 * scalingJson to a file. Reading loads the whole text, parses it and hands it to scalingFrom,
 * whose helpers throw a ScaleFault at the first bad field; readScaleFile turns that into its error
 * text. Columns are 0-based in memory and 1-based in the file, so both directions shift by one.
 * Output positions follow the order of the targets, each taking as many places as its width.
 */
#include "core/formats/csv/scaling.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/formats/text_reader.h"
#include "core/formats/text_writer.h"

namespace corvalo {

size_t Scaling::outputCount() const {
  size_t n = 0;
  // This sum is also the number of floats that unscaleOutputs steps over, so its buffer must hold
  // at least that many.
  for (const TargetScale& t : targets) n += t.width();
  return n;
}

std::vector<ClassOutputs> classOutputs(const Scaling& scaling) {
  std::vector<ClassOutputs> classes;
  int32_t first = 0;
  for (const TargetScale& t : scaling.targets) {
    if (!t.labels.empty()) classes.push_back(ClassOutputs{first, t.labels});
    // Numeric targets advance the position too: a class target that follows one target of width 1
    // gets first = 1, not 0.
    first += static_cast<int32_t>(t.width());
  }
  return classes;
}

void unscaleOutputs(const Scaling& scaling, float* outputs) {
  for (const TargetScale& t : scaling.targets) {
    // Works in place, so a second call on the same buffer would unscale twice. The outputs of a
    // class target are left as the network gave them.
    if (t.labels.empty()) *outputs = t.scale.undo(*outputs);
    outputs += t.width();
  }
}

std::string scaleFileNameFor(const std::string& networkFile) {
  const size_t slash = networkFile.rfind('/');
  const size_t dot = networkFile.rfind('.');
  // A dot counts only inside the last path part and not as its first character: "runs.v2/net"
  // gives "runs.v2/net.scale", "runs/net.json" gives "runs/net.scale", and "runs/.net" gives
  // "runs/.net.scale".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? networkFile.substr(0, dot) : networkFile) + ".scale";
}

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "corvalo-scale";
// Version 2 adds standardised targets ("mean" and "sd"); a file without them is still
// written as version 1, so that it reads where it was read before.
constexpr int kVersion = 1;
constexpr int kStandardizedVersion = 2;

Json columnJson(size_t column, const ColumnScale& s) {
  Json j{{"column", column + 1}, {"min", s.min}, {"max", s.max}, {"scaled", s.scaled}};
  // min and max are written for a standardised column as well, because columnFrom requires them in
  // every entry it reads.
  if (s.standardized) {
    j["mean"] = s.mean;
    j["sd"] = s.sd;
  }
  return j;
}

// A fault of a scale file, thrown while it is read and returned as its message. Every
// one names the field as a path ("targets[1].min").
struct ScaleFault {
  std::string text;
};

std::string described(const Json& j) {
  if (j.is_null()) return "null";
  const std::string type = j.type_name();
  return (type == "object" || type == "array" ? "an " : "a ") + type;
}

// A number or a string as written (at most 40 characters), anything else by its kind.
std::string shown(const Json& j) {
  if (!j.is_number() && !j.is_string()) return described(j);
  // dump keeps the quotes around a string, so a message tells the text "2" from the number 2.
  std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return text;
}

// Ends the reading with a fault of the field at `path` (of the whole file when empty).
[[noreturn]] void refuse(const std::string& path, const std::string& what) {
  throw ScaleFault{(path.empty() ? "the file" : "\"" + path + "\"") + " " + what};
}

// An empty path means the top level: "version" stays as it is, while "targets[1]" and "min" become
// "targets[1].min".
std::string joined(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

// The member `key` of the object at `path`.
const Json& member(const Json& object, const std::string& path, const char* key) {
  // Tested before the lookup, so that an entry of the wrong kind is reported as such and not as a
  // missing member. The reference returned points into the document, which must outlive it.
  if (!object.is_object()) refuse(path, "is " + described(object) + "; an object is expected");
  const auto it = object.find(key);
  if (it == object.end()) refuse(joined(path, key), "is missing");
  return *it;
}

const Json& arrayMember(const Json& object, const std::string& path, const char* key) {
  const Json& j = member(object, path, key);
  if (!j.is_array()) refuse(joined(path, key), "is " + described(j) + "; an array is expected");
  return j;
}

double numberMember(const Json& object, const std::string& path, const char* key) {
  const Json& j = member(object, path, key);
  if (!j.is_number()) refuse(joined(path, key), "is " + described(j) + "; a number is expected");
  const double v = j.get<double>();
  // Callers can therefore compare the result without regard to NaN or infinity.
  if (!std::isfinite(v)) refuse(joined(path, key), "is out of range");
  return v;
}

// A whole number from `low` to `high`.
uint64_t wholeMember(const Json& object, const std::string& path, const char* key, uint64_t low, uint64_t high) {
  const Json& j = member(object, path, key);
  // The sign is settled before the conversion to unsigned, where -1 would turn into a huge
  // positive number.
  const bool negative = j.is_number_integer() && !j.is_number_unsigned() && j.get<int64_t>() < 0;
  const uint64_t v = j.is_number_integer() && !negative ? j.get<uint64_t>() : 0;
  // The kind and the sign are tested again because v is 0 for a refused value, which would pass if
  // low were 0. A number written as 2.0 is refused too, since it is parsed as floating point.
  if (!j.is_number_integer() || negative || v < low || v > high)
    refuse(joined(path, key), "is " + shown(j) + "; a whole number from " + std::to_string(low) + " to " +
                                  std::to_string(high) + " is expected");
  return v;
}

ColumnScale columnFrom(const Json& j, const std::string& path) {
  ColumnScale s;
  s.min = numberMember(j, path, "min");
  s.max = numberMember(j, path, "max");
  // Equal bounds are accepted, as for a column that holds one value throughout.
  if (s.min > s.max) refuse(path + ".min", "is above its max");
  const Json& scaled = member(j, path, "scaled");
  if (!scaled.is_boolean()) refuse(path + ".scaled", "is " + described(scaled) + "; true or false is expected");
  s.scaled = scaled.get<bool>();
  return s;
}

// A target column: min-max as an input, or standardised when it has a mean and an sd.
ColumnScale targetColumnFrom(const Json& j, const std::string& path, int version) {
  ColumnScale s = columnFrom(j, path);
  // In a version 1 file a mean or sd is ignored. In version 2 either one makes both required, so
  // an entry with only a mean is refused for its missing sd.
  if (version < kStandardizedVersion || !(j.contains("mean") || j.contains("sd"))) return s;
  s.standardized = true;
  s.mean = numberMember(j, path, "mean");
  s.sd = numberMember(j, path, "sd");
  if (!(s.sd > 0.0)) refuse(path + ".sd", "is not above 0");
  return s;
}

// The 0-based column of an entry; each column belongs to one entry.
size_t columnIndex(const Json& j, const std::string& path, size_t columns, std::unordered_set<size_t>& used) {
  const auto column = static_cast<size_t>(wholeMember(j, path, "column", 1, columns) - 1);
  // insert reports false for a column already in the set. With 5 columns the file may name 1 to 5,
  // kept as 0 to 4, and the message adds the 1 back.
  if (!used.insert(column).second)
    refuse(path + ".column", "is " + std::to_string(column + 1) + ", a column named before");
  return column;
}

// Where a text stops being JSON: the parser's events, of which only the fault counts.
class FaultPlace : public nlohmann::json_sax<Json> {
 public:
  size_t position = 0;
  bool overflow = false;

  // Returning true here and in the other events keeps the parser going until it meets the fault.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t at, const std::string&, const Json::exception& e) override {
    position = at;
    overflow = e.id == 406;  // a number beyond double precision
    // Stops the parser, so position and overflow describe the first fault.
    return false;
  }
};

Scaling scalingFrom(const Json& j) {
  // The format is checked first, so that some other JSON file is refused for what it is and not
  // for a field it lacks.
  const Json& format = member(j, "", "format");
  if (!format.is_string() || format.get<std::string>() != kFormat)
    refuse("format", "is " + shown(format) + "; a Corvalo scale file has \"" + kFormat + "\"");
  const int version = static_cast<int>(wholeMember(j, "", "version", kVersion, kStandardizedVersion));
  Scaling s;
  // At least two, since one input and one target are required and they cannot share a column. This
  // must be read before the entries, whose column numbers are checked against it.
  s.columns = wholeMember(j, "", "columns", 2, std::numeric_limits<uint32_t>::max());
  // Shared by the inputs and the targets, so a column cannot be both. A column that no entry names
  // is accepted.
  std::unordered_set<size_t> used;
  const Json& inputs = arrayMember(j, "", "inputs");
  if (inputs.empty()) refuse("inputs", "is empty");
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = "inputs[" + std::to_string(i) + "]";
    // inputColumns and inputs grow together: the same index in both describes one input.
    s.inputColumns.push_back(columnIndex(inputs[i], path, s.columns, used));
    s.inputs.push_back(columnFrom(inputs[i], path));
  }
  const Json& targets = arrayMember(j, "", "targets");
  if (targets.empty()) refuse("targets", "is empty");
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string path = "targets[" + std::to_string(i) + "]";
    TargetScale t;
    t.column = columnIndex(targets[i], path, s.columns, used);
    // Labels decide the kind of target: when they are present, any min, max or mean in the entry
    // is not read and the scale keeps its defaults.
    if (targets[i].contains("labels")) {
      const Json& labels = arrayMember(targets[i], path, "labels");
      if (labels.empty()) refuse(path + ".labels", "is empty");
      for (size_t k = 0; k < labels.size(); ++k) {
        if (!labels[k].is_string())
          refuse(path + ".labels[" + std::to_string(k) + "]", "is " + described(labels[k]) + "; a string is expected");
        t.labels.push_back(labels[k].get<std::string>());
      }
    } else {
      t.scale = targetColumnFrom(targets[i], path, version);
    }
    s.targets.push_back(std::move(t));
  }
  if (j.contains("names")) {
    const Json& names = arrayMember(j, "", "names");
    // Names are optional, but when given there must be one for each column of the file, including
    // columns that are neither input nor target.
    if (names.size() != s.columns)
      refuse("names", "has " + std::to_string(names.size()) + " names for " + std::to_string(s.columns) + " columns");
    for (size_t k = 0; k < names.size(); ++k) {
      if (!names[k].is_string())
        refuse("names[" + std::to_string(k) + "]", "is " + described(names[k]) + "; a string is expected");
      s.names.push_back(names[k].get<std::string>());
    }
  }
  return s;
}

}  // namespace

std::string scalingJson(const Scaling& scaling) {
  Json inputs = Json::array();
  // inputColumns must be at least as long as inputs, as the same index is used for both.
  for (size_t i = 0; i < scaling.inputs.size(); ++i)
    inputs.push_back(columnJson(scaling.inputColumns[i], scaling.inputs[i]));
  Json targets = Json::array();
  int version = kVersion;
  for (const TargetScale& t : scaling.targets) {
    // One standardised numeric target is enough to raise the version of the whole file; without
    // the higher number targetColumnFrom would drop its mean and sd.
    if (t.labels.empty() && t.scale.standardized) version = kStandardizedVersion;
    if (t.labels.empty()) {
      targets.push_back(columnJson(t.column, t.scale));
    } else {
      targets.push_back(Json{{"column", t.column + 1}, {"labels", t.labels}});
    }
  }
  Json j = {{"format", kFormat},
            {"version", version},
            {"columns", scaling.columns},
            {"inputs", inputs},
            {"targets", targets}};
  // Left out when empty, because the reader would refuse an empty list as too short.
  if (!scaling.names.empty()) j["names"] = scaling.names;
  // Invalid UTF-8 in a label is replaced rather than refused.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

FileStatus writeScaleFile(const Scaling& scaling, const std::string& fileName) {
  AtomicFileWriter out;
  if (!out.open(fileName)) return {false, out.error()};
  out.write(scalingJson(scaling));
  // The outcome of the write is not looked at on its own; the caller learns of success or failure
  // from this status.
  return out.commitStatus();
}

// Whenever nothing is returned, error holds the reason. notOpened may be null and is set only when
// opening failed, which lets a caller tell that case from faulty content.
std::optional<Scaling> readScaleFile(const std::string& fileName, std::string& error,
                                     std::optional<FileError>* notOpened) {
  std::string text;
  {
    TextReader in;
    if (!in.open(fileName)) {
      error = "the file cannot be opened";
      if (notOpened) *notOpened = in.openError();
      return std::nullopt;
    }
    // The character is compared as an int before it is narrowed, so the end mark is recognised
    // ahead of the conversion to char.
    for (int c = in.get(); c != TextReader::kEnd; c = in.get()) text.push_back(static_cast<char>(c));
  }
  // With exceptions off, a fault yields a discarded value that carries no position.
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    FaultPlace place;
    // The same text is parsed a second time, only after a failure, to find where it went wrong. A
    // number such as 1e999 is well-formed but beyond double, hence the separate message.
    Json::sax_parse(text, &place);
    error = std::string(place.overflow ? "the file holds a number out of range" : "the file is no valid JSON") +
            " at " + placeOf(text, place.position);
    return std::nullopt;
  }
  try {
    // Only a ScaleFault is caught here; any other exception, such as running out of memory, passes
    // on to the caller.
    return scalingFrom(j);
  } catch (const ScaleFault& fault) {
    error = fault.text;
    return std::nullopt;
  }
}

}  // namespace corvalo
