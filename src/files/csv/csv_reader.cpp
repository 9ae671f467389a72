// CSV files through libcsv: the parser calls back once per field and once per row end;
// the state below turns those calls into pattern vectors and remembers where in the
// file it is, so that every fault names its line and column.
#include "files/csv/csv_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>

#include <csv.h>
#include <fast_float/fast_float.h>

#include "files/state.h"
#include "settings/profile.h"

namespace corvalo {

CsvResult::CsvResult(CsvResult&& other) noexcept
    : status(other.status),
      fault(std::move(other.fault)),
      patterns(other.patterns),
      scaling(std::move(other.scaling)),
      headerLine(other.headerLine) {
  // The copy above takes over the array pointers, so the source is emptied to leave a single
  // holder of them.
  other.patterns = PatternSet{};
}

bool isCsvFileName(const std::string& fileName) {
  if (fileName.size() < 4) return false;
  std::string tail = fileName.substr(fileName.size() - 4);
  // Lowers ASCII letters only, without regard to the locale, so "DATA.CSV" is accepted as well.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".csv";
}

namespace {

constexpr size_t kChunk = size_t{1} << 20;
// No column index reaches this value, so it can stand for "no column".
constexpr size_t kNone = std::numeric_limits<size_t>::max();

enum class Role : uint8_t { Input, Target, Skipped };

// A field as a number: optional spaces, an optional sign, a decimal number (with a
// decimal comma when `decimalComma`), nothing else; finite.
bool toNumber(const char* p, size_t n, bool decimalComma, double& v) {
  while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  // from_chars does not take a leading plus sign, so it is stripped here. The check for a minus
  // behind it keeps "+-5" from passing as -5.
  if (n > 0 && *p == '+') {
    ++p, --n;
    if (n > 0 && *p == '-') return false;
  }
  if (n == 0) return false;
  char copy[64];
  // "3,14" is copied as "3.14". A field with both marks such as "1.234,5" becomes "1.234.5" and
  // fails below, because the number ends before the text does. Comma fields of 64 or more
  // characters are refused, as they would not fit the copy.
  if (decimalComma && std::memchr(p, ',', n) != nullptr) {
    if (n >= sizeof copy) return false;
    for (size_t i = 0; i < n; ++i) copy[i] = p[i] == ',' ? '.' : p[i];
    p = copy;
  }
  // fast_float: correctly rounded as strtod, and faster than the standard library's.
  const auto [end, ec] = fast_float::from_chars(p, p + n, v);
  // The end test refuses "12abc", where a valid number is followed by other text; the last test
  // refuses "inf" and "nan", which from_chars does accept.
  return ec == std::errc() && end == p + n && std::isfinite(v);
}

// A field's text for a message: at most 40 characters, in quotes.
std::string shown(const char* p, size_t n) {
  std::string text(p, std::min<size_t>(n, 40));
  if (n > 40) text += "...";
  return "\"" + text + "\"";
}

// One reading pass over a file. run() feeds libcsv, whose callbacks arrive at field() and
// rowEnd(); field() passes values to take(), and rowEnd() closes the row with commitRow(). The
// first row is held as text until decideLayout() has given each column a role, then replayed as
// data unless it is a header. A fault or a restart request sets stopped_, after which the
// callbacks do nothing. Ask restartColumn() after run() and before finish(). The request and the
// label columns are held by reference and must outlive the parser.
class Parser {
 public:
  // With `countQuotedLineEnds`, line ends inside quoted fields are counted too: exact
  // line numbers, at the price of a look at every field (a fault is located that way).
  Parser(const CsvRequest& request, const std::vector<size_t>& labelColumns, bool countQuotedLineEnds)
      : request_(request), forcedLabels_(labelColumns), countQuotedLineEnds_(countQuotedLineEnds) {}
  ~Parser() {
    // finish() sets each row it hands over to null, so this frees only the rows that never reached
    // a result.
    for (float* v : rows_) delete[] v;
    delete[] row_;
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Reads the whole file; false when it cannot be opened.
  bool run(std::FILE* file);

  // Fills `result` from what was read (or with the fault).
  void finish(CsvResult& result);

  // Differs from kNone when the pass was given up because this column turned out to hold labels.
  size_t restartColumn() const { return restartColumn_; }

 private:
  // libcsv takes plain function pointers; `self` is the pointer handed to csv_parse and csv_fini.
  static void onField(void* data, size_t length, void* self) {
    static_cast<Parser*>(self)->field(static_cast<const char*>(data), length);
  }
  static void onRowEnd(int c, void* self) { static_cast<Parser*>(self)->rowEnd(c); }

  void field(const char* data, size_t length);
  void rowEnd(int c);
  void lineEnd(int c);
  void take(size_t index, const char* data, size_t length);
  void decideLayout();
  bool resolveTargets(std::vector<size_t>& out);
  void commitRow();
  void fail(size_t line, size_t column, const std::string& what);
  uint32_t labelIndex(size_t slot, const char* data, size_t length);

  const CsvRequest& request_;
  const std::vector<size_t>& forcedLabels_;
  const bool countQuotedLineEnds_;
  char delimiter_ = ',';

  // Where the parser is.
  size_t line_ = 1;      // the line the next character belongs to
  size_t rowLine_ = 1;   // the line the current row began on
  // The last line end was a CR, so an LF that follows directly belongs to the same line end.
  bool afterCR_ = false;
  size_t fields_ = 0;    // fields seen in the current row
  bool pendingEmpty_ = false;  // the row so far is one empty field: maybe a blank line

  bool stopped_ = false;
  std::string fault_;
  size_t restartColumn_ = kNone;

  // The first row, kept until the layout is known.
  bool layoutKnown_ = false;
  std::vector<std::string> first_;
  std::vector<bool> firstEmpty_;
  // 0 means that the file has no header, since lines are counted from 1.
  size_t headerLine_ = 0;

  // Layout: per column its role and its index among the inputs or the targets.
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
  // The first fault is kept. libcsv goes on calling back until the current chunk is used up, and
  // what follows a fault would only produce misleading ones.
  if (stopped_) return;
  stopped_ = true;
  fault_ = "Line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

void Parser::field(const char* data, size_t length) {
  if (stopped_) return;
  afterCR_ = false;
  // Taken before the line ends inside this field are added, so that a row spread over several
  // lines is named by the line it began on.
  if (fields_ == 0) rowLine_ = line_;
  if (countQuotedLineEnds_ && data != nullptr) line_ += static_cast<size_t>(std::count(data, data + length, '\n'));
  // An unquoted empty first field is held back, because it may turn out to be all there is on the
  // line. If a second field arrives, the empty one is delivered first as column 0; if the row ends
  // instead, the row counts as blank.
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
  // Blank rows are skipped without a fault, but the line end below is still counted. In a file
  // with a single column, an empty line is therefore no pattern.
  const bool blank = fields_ == 0 || (fields_ == 1 && pendingEmpty_);
  if (!blank) {
    if (!layoutKnown_) {
      decideLayout();
      if (!stopped_ && headerLine_ == 0) {
        // The layout is known by now, so take() stores these fields as data instead of buffering
        // them again. A null pointer is passed on for an empty field, just as libcsv would have
        // done.
        for (size_t i = 0; i < first_.size() && !stopped_; ++i)
          take(i, firstEmpty_[i] ? nullptr : first_[i].data(), first_[i].size());
        if (!stopped_) commitRow();
      }
      first_.clear();
      firstEmpty_.clear();
    } else if (fields_ < columns_) {
      // Points at the first missing field: a row with 3 fields where 5 are due is reported at
      // column 4. Rows that are too long are caught in take().
      fail(rowLine_, fields_ + 1,
           "the row ends after " + std::to_string(fields_) + " fields; the first row has " +
               std::to_string(columns_));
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
    // Without named targets the last column is the target.
    out.push_back(columns_ - 1);
    return true;
  }
  for (int32_t c : request_.targetColumns) {
    if (c < 1 || static_cast<size_t>(c) > columns_) {
      fail(rowLine_, columns_, "the network file names target column " + std::to_string(c) + ", the file has " +
                                   std::to_string(columns_) + " columns");
      return false;
    }
    // The request counts columns from 1, the parser from 0.
    const auto column = static_cast<size_t>(c - 1);
    if (std::find(out.begin(), out.end(), column) != out.end()) {
      fail(rowLine_, column + 1, "the network file names this target column twice");
      return false;
    }
    out.push_back(column);
  }
  return true;
}

void Parser::decideLayout() {
  // Set before anything can fail, so that this runs once, on the first row that is not blank.
  layoutKnown_ = true;
  columns_ = first_.size();
  roles_.assign(columns_, Role::Input);
  if (request_.training) {
    if (!resolveTargets(targetColumns_)) return;
    if (targetColumns_.size() == columns_) {
      fail(rowLine_, 1, "every column is a target; the network needs an input column");
      return;
    }
  } else if (columns_ != static_cast<size_t>(request_.inputs)) {
    // The training layout: its targets are skipped.
    const Scaling* s = request_.scaling;
    // A saved scaling with the same number of columns says which ones were targets in training;
    // otherwise the request's columns decide. Either way the remaining columns must match the
    // inputs: 5 columns with 1 target fit a network of 4 inputs. When the file has exactly as many
    // columns as inputs, this branch is not entered and nothing is skipped.
    if (s != nullptr && s->columns == columns_) {
      for (const TargetScale& t : s->targets) targetColumns_.push_back(t.column);
    } else if (!resolveTargets(targetColumns_)) {
      return;
    }
    if (columns_ - targetColumns_.size() != static_cast<size_t>(request_.inputs)) {
      fail(rowLine_, 1, "the rows have " + std::to_string(columns_) + " fields; the network takes " +
                            std::to_string(request_.inputs) + " inputs (and the targets, if the file has them)");
      return;
    }
  }
  for (size_t t = 0; t < targetColumns_.size(); ++t)
    roles_[targetColumns_[t]] = request_.training ? Role::Target : Role::Skipped;
  // Inputs are numbered in file order, targets in the order given. With four columns and the
  // targets 2 and 0, columns 1 and 3 become inputs 0 and 1, column 2 becomes target 0 and column 0
  // becomes target 1.
  slots_.assign(columns_, 0);
  for (size_t c = 0; c < columns_; ++c)
    if (roles_[c] == Role::Input) slots_[c] = inputCount_++;
  for (size_t t = 0; t < targetColumns_.size(); ++t) slots_[targetColumns_[t]] = t;

  const size_t targets = request_.training ? targetColumns_.size() : 0;
  labels_.assign(targets, false);
  for (size_t t = 0; t < targets; ++t)
    labels_[t] = std::find(forcedLabels_.begin(), forcedLabels_.end(), targetColumns_[t]) != forcedLabels_.end();
  labelIndex_.resize(targets);
  labelNames_.resize(targets);
  // Starting from the infinities lets the first value replace both the minimum and the maximum.
  inMin_.assign(inputCount_, std::numeric_limits<double>::infinity());
  inMax_.assign(inputCount_, -std::numeric_limits<double>::infinity());
  targetMin_.assign(targets, std::numeric_limits<double>::infinity());
  targetMax_.assign(targets, -std::numeric_limits<double>::infinity());

  // A header names its columns: an input column that is no number cannot be data.
  for (size_t c = 0; c < columns_; ++c) {
    double v;
    // Text in a target column does not make the row a header, since it may be a class label. An
    // empty input field does, and a first row whose input fields are all numbers is taken as data.
    if (roles_[c] == Role::Input &&
        (firstEmpty_[c] || !toNumber(first_[c].data(), first_[c].size(), delimiter_ == ';', v))) {
      headerLine_ = rowLine_;
      break;
    }
  }
}

uint32_t Parser::labelIndex(size_t slot, const char* data, size_t length) {
  auto& index = labelIndex_[slot];
  // Labels are numbered by first appearance: cat, dog, cat give 0, 1, 0. The size is read before
  // the insertion, so a new label gets the next free number, which is also its place in
  // labelNames_.
  auto [it, added] = index.try_emplace(std::string(data, length), static_cast<uint32_t>(index.size()));
  if (added) labelNames_[slot].push_back(it->first);
  return it->second;
}

void Parser::take(size_t index, const char* data, size_t length) {
  if (!layoutKnown_) {
    // Copied, because libcsv reuses its buffer once the callback has returned.
    first_.emplace_back(data != nullptr ? std::string(data, length) : std::string());
    firstEmpty_.push_back(data == nullptr);
    return;
  }
  if (index >= columns_) {
    fail(rowLine_, index + 1, "the row has more fields than the first row (" + std::to_string(columns_) + ")");
    return;
  }
  const Role role = roles_[index];
  // Skipped columns leave before the checks below, so they may be empty or hold any text.
  if (role == Role::Skipped) return;
  if (data == nullptr) {
    fail(rowLine_, index + 1, "the field is empty");
    return;
  }
  const size_t slot = slots_[index];
  if (role == Role::Input) {
    // The row is allocated at its first input field and stays in row_ until commitRow() moves it
    // to rows_.
    if (row_ == nullptr) {
      row_ = new (std::nothrow) float[inputCount_];
      if (row_ == nullptr) outOfMemoryExit();
    }
    double v;
    if (!toNumber(data, length, delimiter_ == ';', v)) {
      fail(rowLine_, index + 1, shown(data, length) + " is not a number");
      return;
    }
    // The range is taken from the value as stored in single precision. The double that was read
    // can differ slightly, and the stored value could then lie just outside its own column's
    // range.
    const float f = static_cast<float>(v);
    row_[slot] = f;
    inMin_[slot] = std::min(inMin_[slot], static_cast<double>(f));
    inMax_[slot] = std::max(inMax_[slot], static_cast<double>(f));
    return;
  }
  // Makes room for the row being read, which is not in rows_ yet. With 2 targets and 2 finished
  // rows the size grows to 6, and slot 1 of the current row is element 5.
  if (targets_.size() < (rows_.size() + 1) * targetColumns_.size())
    targets_.resize((rows_.size() + 1) * targetColumns_.size());
  float& target = targets_[rows_.size() * targetColumns_.size() + slot];
  double v;
  if (!labels_[slot]) {
    if (toNumber(data, length, delimiter_ == ';', v)) {
      const float f = static_cast<float>(v);
      target = f;
      targetMin_[slot] = std::min(targetMin_[slot], static_cast<double>(f));
      targetMax_[slot] = std::max(targetMax_[slot], static_cast<double>(f));
      return;
    }
    // In the first data row the column can simply turn into labels, as nothing was stored for it
    // before. Later, the numbers already read would have to be labels too: for 1, 2, x the second
    // pass gives the labels 0, 1 and 2.
    if (!rows_.empty()) {
      // A label after numbers: read the file again with this column as labels.
      restartColumn_ = index;
      stopped_ = true;
      return;
    }
    labels_[slot] = true;
  }
  target = static_cast<float>(labelIndex(slot, data, length));
}

void Parser::commitRow() {
  if (rows_.size() >= profile.maxPatterns) {
    fail(rowLine_, 1, "the file has more than " + std::to_string(profile.maxPatterns) + " patterns");
    return;
  }
  if (row_ == nullptr) {  // no input field was taken (a layout without inputs)
    row_ = new (std::nothrow) float[std::max<size_t>(inputCount_, 1)];
    if (row_ == nullptr) outOfMemoryExit();
  }
  rows_.push_back(row_);
  // rows_ holds the array from here on; without the null the next row would overwrite this one.
  row_ = nullptr;
  if (targets_.size() < rows_.size() * targetColumns_.size() && request_.training)
    targets_.resize(rows_.size() * targetColumns_.size());
}

bool Parser::run(std::FILE* file) {
  std::vector<char> buffer(kChunk);
  size_t n = std::fread(buffer.data(), 1, kChunk, file);
  const char* start = buffer.data();
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first field and make a
  // number there unreadable.
  if (n >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3, n -= 3;

  // The delimiter: a semicolon outside quotes on the first line that is not blank.
  const char* p = start;
  const char* end = start + n;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  // Quotes switch the state, so "a;b",c keeps the comma as delimiter; a doubled quote switches
  // twice and changes nothing. The search covers the first chunk only.
  for (bool quoted = false; p < end && (quoted || (*p != '\n' && *p != '\r')); ++p) {
    if (*p == '"') quoted = !quoted;
    if (!quoted && *p == ';') {
      delimiter_ = ';';
      break;
    }
  }

  csv_parser parser;
  // The strict options turn stray or unclosed quotes into errors. CSV_REPALL_NL reports the ends
  // of blank lines too, which the line count depends on, and CSV_EMPTY_IS_NULL passes null for an
  // unquoted empty field but not for a quoted one.
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0) outOfMemoryExit();
  csv_set_delim(&parser, static_cast<unsigned char>(delimiter_));
  for (;;) {
    if (n > 0 && csv_parse(&parser, start, n, onField, onRowEnd, this) != n && !stopped_) {
      if (csv_error(&parser) == CSV_ENOMEM || csv_error(&parser) == CSV_ETOOBIG) outOfMemoryExit();
      fail(line_, fields_ + 1, "the quotes do not follow RFC 4180 (a quote inside an unquoted field, "
                               "or text after a closing quote)");
    }
    // A short read means the end of the file. The subtraction allows for a skipped byte order
    // mark: a full first chunk then has n = kChunk - 3 and must not pass for a short one.
    if (stopped_ || n < kChunk - (start - buffer.data())) break;
    start = buffer.data();
    n = std::fread(buffer.data(), 1, kChunk, file);
    if (n == 0) break;
  }
  if (!stopped_ && std::ferror(file)) fail(line_, 1, "the file could not be read to its end");
  // csv_fini also delivers the last row when the file does not end with a line end.
  if (!stopped_ && csv_fini(&parser, onField, onRowEnd, this) != 0)
    fail(rowLine_, fields_ + 1, "a quoted field is not closed before the end of the file");
  csv_free(&parser);
  return true;
}

void Parser::finish(CsvResult& result) {
  result.headerLine = headerLine_;
  // Goes through fail(), which sets stopped_, so the test below catches this case as well. After a
  // header the fault names the header's line.
  if (!stopped_ && rows_.empty())
    fail(headerLine_ != 0 ? headerLine_ : line_, 1,
         headerLine_ != 0 ? "the file holds a header and no data rows" : "the file holds no rows");
  if (stopped_) {
    result.status = CsvResult::Status::Fault;
    result.fault = fault_;
    return;
  }

  Scaling& s = result.scaling;
  size_t outputs = static_cast<size_t>(std::max(request_.outputs, 0));
  if (request_.training) {
    s.columns = columns_;
    for (size_t c = 0; c < columns_; ++c)
      if (roles_[c] == Role::Input) s.inputColumns.push_back(c);
    // The last member is true when the column leaves 0 ... 1: a range of 0.2 to 0.9 gives false,
    // -1 to 0.5 gives true.
    for (size_t i = 0; i < inputCount_; ++i)
      s.inputs.push_back(ColumnScale{inMin_[i], inMax_[i], inMin_[i] < 0.0 || inMax_[i] > 1.0});
    for (size_t t = 0; t < targetColumns_.size(); ++t) {
      TargetScale target;
      target.column = targetColumns_[t];
      if (labels_[t])
        target.labels = labelNames_[t];
      else
        target.scale = ColumnScale{targetMin_[t], targetMax_[t], targetMin_[t] < 0.0 || targetMax_[t] > 1.0};
      s.targets.push_back(std::move(target));
    }
    outputs = s.outputCount();
    if (inputCount_ > static_cast<size_t>(profile.maxInputs)) {
      result.fault = "Line " + std::to_string(headerLine_ ? headerLine_ : 1) + ", column " +
                     std::to_string(columns_) + ": the file has " + std::to_string(inputCount_) +
                     " input columns; the legal range is between 1 and " + std::to_string(profile.maxInputs);
      return;
    }
    if (outputs > static_cast<size_t>(profile.maxOutputs)) {
      result.fault = "Line 1, column " + std::to_string(targetColumns_.front() + 1) + ": the targets make " +
                     std::to_string(outputs) + " outputs; the legal range is between 1 and " +
                     std::to_string(profile.maxOutputs);
      return;
    }
  }

  PatternSet& set = result.patterns;
  const auto count = static_cast<uint32_t>(rows_.size());
  set.inputLength = static_cast<int32_t>(inputCount_);
  set.outputLength = static_cast<int32_t>(outputs);
  // The parentheses set all entries to null, so the set holds no wild pointers while the loop
  // below fills it.
  set.inputs = new (std::nothrow) float*[count]();
  set.outputs = new (std::nothrow) float*[count]();
  if (set.inputs == nullptr || set.outputs == nullptr) outOfMemoryExit();
  set.count = count;
  const Scaling* inputScaling = request_.training ? &s : request_.scaling;
  // Training uses the ranges just measured, other runs those handed in with the request. If there
  // are none, or their number does not match the inputs, the values stay as read.
  const bool scaleInputs = inputScaling != nullptr && inputScaling->inputs.size() == inputCount_;
  for (uint32_t p = 0; p < count; ++p) {
    float* in = rows_[p];
    // The set holds the row from here on; the null keeps the parser's destructor from freeing it.
    rows_[p] = nullptr;
    set.inputs[p] = in;
    if (scaleInputs)
      for (size_t i = 0; i < inputCount_; ++i) in[i] = inputScaling->inputs[i].apply(in[i]);
    float* out = new (std::nothrow) float[std::max<size_t>(outputs, 1)]();
    if (out == nullptr) outOfMemoryExit();
    set.outputs[p] = out;
    if (!request_.training) continue;
    const float* values = targets_.data() + static_cast<size_t>(p) * targetColumns_.size();
    // Walks the stored targets and the output places side by side. A number is scaled into the
    // first place of its target; a label sets one place to 1 and leaves the others at the zero
    // they were allocated with, so label 2 sets the third place. width() then leads to the next
    // target's places.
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

}  // namespace

// Reads the file as often as needed, with a new parser each time. Each restart adds a column to
// labelColumns, and a column listed there cannot ask for another, so the restarts end after at
// most one per column. A fault leads to one more reading, which keeps the label columns found so
// far.
CsvResult readCsv(const std::string& fileName, const CsvRequest& request) {
  std::vector<size_t> labelColumns;
  bool locating = false;
  for (;;) {
    CsvResult result;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
      result.status = CsvResult::Status::NotOpened;
      return result;
    }
    Parser parser(request, labelColumns, locating);
    parser.run(file);
    std::fclose(file);
    // Has to come before finish(), which would take the stopped parser for a fault and report it
    // with an empty text.
    if (parser.restartColumn() != kNone) {
      labelColumns.push_back(parser.restartColumn());
      continue;
    }
    parser.finish(result);
    // Once more with every line end counted, for the exact line of the fault.
    if (result.status == CsvResult::Status::Fault && !locating) {
      // The quick pass does not see line ends inside quoted fields: after a field that contains
      // two of them, its line numbers are two too low.
      locating = true;
      continue;
    }
    return result;
  }
}

}  // namespace corvalo
