/*
 * Undoes the scaling of CSV columns on network outputs and stores that scaling as JSON in a file
 * named after the network file. The two globals start empty and no function here touches them;
 * callers pass the scaling in. Writing goes from scalingJson through an atomic writer, while
 * reading loads the whole text, parses it and rebuilds the same fields, so both sides must agree
 * on keys and version. Columns count from 0 in memory and from 1 in the file.
 */
#include "files/csv/scaling.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "files/text_reader.h"
#include "files/text_writer.h"

namespace corvalo {

std::optional<Scaling> currentScaling;
std::optional<Scaling> testingScaling;

size_t Scaling::outputCount() const {
  size_t n = 0;
  for (const TargetScale& t : targets) n += t.width();
  return n;
}

// Works in place, so outputs must hold outputCount() values in the order of targets. A target with
// labels keeps its values but still moves the pointer on by its width.
void unscaleOutputs(const Scaling& scaling, float* outputs) {
  for (const TargetScale& t : scaling.targets) {
    if (t.labels.empty()) *outputs = t.scale.undo(*outputs);
    outputs += t.width();
  }
}

std::string scaleFileNameFor(const std::string& networkFile) {
  const size_t slash = networkFile.rfind('/');
  const size_t dot = networkFile.rfind('.');
  // A dot counts only after the last slash: "nets.v2/xor" has its dot at 4 and its slash at 7, so
  // it becomes "nets.v2/xor.scale", while "nets/xor.net" becomes "nets/xor.scale".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? networkFile.substr(0, dot) : networkFile) + ".scale";
}

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "corvalo-scale";
constexpr int kVersion = 1;

Json columnJson(size_t column, const ColumnScale& s) {
  return Json{{"column", column + 1}, {"min", s.min}, {"max", s.max}, {"scaled", s.scaled}};
}

ColumnScale columnFrom(const Json& j) {
  ColumnScale s;
  s.min = j.at("min").get<double>();
  s.max = j.at("max").get<double>();
  s.scaled = j.at("scaled").get<bool>();
  return s;
}

size_t columnIndex(const Json& j, size_t columns) {
  const auto column = j.at("column").get<int64_t>();
  // The signed value is tested first, so a negative column is refused before the cast could turn
  // it into a huge one.
  if (column < 1 || static_cast<uint64_t>(column) > columns)
    throw std::out_of_range("column " + std::to_string(column) + " is outside 1 to " + std::to_string(columns));
  return static_cast<size_t>(column - 1);
}

}  // namespace

std::string scalingJson(const Scaling& scaling) {
  Json inputs = Json::array();
  for (size_t i = 0; i < scaling.inputs.size(); ++i)
    inputs.push_back(columnJson(scaling.inputColumns[i], scaling.inputs[i]));
  Json targets = Json::array();
  for (const TargetScale& t : scaling.targets) {
    if (t.labels.empty()) {
      targets.push_back(columnJson(t.column, t.scale));
    } else {
      targets.push_back(Json{{"column", t.column + 1}, {"labels", t.labels}});
    }
  }
  const Json j = {{"format", kFormat}, {"version", kVersion}, {"columns", scaling.columns},
                  {"inputs", inputs},  {"targets", targets}};
  // Invalid UTF-8 in a label is replaced rather than refused.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool writeScaleFile(const Scaling& scaling, const std::string& fileName) {
  AtomicFileWriter out;
  if (!out.open(fileName)) return false;
  out.write(scalingJson(scaling));
  return out.commit();
}

std::optional<Scaling> readScaleFile(const std::string& fileName, std::string& error) {
  std::string text;
  {
    TextReader in;
    if (!in.open(fileName)) {
      error = "the file cannot be opened";
      return std::nullopt;
    }
    for (int c = in.get(); c != TextReader::kEnd; c = in.get()) text.push_back(static_cast<char>(c));
  }
  try {
    const Json j = Json::parse(text);
    if (j.at("format").get<std::string>() != kFormat || j.at("version").get<int>() != kVersion)
      throw std::runtime_error("it is no Corvalo scale file of version 1");
    Scaling s;
    s.columns = j.at("columns").get<size_t>();
    for (const Json& c : j.at("inputs")) {
      s.inputColumns.push_back(columnIndex(c, s.columns));
      s.inputs.push_back(columnFrom(c));
    }
    for (const Json& c : j.at("targets")) {
      TargetScale t;
      t.column = columnIndex(c, s.columns);
      if (c.contains("labels")) {
        t.labels = c.at("labels").get<std::vector<std::string>>();
        // Empty labels mark a numeric target everywhere else, so an empty list would pass for one
        // whose scale was never read.
        if (t.labels.empty()) throw std::runtime_error("a target column has no labels");
      } else {
        t.scale = columnFrom(c);
      }
      s.targets.push_back(std::move(t));
    }
    if (s.inputs.empty() || s.targets.empty() || s.inputs.size() + s.targets.size() > s.columns)
      throw std::runtime_error("its columns do not fit together");
    return s;
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
}

}  // namespace corvalo
