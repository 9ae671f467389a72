#pragma once
// Reading a CSV file (RFC 4180, through libcsv) into patterns, without touching the rest
// of the program: the caller decides what a loaded file changes.
//
// The delimiter is a semicolon when the first line has one outside quotes, else a
// comma; with semicolons a decimal comma is accepted ("0,5"). The first line is a header
// when one of its input fields is not a number. Blank lines are ignored, a UTF-8 byte
// order mark is skipped. Numbers are read into double and stored in single precision;
// one beyond single precision is refused.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/formats/csv/scaling.h"
#include "core/formats/patterns.h"
#include "core/settings/csv_scaling.h"
#include "core/settings/settings.h"

namespace corvalo {

// What a file is read for.
struct CsvRequest {
  bool training = true;
  // The target columns, 1-based; empty: the last column.
  std::vector<int32_t> targetColumns;
  // Testing: the network's input count and the length of the output vectors (left 0);
  // the file has only these inputs, or the training layout (its targets are skipped).
  int32_t inputs = 0;
  int32_t outputs = 0;
  // Testing: the scaling applied to the inputs (none: taken as they are). Training: the
  // scaling of a network already trained (a labelled set to measure it on), applied to
  // inputs and targets instead of one derived from the file; the file has that scaling's
  // columns, and its class labels are among the scaling's.
  const Scaling* scaling = nullptr;
  // A file of at least two such parts is read and parsed in parts on several threads.
  size_t partBytes = size_t{4} << 20;
  // Training: target columns of class labels whatever their fields look like (labels are
  // often numbers), each named as in the header, or by its 1-based number.
  std::vector<std::string> classColumns{};
  // Columns that are neither inputs nor targets, 1-based (of the training layout).
  std::vector<int32_t> ignoredColumns{};
  // Training: how inputs and numeric targets are scaled (not with a given scaling).
  CsvScaling scaleWith = CsvScaling::MinMax;
  // Training: the network's output units. Linear: numeric targets are standardised.
  // Softmax: the one target column holds the classes, whatever its fields look like.
  OutputActivation outputUnits = OutputActivation::Sigmoid;
  // Called on the calling thread about once per megabyte parsed, with the bytes parsed
  // (of this pass over the file), the file's bytes and the rows read; false cancels.
  std::function<bool(uint64_t done, uint64_t total, uint64_t rows)> progress{};
  // A large file is read and parsed in parts on up to this many threads (at most 16).
  int32_t threads = 1;
};

// A read file: the patterns in file order (owned until taken), and for a training file
// the scaling derived from it, already applied.
class CsvResult {
 public:
  // NoRoom: the patterns do not fit into the memory this program can obtain.
  enum class Status { Ok, NotOpened, Fault, NoRoom, Cancelled };

  CsvResult() = default;
  ~CsvResult() { releasePatterns(patterns); }
  CsvResult(const CsvResult&) = delete;
  CsvResult& operator=(const CsvResult&) = delete;
  CsvResult(CsvResult&& other) noexcept;

  Status status = Status::Fault;
  std::string fault;  // "Line 3, column 2: ..." when status is Fault
  PatternSet patterns;
  Scaling scaling;
  size_t headerLine = 0;  // the line of the header, 0 without one
  // NoRoom: the file's data rows, and how many of them fit.
  uint64_t rows = 0;
  uint64_t mostRows = 0;
};

CsvResult readCsv(const std::string& fileName, const CsvRequest& request);

// A training read as the network's settings describe it: its target and class columns and
// its output units.
CsvRequest csvTrainingRequest(const TrainingSettings& settings);

// True for a name ending in ".csv" in any letter case.
bool isCsvFileName(const std::string& fileName);

}  // namespace corvalo
