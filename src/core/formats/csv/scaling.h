#pragma once
// How the columns of a CSV training file become the network's values: inputs and numeric
// targets outside 0..1 are min-max scaled to 0..1, the numeric targets of linear outputs
// standardised (zero mean, unit variance), a target column of class labels becomes one
// output per label (one-hot, labels in order of first appearance). The
// scaling comes from the training data and is applied unchanged to testing data, to
// exports, and undone for numeric targets in the output file. Saved beside the network
// file as NAME.scale (JSON).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/class_outputs.h"
#include "core/formats/file_error.h"

namespace corvalo {

// One numeric column: its minimum and maximum in the training data, and whether it is
// scaled (values outside 0..1 were found, or it is standardised). Min-max scaling maps
// min..max to 0..1; a standardised column (the targets of linear outputs) has its mean
// and population standard deviation taken off. A constant column is shifted only.
struct ColumnScale {
  double min = 0.0;
  double max = 1.0;
  bool scaled = false;
  bool standardized = false;
  double mean = 0.0;
  double sd = 1.0;

  double range() const { return max > min ? max - min : 1.0; }
  // value = (raw - offset) / divisor, raw = value * divisor + offset.
  double offset() const { return standardized ? mean : min; }
  double divisor() const { return standardized ? sd : range(); }
  // Raw value to the network's value, and back; both in double, stored in float.
  double toNetwork(double raw) const { return scaled ? (raw - offset()) / divisor() : raw; }
  double toData(double value) const { return scaled ? value * divisor() + offset() : value; }
  float apply(float raw) const { return scaled ? static_cast<float>(toNetwork(static_cast<double>(raw))) : raw; }
  float undo(float value) const { return scaled ? static_cast<float>(toData(static_cast<double>(value))) : value; }
  bool operator==(const ColumnScale&) const = default;
};

struct TargetScale {
  size_t column = 0;                // 0-based column of the file
  std::vector<std::string> labels;  // non-empty: class labels, one output each
  ColumnScale scale;                // numeric targets only
  size_t width() const { return labels.empty() ? 1 : labels.size(); }
  bool operator==(const TargetScale&) const = default;
};

struct Scaling {
  size_t columns = 0;                // fields per row of the training file
  std::vector<size_t> inputColumns;  // 0-based, in file order; one network input each
  std::vector<ColumnScale> inputs;
  std::vector<TargetScale> targets;  // in the order of the target columns
  // The header's name of every column; empty for a file without a header.
  std::vector<std::string> names;

  size_t outputCount() const;
  bool operator==(const Scaling&) const = default;
};

// The outputs of each class target (one per label, in the order of the labels), in
// output order; empty without a class target.
std::vector<ClassOutputs> classOutputs(const Scaling& scaling);

// Undoes the scaling of the numeric targets in one output vector (one-hot outputs stay).
void unscaleOutputs(const Scaling& scaling, float* outputs);

// NAME.scale beside NAME.net (the network file's extension replaced, or added).
std::string scaleFileNameFor(const std::string& networkFile);

// The scaling as the JSON text of a scale file.
std::string scalingJson(const Scaling& scaling);
// Writes the scaling as JSON; false when the file cannot be written.
FileStatus writeScaleFile(const Scaling& scaling, const std::string& fileName);
// Reads a scale file: the scaling, or none with `error` saying what is wrong.
std::optional<Scaling> readScaleFile(const std::string& fileName, std::string& error,
                                     std::optional<FileError>* notOpened = nullptr);

}  // namespace corvalo
