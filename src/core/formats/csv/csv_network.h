#pragma once
// A network made for a CSV file: its first rows as text for a person to mark each
// column, and the network file and scale file written from those marks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/settings.h"

namespace corvalo {

// The first data rows of a CSV file as text, every row `columns` fields wide (a short
// row padded with empty fields, a long one cut). The first line is taken as a header
// when a field of it is no number where the line after it has a number (or has no line
// after it).
struct CsvPreview {
  enum class Status { Ok, NotOpened, Fault };
  Status status = Status::Fault;
  std::string fault;  // "Line 1, column 1: ..."
  size_t columns = 0;
  std::vector<std::string> names;  // the header's; empty without one
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> numeric;  // per column: every field shown reads as a number
};

CsvPreview previewCsv(const std::string& fileName, size_t rows);

enum class ColumnRole { Input, NumberTarget, ClassTarget, Ignored };

// What the person chose: a role per column, the scaling, the hidden layers, the method
// and the epoch limit. Everything else keeps its default.
struct CsvNetworkPlan {
  std::string csvFile;
  std::vector<ColumnRole> roles;
  CsvScaling scaling = CsvScaling::MinMax;
  std::vector<int32_t> hidden;  // neurons of each hidden layer, input side first
  TrainingMethod method = TrainingMethod::Rprop;
  uint32_t epochs = 1000;
};

// The roles a file's columns start with: the last column the target (of classes when
// it holds text), other columns of text ignored, the rest inputs.
std::vector<ColumnRole> guessRoles(const CsvPreview& preview);

// The settings of the plan, from the defaults; the sizes of the input and output layers
// stay to be taken from the data. Empty, or why the plan makes no network.
std::string planSettings(const CsvNetworkPlan& plan, TrainingSettings& settings);

// What stopped a network file from being written.
struct CsvNetworkProblem {
  enum class Kind { None, Plan, NotRead, Data, NotWritten, Cancelled };
  Kind kind = Kind::None;
  std::string file;  // the file it concerns (NotRead, Data, NotWritten)
  std::string text;  // Plan: why; Data: "Line 3, column 2: ..."
};

// Reads the CSV file as the network will and writes `networkFile` and the scale file
// beside it, training and testing on the CSV file. Nothing is written when the data do
// not make a network. The file is read on up to `threads` threads; `progress` is told as
// the CSV reader tells it; false cancels.
CsvNetworkProblem writeCsvNetwork(const CsvNetworkPlan& plan, const std::string& networkFile, int32_t threads,
                                  std::function<bool(uint64_t done, uint64_t total, uint64_t rows)> progress = {});

}  // namespace corvalo
