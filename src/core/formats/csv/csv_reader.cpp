// CSV files through libcsv: the parser calls back once per field and once per row end;
// the state below turns those calls into pattern vectors and remembers where in the
// file it is, so that every fault names its line and column.
#include "core/formats/csv/csv_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <csv.h>
#include <fast_float/fast_float.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/engine/memory_limit.h"
#include "core/formats/csv/csv_field.h"
#include "core/formats/messages.h"
#include "core/formats/parts.h"
#include "core/settings/profile.h"

namespace corvalo {

CsvResult::CsvResult(CsvResult&& other) noexcept
    : status(other.status),
      fault(std::move(other.fault)),
      patterns(other.patterns),
      scaling(std::move(other.scaling)),
      headerLine(other.headerLine),
      rows(other.rows),
      mostRows(other.mostRows) {
  other.patterns = PatternSet{};
}

CsvRequest csvTrainingRequest(const TrainingSettings& settings) {
  CsvRequest request;
  request.targetColumns = settings.targetColumns;
  request.ignoredColumns = settings.ignoredColumns;
  request.scaleWith = settings.csvScaling;
  request.classColumns = settings.classColumns;
  request.outputUnits = settings.outputActivation;
  return request;
}

bool isCsvFileName(const std::string& fileName) {
  if (fileName.size() < 4) return false;
  std::string tail = fileName.substr(fileName.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".csv";
}

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

enum class Role : uint8_t { Input, Target, Skipped };

using csv::outOfRange;
using csv::Reading;
using csv::shown;
using csv::toNumber;

// The memory a read may still take, shared by the parts read on several threads: rows
// are weighed against it as they come, so that a file too big for the memory is refused
// by its row count instead of running the program out of memory.
class RowBudget {
 public:
  explicit RowBudget(uint64_t room) : left_(room) {}
  bool take(uint64_t bytes) {
    uint64_t left = left_.load(std::memory_order_relaxed);
    do {
      if (left < bytes) return false;
    } while (!left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
  }
  void give(uint64_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }
  uint64_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> left_;
};

// A thread that parses a part: its stack and the allocator's arena it reserves.
constexpr uint64_t kPartThreadBytes = uint64_t{72} << 20;

// What the parsers of one pass over the file share: how far they are, and whether the
// user has cancelled. Only the calling thread's parser reports.
struct PassProgress {
  const CsvRequest& request;
  uint64_t total = 0;
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> rows{0};
  std::atomic<bool> cancelled{false};

  void restart() {
    bytes = 0;
    rows = 0;
  }
};

class Parser {
 public:
  // With `countQuotedLineEnds`, line ends inside quoted fields are counted too: exact
  // line numbers, at the price of a look at every field (a fault is located that way).
  Parser(const CsvRequest& request, const std::vector<size_t>& labelColumns, bool countQuotedLineEnds,
         RowBudget& budget)
      : budget_(budget),
        request_(request),
        given_(request.training ? request.scaling : nullptr),
        forcedLabels_(labelColumns),
        countQuotedLineEnds_(countQuotedLineEnds) {}
  ~Parser() {
    for (float* v : rows_) delete[] v;
    delete[] row_;
    budget_.give(charged_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses `n` bytes of whole rows (or the rest of the file) with `delimiter`, adding to
  // `pass` as it goes; `reports` on the calling thread.
  void parse(const char* data, size_t n, char delimiter, PassProgress* pass = nullptr, bool reports = false);
  // For a part of the file after the first rows that `first` read: its layout and the
  // kinds of its target columns, as if this parser had read those rows itself.
  void adoptLayout(const Parser& first);
  // Takes the rows of a part read after this one; its labels join in order.
  void append(Parser& part);

  // Fills `result` from what was read (or with the fault).
  void finish(CsvResult& result);

  size_t restartColumn() const { return restartColumn_; }
  const std::string& fault() const { return fault_; }
  bool stopped() const { return stopped_; }
  // What a row of the layout read so far takes.
  uint64_t bytesPerRow() const { return rowBytes(outputWidth()); }
  // The rows did not fit: the rest of the file was only counted.
  bool outOfMemory() const { return outOfMemory_; }
  // The data rows seen, kept or only counted.
  uint64_t rowTotal() const { return rows_.size() + counted_; }
  // How many rows of the layout read so far fit into what the budget holds and this
  // parser has taken from it (fewer when memory ran out before that).
  uint64_t rowsThatFit() const {
    const uint64_t fit = (budget_.left() + charged_) / rowBytes(outputWidth());
    return outOfMemory_ ? std::min<uint64_t>(fit, rows_.size()) : fit;
  }
  // The outcome of a part that stopped: a fault, a restart or no memory.
  void stopLike(const Parser& part) {
    stopped_ = true;
    fault_ = part.fault_;
    if (part.restartColumn_ != kNone && restartColumn_ == kNone) restartColumn_ = part.restartColumn_;
    outOfMemory_ = outOfMemory_ || part.outOfMemory_;
  }
  bool hasHeader() const { return headerLine_ != 0; }
  size_t rowCount() const { return rows_.size(); }

 private:
  // No exception may cross the C parser.
  static void onField(void* data, size_t length, void* self) {
    try {
      static_cast<Parser*>(self)->field(static_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
      static_cast<Parser*>(self)->noMemory();
    }
  }
  static void onRowEnd(int c, void* self) {
    try {
      static_cast<Parser*>(self)->rowEnd(c);
    } catch (const std::bad_alloc&) {
      static_cast<Parser*>(self)->noMemory();
    }
  }

  void field(const char* data, size_t length);
  void rowEnd(int c);
  void lineEnd(int c);
  void take(size_t index, const char* data, size_t length);
  void decideLayout();
  void markClassColumns();
  bool resolveTargets(std::vector<size_t>& out);
  bool skipIgnored();
  ColumnScale standardizedColumn(size_t t) const;
  void commitRow();
  void fail(size_t line, size_t column, const std::string& what);
  // Memory ran out: the rest is only counted, for the message (before the layout is
  // known there is nothing to count by).
  void noMemory() {
    outOfMemory_ = true;
    if (!layoutKnown_) stopped_ = true;
    delete[] row_;
    row_ = nullptr;
  }
  size_t outputWidth() const;
  // What one row takes until it is a pattern: the pattern, and its share of the lists of
  // rows and targets while they grow and the parts are joined (up to five times a row's
  // pointer and targets at once).
  uint64_t rowBytes(size_t outputs) const {
    return separatePatternBytes(static_cast<int32_t>(inputCount_), static_cast<int32_t>(outputs)) +
           5 * (sizeof(float*) + targetColumns_.size() * sizeof(float));
  }
  uint32_t labelIndex(size_t slot, const char* data, size_t length);

  RowBudget& budget_;
  uint64_t charged_ = 0;  // taken from the budget for the rows kept
  uint64_t counted_ = 0;  // rows only counted, once the memory ran out
  const CsvRequest& request_;
  const Scaling* given_;  // a labelled set read through a trained network's scaling
  const std::vector<size_t>& forcedLabels_;
  const bool countQuotedLineEnds_;
  char delimiter_ = ',';

  // Where the parser is.
  size_t line_ = 1;     // the line the next character belongs to
  size_t rowLine_ = 1;  // the line the current row began on
  bool afterCR_ = false;
  size_t fields_ = 0;          // fields seen in the current row
  bool pendingEmpty_ = false;  // the row so far is one empty field: maybe a blank line

  bool stopped_ = false;
  bool outOfMemory_ = false;
  std::string fault_;
  size_t restartColumn_ = kNone;

  // The first row, kept until the layout is known.
  bool layoutKnown_ = false;
  std::vector<std::string> first_;
  std::vector<bool> firstEmpty_;
  size_t headerLine_ = 0;
  std::vector<std::string> headerNames_;

  // Layout: per column its role and its index among the inputs or the targets. The
  // kinds of the targets are decided by the first data row.
  bool kindsDecided_ = false;
  size_t columns_ = 0;
  std::vector<Role> roles_;
  std::vector<size_t> slots_;
  size_t inputCount_ = 0;
  std::vector<size_t> targetColumns_;  // 0-based, the order given
  std::vector<bool> labels_;           // per target: a column of class labels

  // Data.
  std::vector<float*> rows_;
  float* row_ = nullptr;
  std::vector<float> targets_;  // per row, per target: value or label index
  std::vector<double> inMin_, inMax_, targetMin_, targetMax_;
  std::vector<std::unordered_map<std::string, uint32_t>> labelIndex_;
  std::vector<std::vector<std::string>> labelNames_;
};

void Parser::fail(size_t line, size_t column, const std::string& what) {
  if (stopped_) return;
  stopped_ = true;
  fault_ = messages::csvAt(line, column, what);
}

void Parser::field(const char* data, size_t length) {
  if (stopped_) return;
  afterCR_ = false;
  if (fields_ == 0) rowLine_ = line_;
  if (countQuotedLineEnds_ && data != nullptr) line_ += static_cast<size_t>(std::count(data, data + length, '\n'));
  if (outOfMemory_) {  // counting only
    if (data != nullptr) pendingEmpty_ = false;
    pendingEmpty_ = pendingEmpty_ || (fields_ == 0 && data == nullptr);
    ++fields_;
    return;
  }
  if (fields_ == 0 && data == nullptr) {
    pendingEmpty_ = true;
    fields_ = 1;
    return;
  }
  if (pendingEmpty_) {
    pendingEmpty_ = false;
    take(0, nullptr, 0);
  }
  take(fields_, data, length);
  ++fields_;
}

void Parser::lineEnd(int c) {
  if (c == '\r') {
    ++line_;
    afterCR_ = true;
  } else if (c == '\n') {
    if (!afterCR_) ++line_;
    afterCR_ = false;
  }
}

void Parser::rowEnd(int c) {
  if (stopped_) return;
  const bool blank = fields_ == 0 || (fields_ == 1 && pendingEmpty_);
  if (!blank && outOfMemory_) {
    if (rowTotal() >= profile.maxPatterns) fail(rowLine_, 1, messages::csvTooManyPatterns(profile.maxPatterns));
    ++counted_;
  } else if (!blank) {
    if (!layoutKnown_) {
      decideLayout();
      if (!stopped_ && headerLine_ == 0) {
        for (size_t i = 0; i < first_.size() && !stopped_; ++i)
          take(i, firstEmpty_[i] ? nullptr : first_[i].data(), first_[i].size());
        if (!stopped_) commitRow();
      }
      first_.clear();
      firstEmpty_.clear();
    } else if (fields_ < columns_) {
      fail(rowLine_, fields_ + 1, messages::csvShortRow(fields_, columns_));
    } else {
      commitRow();
    }
  }
  fields_ = 0;
  pendingEmpty_ = false;
  lineEnd(c);
}

bool Parser::resolveTargets(std::vector<size_t>& out) {
  out.clear();
  if (request_.targetColumns.empty()) {
    out.push_back(columns_ - 1);
    return true;
  }
  for (int32_t c : request_.targetColumns) {
    if (c < 1 || static_cast<size_t>(c) > columns_) {
      fail(rowLine_, columns_, messages::csvColumnBeyond("target", c, columns_));
      return false;
    }
    const auto column = static_cast<size_t>(c - 1);
    if (std::find(out.begin(), out.end(), column) != out.end()) {
      fail(rowLine_, column + 1, messages::csvTargetTwice());
      return false;
    }
    out.push_back(column);
  }
  return true;
}

// The ignored columns of the request are skipped; false (after the fault) when one is
// beyond the file or a target.
bool Parser::skipIgnored() {
  for (int32_t c : request_.ignoredColumns) {
    if (c < 1 || static_cast<size_t>(c) > columns_) {
      fail(rowLine_, columns_, messages::csvColumnBeyond("ignored", c, columns_));
      return false;
    }
    const auto column = static_cast<size_t>(c - 1);
    if (std::find(targetColumns_.begin(), targetColumns_.end(), column) != targetColumns_.end()) {
      fail(rowLine_, column + 1, messages::csvTargetAndIgnored());
      return false;
    }
    roles_[column] = Role::Skipped;
  }
  return true;
}

// Where the columns of a trained network's header stand in `row`: the row's column of
// every trained column, when the row names each input (and, with `targets`, each target)
// exactly once; empty when it does not (the columns then stand as trained).
std::vector<size_t> columnsByName(const std::vector<std::string>& row, const Scaling& s, bool targets) {
  if (s.names.size() != s.columns) return {};
  std::vector<size_t> at(s.columns, kNone);
  auto find = [&](size_t column) {
    const auto hit = std::find(row.begin(), row.end(), s.names[column]);
    if (hit == row.end() || std::find(hit + 1, row.end(), s.names[column]) != row.end()) return false;
    at[column] = static_cast<size_t>(hit - row.begin());
    return true;
  };
  for (size_t column : s.inputColumns)
    if (!find(column)) return {};
  if (targets)
    for (const TargetScale& t : s.targets)
      if (!find(t.column)) return {};
  return at;
}

void Parser::decideLayout() {
  layoutKnown_ = true;
  columns_ = first_.size();
  roles_.assign(columns_, Role::Input);
  // A header that names the trained columns in another order is read by its names.
  const Scaling* trained = request_.scaling;
  std::vector<size_t> byName;
  if (trained != nullptr && (columns_ == trained->columns || columns_ == trained->inputColumns.size()))
    byName = columnsByName(first_, *trained, columns_ == trained->columns);
  auto at = [&byName](size_t column) { return byName.empty() ? column : byName[column]; };
  // The layout of a trained network's scaling: its inputs, its targets, the rest skipped.
  auto takeLayoutOf = [this, &at](const Scaling& s) {
    roles_.assign(columns_, Role::Skipped);
    for (size_t c : s.inputColumns) roles_[at(c)] = Role::Input;
    for (const TargetScale& t : s.targets) targetColumns_.push_back(at(t.column));
  };
  auto inputColumns = [this] {
    size_t n = 0;
    for (size_t c = 0; c < columns_; ++c)
      if (roles_[c] == Role::Input &&
          std::find(targetColumns_.begin(), targetColumns_.end(), c) == targetColumns_.end())
        ++n;
    return n;
  };
  if (given_ != nullptr) {
    if (columns_ != given_->columns) {
      fail(rowLine_, 1, messages::csvRowsNotTrained(columns_, given_->columns));
      return;
    }
    takeLayoutOf(*given_);
  } else if (request_.training) {
    if (!resolveTargets(targetColumns_) || !skipIgnored()) return;
    if (inputColumns() == 0) {
      fail(rowLine_, 1, messages::csvNoInputColumn(!request_.ignoredColumns.empty()));
      return;
    }
  } else if (columns_ != static_cast<size_t>(request_.inputs)) {
    // The training layout: its targets and ignored columns are skipped.
    const Scaling* s = request_.scaling;
    if (s != nullptr && s->columns == columns_) {
      takeLayoutOf(*s);
    } else if (!resolveTargets(targetColumns_) || !skipIgnored()) {
      return;
    }
    if (inputColumns() != static_cast<size_t>(request_.inputs)) {
      fail(rowLine_, 1, messages::csvRowsNotInputs(columns_, request_.inputs));
      return;
    }
  }
  for (size_t t = 0; t < targetColumns_.size(); ++t)
    roles_[targetColumns_[t]] = request_.training ? Role::Target : Role::Skipped;
  slots_.assign(columns_, 0);
  if (!byName.empty()) {
    for (size_t i = 0; i < trained->inputColumns.size(); ++i) slots_[byName[trained->inputColumns[i]]] = i;
    inputCount_ = trained->inputColumns.size();
  } else {
    for (size_t c = 0; c < columns_; ++c)
      if (roles_[c] == Role::Input) slots_[c] = inputCount_++;
  }
  for (size_t t = 0; t < targetColumns_.size(); ++t) slots_[targetColumns_[t]] = t;

  const size_t targets = request_.training ? targetColumns_.size() : 0;
  labels_.assign(targets, false);
  for (size_t t = 0; t < targets; ++t)
    labels_[t] = std::find(forcedLabels_.begin(), forcedLabels_.end(), targetColumns_[t]) != forcedLabels_.end();
  // Softmax gives one distribution over all outputs: the classes of one column.
  if (request_.training && given_ == nullptr && request_.outputUnits == OutputActivation::Softmax) {
    if (targets != 1) {
      fail(rowLine_, targetColumns_[1] + 1, messages::csvSoftmaxTargets(targets));
      return;
    }
    labels_[0] = true;
  }
  labelIndex_.resize(targets);
  labelNames_.resize(targets);
  if (given_ != nullptr)
    for (size_t t = 0; t < targets; ++t) {
      labels_[t] = !given_->targets[t].labels.empty();
      for (const std::string& name : given_->targets[t].labels) labelIndex(t, name.data(), name.size());
    }
  inMin_.assign(inputCount_, std::numeric_limits<double>::infinity());
  inMax_.assign(inputCount_, -std::numeric_limits<double>::infinity());
  targetMin_.assign(targets, std::numeric_limits<double>::infinity());
  targetMax_.assign(targets, -std::numeric_limits<double>::infinity());

  // A header names its columns: an input column that is no number cannot be data.
  for (size_t c = 0; c < columns_; ++c) {
    double v;
    if (roles_[c] == Role::Input &&
        (firstEmpty_[c] || toNumber(first_[c].data(), first_[c].size(), delimiter_ == ';', v) == Reading::Text)) {
      headerLine_ = rowLine_;
      headerNames_ = first_;
      break;
    }
  }
  if (request_.training && given_ == nullptr) markClassColumns();  // a given scaling has its classes
}

// A column the network file names by its 1-based number: the index, else kNone.
size_t columnNumbered(const std::string& name, size_t columns) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return kNone;
  const size_t number = std::stoul(name);
  return number >= 1 && number <= columns ? number - 1 : kNone;
}

void Parser::markClassColumns() {
  for (const std::string& name : request_.classColumns) {
    size_t column = kNone;
    for (size_t c = 0; headerLine_ != 0 && c < columns_ && column == kNone; ++c)
      if (!firstEmpty_[c] && first_[c] == name) column = c;
    if (column == kNone) column = columnNumbered(name, columns_);
    const std::string named = shown(name.data(), name.size());
    if (column == kNone) {
      fail(rowLine_, 1, messages::csvNoSuchClassColumn(named, headerLine_ != 0));
      return;
    }
    if (roles_[column] != Role::Target) {
      fail(rowLine_, column + 1, messages::csvClassNotTarget(named, roles_[column] == Role::Skipped));
      return;
    }
    labels_[slots_[column]] = true;
  }
}

uint32_t Parser::labelIndex(size_t slot, const char* data, size_t length) {
  auto& index = labelIndex_[slot];
  auto [it, added] = index.try_emplace(std::string(data, length), static_cast<uint32_t>(index.size()));
  if (added) labelNames_[slot].push_back(it->first);
  return it->second;
}

void Parser::take(size_t index, const char* data, size_t length) {
  if (!layoutKnown_) {
    first_.emplace_back(data != nullptr ? std::string(data, length) : std::string());
    firstEmpty_.push_back(data == nullptr);
    return;
  }
  if (index >= columns_) {
    fail(rowLine_, index + 1, messages::csvLongRow(columns_));
    return;
  }
  const Role role = roles_[index];
  if (role == Role::Skipped) return;
  if (data == nullptr) {
    fail(rowLine_, index + 1, messages::csvEmptyField());
    return;
  }
  const size_t slot = slots_[index];
  if (role == Role::Input) {
    if (row_ == nullptr) {
      row_ = new (std::nothrow) float[inputCount_];
      if (row_ == nullptr) return noMemory();
    }
    double v;
    const Reading reading = toNumber(data, length, delimiter_ == ';', v);
    if (reading != Reading::Number) {
      fail(rowLine_, index + 1,
           reading == Reading::OutOfRange ? outOfRange(data, length) : messages::csvNotANumber(shown(data, length)));
      return;
    }
    const float f = static_cast<float>(v);
    row_[slot] = f;
    inMin_[slot] = std::min(inMin_[slot], static_cast<double>(f));
    inMax_[slot] = std::max(inMax_[slot], static_cast<double>(f));
    return;
  }
  if (targets_.size() < (rows_.size() + 1) * targetColumns_.size())
    targets_.resize((rows_.size() + 1) * targetColumns_.size());
  float& target = targets_[rows_.size() * targetColumns_.size() + slot];
  double v;
  if (!labels_[slot]) {
    const Reading reading = toNumber(data, length, delimiter_ == ';', v);
    if (reading == Reading::Number) {
      const float f = static_cast<float>(v);
      target = f;
      targetMin_[slot] = std::min(targetMin_[slot], static_cast<double>(f));
      targetMax_[slot] = std::max(targetMax_[slot], static_cast<double>(f));
      return;
    }
    // A number, however large, does not make a column of labels: the network file does.
    if (reading == Reading::OutOfRange) {
      fail(rowLine_, index + 1, outOfRange(data, length));
      return;
    }
    if (given_ != nullptr) {
      fail(rowLine_, index + 1, messages::csvNotANumber(shown(data, length)));
      return;
    }
    if (kindsDecided_) {
      // A label after numbers: read the file again with this column as labels.
      restartColumn_ = index;
      stopped_ = true;
      return;
    }
    labels_[slot] = true;
  }
  if (given_ != nullptr) {
    const auto known = labelIndex_[slot].find(std::string(data, length));
    if (known == labelIndex_[slot].end()) {
      fail(rowLine_, index + 1, messages::csvNotAClass(shown(data, length)));
      return;
    }
    target = static_cast<float>(known->second);
    return;
  }
  target = static_cast<float>(labelIndex(slot, data, length));
}

// Target t's mean and population standard deviation over the rows in file order, in
// double precision (two passes); a constant column is only shifted.
ColumnScale Parser::standardizedColumn(size_t t) const {
  ColumnScale c{targetMin_[t], targetMax_[t], true, true};
  const size_t stride = targetColumns_.size(), n = rows_.size();
  double sum = 0.0;
  for (size_t p = 0; p < n; ++p) sum += static_cast<double>(targets_[p * stride + t]);
  c.mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (size_t p = 0; p < n; ++p) {
    const double d = static_cast<double>(targets_[p * stride + t]) - c.mean;
    squares += d * d;
  }
  const double sd = std::sqrt(squares / static_cast<double>(n));
  c.sd = sd > 0.0 ? sd : 1.0;
  return c;
}

size_t Parser::outputWidth() const {
  if (!request_.training) return static_cast<size_t>(std::max(request_.outputs, 1));
  if (given_ != nullptr) return std::max<size_t>(given_->outputCount(), 1);
  size_t width = 0;
  for (size_t t = 0; t < labels_.size(); ++t) width += labels_[t] ? std::max<size_t>(labelNames_[t].size(), 1) : 1;
  return std::max<size_t>(width, 1);
}

void Parser::commitRow() {
  if (rows_.size() >= profile.maxPatterns) {
    fail(rowLine_, 1, messages::csvTooManyPatterns(profile.maxPatterns));
    return;
  }
  const uint64_t bytes = rowBytes(outputWidth());
  if (!budget_.take(bytes)) {
    noMemory();
    ++counted_;
    return;
  }
  if (row_ == nullptr)  // no input field was taken (a layout without inputs)
    row_ = new (std::nothrow) float[std::max<size_t>(inputCount_, 1)];
  bool kept = row_ != nullptr;
  if (kept) {
    try {
      rows_.push_back(row_);
    } catch (const std::bad_alloc&) {
      kept = false;
    }
  }
  if (!kept) {
    budget_.give(bytes);
    noMemory();
    ++counted_;
    return;
  }
  charged_ += bytes;
  row_ = nullptr;
  kindsDecided_ = true;
  if (targets_.size() < rows_.size() * targetColumns_.size() && request_.training)
    targets_.resize(rows_.size() * targetColumns_.size());
}

void Parser::parse(const char* data, size_t n, char delimiter, PassProgress* pass, bool reports) {
  delimiter_ = delimiter;
  csv_parser parser;
  // Without the parser's own memory nothing more can be counted.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0) {
    noMemory();
    stopped_ = true;
    return;
  }
  csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
  // In pieces, so that the progress is told and a cancel is seen while a large file is read.
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t done = 0; done < n && !stopped_;) {
    const size_t length = std::min(kPiece, n - done);
    const uint64_t rowsBefore = rowTotal();
    if (csv_parse(&parser, data + done, length, onField, onRowEnd, this) != length && !stopped_) {
      if (csv_error(&parser) == CSV_ENOMEM || csv_error(&parser) == CSV_ETOOBIG) {
        csv_free(&parser);
        noMemory();
        stopped_ = true;
        return;
      }
      fail(line_, fields_ + 1, messages::csvBadQuotes());
    }
    done += length;
    if (pass == nullptr) continue;
    pass->bytes += length;
    pass->rows += rowTotal() - rowsBefore;
    if (reports && pass->request.progress && !pass->request.progress(pass->bytes, pass->total, pass->rows))
      pass->cancelled = true;
    if (pass->cancelled) stopped_ = true;
  }
  if (!stopped_ && csv_fini(&parser, onField, onRowEnd, this) != 0)
    fail(rowLine_, fields_ + 1, messages::csvOpenQuote());
  csv_free(&parser);
}

void Parser::adoptLayout(const Parser& first) {
  layoutKnown_ = true;
  kindsDecided_ = true;
  columns_ = first.columns_;
  roles_ = first.roles_;
  slots_ = first.slots_;
  inputCount_ = first.inputCount_;
  targetColumns_ = first.targetColumns_;
  labels_ = first.labels_;
  labelIndex_.resize(first.labelIndex_.size());
  labelNames_.resize(first.labelNames_.size());
  if (given_ != nullptr) {  // the classes to look labels up in
    labelIndex_ = first.labelIndex_;
    labelNames_ = first.labelNames_;
  }
  inMin_.assign(inputCount_, std::numeric_limits<double>::infinity());
  inMax_.assign(inputCount_, -std::numeric_limits<double>::infinity());
  targetMin_.assign(first.targetMin_.size(), std::numeric_limits<double>::infinity());
  targetMax_.assign(first.targetMax_.size(), -std::numeric_limits<double>::infinity());
  headerLine_ = first.headerLine_;
  headerNames_ = first.headerNames_;
}

void Parser::append(Parser& part) {
  const size_t targets = targetColumns_.size();
  if (request_.training) {
    // The part's label numbers, in this parser's numbering (new labels come last, so the
    // order of first appearance holds across parts).
    std::vector<std::vector<uint32_t>> renumber(targets);
    for (size_t t = 0; t < targets; ++t)
      for (const std::string& name : part.labelNames_[t])
        renumber[t].push_back(labelIndex(t, name.data(), name.size()));
    const size_t first = targets_.size();
    targets_.insert(targets_.end(), part.targets_.begin(), part.targets_.end());
    for (size_t t = 0; t < targets; ++t)
      if (labels_[t])
        for (size_t i = first + t; i < targets_.size(); i += targets)
          targets_[i] = static_cast<float>(renumber[t][static_cast<size_t>(targets_[i])]);
    for (size_t t = 0; t < targets; ++t) {
      targetMin_[t] = std::min(targetMin_[t], part.targetMin_[t]);
      targetMax_[t] = std::max(targetMax_[t], part.targetMax_[t]);
    }
  }
  for (size_t i = 0; i < inputCount_; ++i) {
    inMin_[i] = std::min(inMin_[i], part.inMin_[i]);
    inMax_[i] = std::max(inMax_[i], part.inMax_[i]);
  }
  rows_.insert(rows_.end(), part.rows_.begin(), part.rows_.end());
  part.rows_.clear();
  charged_ += part.charged_;
  part.charged_ = 0;
  counted_ += part.counted_;
  outOfMemory_ = outOfMemory_ || part.outOfMemory_;
  if (rowTotal() > profile.maxPatterns) fail(1, 1, messages::csvTooManyPatterns(profile.maxPatterns));
}

void Parser::finish(CsvResult& result) {
  result.headerLine = headerLine_;
  if (!stopped_ && rows_.empty())
    fail(headerLine_ != 0 ? headerLine_ : line_, 1, messages::csvNoRows(headerLine_ != 0));
  if (stopped_) {
    result.status = CsvResult::Status::Fault;
    result.fault = fault_;
    return;
  }

  Scaling& s = result.scaling;
  size_t outputs = static_cast<size_t>(std::max(request_.outputs, 0));
  if (given_ != nullptr) {
    s = *given_;
    outputs = s.outputCount();
  } else if (request_.training) {
    s.columns = columns_;
    s.names = headerNames_;
    for (size_t c = 0; c < columns_; ++c)
      if (roles_[c] == Role::Input) s.inputColumns.push_back(c);
    const bool scales = request_.scaleWith == CsvScaling::MinMax;
    for (size_t i = 0; i < inputCount_; ++i)
      s.inputs.push_back(ColumnScale{inMin_[i], inMax_[i], scales && (inMin_[i] < 0.0 || inMax_[i] > 1.0)});
    for (size_t t = 0; t < targetColumns_.size(); ++t) {
      TargetScale target;
      target.column = targetColumns_[t];
      if (labels_[t])
        target.labels = labelNames_[t];
      else if (scales && request_.outputUnits == OutputActivation::Linear)
        target.scale = standardizedColumn(t);
      else
        target.scale =
            ColumnScale{targetMin_[t], targetMax_[t], scales && (targetMin_[t] < 0.0 || targetMax_[t] > 1.0)};
      s.targets.push_back(std::move(target));
    }
    outputs = s.outputCount();
    if (inputCount_ > static_cast<size_t>(profile.maxInputs)) {
      result.fault = messages::csvAt(headerLine_ ? headerLine_ : 1, columns_,
                                     messages::csvTooManyInputs(inputCount_, profile.maxInputs));
      return;
    }
    if (outputs > static_cast<size_t>(profile.maxOutputs)) {
      result.fault =
          messages::csvAt(1, targetColumns_.front() + 1, messages::csvTooManyOutputs(outputs, profile.maxOutputs));
      return;
    }
  }

  PatternSet& set = result.patterns;
  const auto count = static_cast<uint32_t>(rows_.size());
  // The rows were weighed with the outputs known when each came; labels found later
  // widen every pattern.
  const uint64_t needed = count * rowBytes(outputs);
  if (needed > charged_) {
    if (!budget_.take(needed - charged_)) return noMemory();
    charged_ = needed;
  }
  set.inputLength = static_cast<int32_t>(inputCount_);
  set.outputLength = static_cast<int32_t>(outputs);
  set.inputs = new (std::nothrow) float*[count]();
  set.outputs = new (std::nothrow) float*[count]();
  if (set.inputs == nullptr || set.outputs == nullptr) return noMemory();
  set.count = count;
  const Scaling* inputScaling = request_.training ? &s : request_.scaling;
  std::vector<size_t> scaledInputs;
  if (inputScaling != nullptr && inputScaling->inputs.size() == inputCount_)
    for (size_t i = 0; i < inputCount_; ++i)
      if (inputScaling->inputs[i].scaled) scaledInputs.push_back(i);
  for (uint32_t p = 0; p < count; ++p) {
    float* in = rows_[p];
    rows_[p] = nullptr;
    set.inputs[p] = in;
    for (size_t i : scaledInputs) in[i] = inputScaling->inputs[i].apply(in[i]);
    float* out = new (std::nothrow) float[std::max<size_t>(outputs, 1)]();
    if (out == nullptr) return noMemory();
    set.outputs[p] = out;
    if (!request_.training) continue;
    const float* values = targets_.data() + static_cast<size_t>(p) * targetColumns_.size();
    for (const TargetScale& t : s.targets) {
      const float v = *values++;
      if (t.labels.empty())
        *out = t.scale.apply(v);
      else
        out[static_cast<size_t>(v)] = 1.0f;
      out += t.width();
    }
  }
  rows_.clear();
  result.status = CsvResult::Status::Ok;
}

// A file's bytes, read at once (a file of several `stretch`es by up to `most` threads,
// each its own stretch).
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

enum class FileRead { Ok, NotOpened, NoRoom };

FileRead readWholeFile(const std::string& fileName, size_t stretch, int32_t most, FileBytes& bytes) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileRead::NotOpened;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISREG(st.st_mode)) {
    const auto size = static_cast<size_t>(st.st_size);
    if (size > obtainableBytes()) {
      ::close(fd);
      return FileRead::NoRoom;
    }
    bytes.data.reset(new (std::nothrow) char[std::max<size_t>(size, 1)]);
    if (!bytes.data) {
      ::close(fd);
      return FileRead::NoRoom;
    }
    const size_t threads = std::clamp<size_t>(size / stretch, 1, std::min<size_t>(std::max(most, 1), 16));
    std::vector<size_t> got(threads, 0);
    std::vector<uint8_t> failed(threads, 0);  // one byte each: the threads write their own
    auto readStretch = [&](size_t k) {
      const size_t from = k * size / threads, to = (k + 1) * size / threads;
      while (from + got[k] < to) {
        const ssize_t n =
            ::pread(fd, bytes.data.get() + from + got[k], to - from - got[k], static_cast<off_t>(from + got[k]));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          failed[k] = n < 0 ? 1 : 0;
          return;
        }
        got[k] += static_cast<size_t>(n);
      }
    };
    runParts(threads, readStretch);
    // A file that shrank meanwhile ends where the first stretch came up short.
    bytes.size = 0;
    for (size_t k = 0; k < threads && ok; ++k) {
      ok = failed[k] == 0;
      bytes.size = k * size / threads + got[k];
      if (bytes.size < (k + 1) * size / threads) break;
    }
  } else if (ok) {
    std::string text;
    char buffer[1 << 16];
    ssize_t n;
    try {
      while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          ok = false;
          break;
        }
        text.append(buffer, static_cast<size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return FileRead::NoRoom;
    }
    bytes.data.reset(new (std::nothrow) char[std::max<size_t>(text.size(), 1)]);
    if (!bytes.data) {
      ::close(fd);
      return FileRead::NoRoom;
    }
    std::memcpy(bytes.data.get(), text.data(), text.size());
    bytes.size = text.size();
  }
  ::close(fd);
  return ok ? FileRead::Ok : FileRead::NotOpened;
}

// Past the line end at `p`: a CR, an LF, or CR LF.
size_t afterLineEnd(const char* data, size_t n, size_t p) {
  return data[p] == '\r' && p + 1 < n && data[p + 1] == '\n' ? p + 2 : p + 1;
}

// The end (after its line end) of the row that starts at `from` or after the blank
// lines there; n when the file ends first. A lone CR ends a row as the parser has it.
size_t endOfRow(const char* data, size_t n, size_t from) {
  for (;;) {
    size_t q = from;
    while (q < n && (data[q] == ' ' || data[q] == '\t')) ++q;
    if (q < n && (data[q] == '\r' || data[q] == '\n')) {
      from = afterLineEnd(data, n, q);
      continue;
    }
    break;
  }
  bool quoted = false;
  for (size_t p = from; p < n; ++p) {
    if (data[p] == '"')
      quoted = !quoted;
    else if (!quoted && (data[p] == '\n' || data[p] == '\r'))
      return afterLineEnd(data, n, p);
  }
  return n;
}

// Row boundaries that cut [start, n) into about `parts` pieces: line feeds outside quotes
// (an even number of quotes before them, counted from `start`, which is a row boundary).
std::vector<size_t> rowCuts(const char* data, size_t n, size_t start, size_t parts) {
  std::vector<size_t> cuts{start};
  bool quoted = false;
  size_t p = start;
  for (size_t k = 1; k < parts; ++k) {
    const size_t nominal = std::max(p, start + k * (n - start) / parts);
    while (const void* q = std::memchr(data + p, '"', nominal - p)) {
      quoted = !quoted;
      p = static_cast<size_t>(static_cast<const char*>(q) - data) + 1;
    }
    p = nominal;
    while (p < n && (quoted || data[p] != '\n')) {
      if (data[p] == '"') quoted = !quoted;
      ++p;
    }
    if (p >= n) break;
    cuts.push_back(++p);
  }
  cuts.push_back(n);
  return cuts;
}

// Parses the file into `out`, a large one in parts on several threads: the first rows
// (on this thread) fix the layout and the kinds of the targets, then each part is read
// by a parser of its own and the parts are joined in file order. Whatever goes wrong in
// a part is decided again by the caller on one thread.
void parseInParts(Parser& out, const char* data, size_t n, char delimiter, const CsvRequest& request,
                  const std::vector<size_t>& labelColumns, RowBudget& budget, PassProgress& pass) {
  const size_t partBytes = std::max<size_t>(request.partBytes, 1);
  size_t threads = std::min<size_t>({static_cast<size_t>(std::max(request.threads, 1)), 16, n / partBytes});
  if (threads < 2) return out.parse(data, n, delimiter, &pass, true);
  const size_t firstEnd = endOfRow(data, n, 0);
  const size_t secondEnd = endOfRow(data, n, firstEnd);
  Parser first(request, labelColumns, false, budget);
  first.parse(data, secondEnd, delimiter);
  if (first.stopped() || first.rowCount() == 0 || secondEnd >= n) return out.parse(data, n, delimiter, &pass, true);

  // Only as many threads as the memory holds besides the rows, guessed from the size of
  // the first data row; what they take stays taken for this read (the allocator keeps
  // their arenas). A file that may not fit is read on this thread alone.
  const size_t sample = first.hasHeader() ? secondEnd - firstEnd : firstEnd;
  const uint64_t rowsGuessed = n / std::max<size_t>(sample, 1) + 1;
  const uint64_t rowsNeed = rowsGuessed * first.bytesPerRow();
  size_t workers = 0;
  while (workers + 1 < threads && budget.left() >= rowsNeed + kPartThreadBytes && budget.take(kPartThreadBytes))
    ++workers;
  if (workers == 0) return out.parse(data, n, delimiter, &pass, true);
  threads = workers + 1;

  const std::vector<size_t> cuts = rowCuts(data, n, first.hasHeader() ? firstEnd : 0, threads);
  const size_t count = cuts.size() - 1;
  std::vector<std::unique_ptr<Parser>> parts;
  for (size_t k = 1; k < count; ++k) {
    parts.push_back(std::make_unique<Parser>(request, labelColumns, false, budget));
    parts.back()->adoptLayout(first);
  }
  out.adoptLayout(first);
  runParts(count, [&](size_t k) {
    if (k == 0)
      out.parse(data + cuts[0], cuts[1] - cuts[0], delimiter, &pass, true);
    else
      parts[k - 1]->parse(data + cuts[k], cuts[k + 1] - cuts[k], delimiter, &pass);
  });
  for (auto& part : parts) {
    if (out.stopped()) break;
    if (part->stopped())
      out.stopLike(*part);
    else
      out.append(*part);
  }
}

}  // namespace

CsvResult readCsv(const std::string& fileName, const CsvRequest& request) {
  CsvResult result;
  FileBytes bytes;
  switch (readWholeFile(fileName, std::max<size_t>(request.partBytes, 1), request.threads, bytes)) {
    case FileRead::Ok: break;
    case FileRead::NotOpened: result.status = CsvResult::Status::NotOpened; return result;
    case FileRead::NoRoom: result.fault = messages::csvLargerThanMemory(); return result;
  }
  const char* data = bytes.data.get();
  size_t n = bytes.size;
  if (n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) data += 3, n -= 3;
  const char delimiter = csv::delimiterOf(data, n);

  // Weighed once: each read below frees what the one before it took.
  RowBudget budget(obtainableBytes());
  std::vector<size_t> labelColumns;
  bool locating = false;
  PassProgress pass{request, n};
  for (;;) {
    Parser parser(request, labelColumns, locating, budget);
    pass.restart();
    if (locating)
      parser.parse(data, n, delimiter, &pass, true);
    else
      parseInParts(parser, data, n, delimiter, request, labelColumns, budget, pass);
    if (pass.cancelled) {
      result.status = CsvResult::Status::Cancelled;
      return result;
    }
    if (parser.restartColumn() != kNone && !parser.outOfMemory() && (locating || parser.fault().empty())) {
      labelColumns.push_back(parser.restartColumn());
      continue;
    }
    if (!parser.outOfMemory()) parser.finish(result);
    if (parser.outOfMemory()) {
      // Decided on one thread, so that the rows counted are those of a read in file order
      // (a part that stopped at a fault counted no further).
      if (!locating) {
        locating = true;
        continue;
      }
      releasePatterns(result.patterns);
      if (parser.stopped()) {  // a fault while counting, or nothing left to count with
        result.status = CsvResult::Status::Fault;
        result.fault = parser.fault().empty() ? messages::csvRowsBeyondMemory() : parser.fault();
        return result;
      }
      result.status = CsvResult::Status::NoRoom;
      result.rows = parser.rowTotal();
      result.mostRows = std::min(parser.rowsThatFit(), result.rows > 0 ? result.rows - 1 : 0);
      return result;
    }
    // Once more on one thread with every line end counted, for the exact place of the fault.
    if (result.status == CsvResult::Status::Fault && !locating) {
      locating = true;
      continue;
    }
    return result;
  }
}

}  // namespace corvalo
