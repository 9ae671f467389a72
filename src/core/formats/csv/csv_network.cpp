/*
 * Turns a person's look at a CSV file into a trainable network on disk. A bounded preview supplies
 * text rows and a number-or-text mark per column, from which starting roles are guessed. The
 * chosen roles come back in a plan, which is checked and turned into training settings. Writing
 * then reads the whole file with those settings, because the input and output layer sizes are
 * known only from the data, and saves the scale file and the network file. Failures come back as
 * statuses or messages, and an empty message means success.
 */
#include "core/formats/csv/csv_network.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <csv.h>

#include "core/formats/csv/csv_field.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/network_file.h"

namespace corvalo {

namespace {

// Enough of a file for the rows a person looks at; a longer row is shown cut.
constexpr size_t kPreviewBytes = size_t{1} << 20;

// Collects rows for the libcsv callbacks, which get this object through their void pointer. Once
// `wanted` rows are held, later fields and rows are dropped while the parser runs on to the end of
// its input.
struct PreviewParse {
  size_t wanted = 0;  // rows, with a possible header
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  bool full() const { return rows.size() >= wanted; }

  // A null `data` is an empty unquoted field; it is kept as an empty string so that later fields
  // stay in their columns.
  static void onField(void* data, size_t length, void* self) {
    auto* p = static_cast<PreviewParse*>(self);
    if (!p->full()) p->row.emplace_back(data ? std::string(static_cast<const char*>(data), length) : std::string());
  }
  static void onRowEnd(int, void* self) {
    auto* p = static_cast<PreviewParse*>(self);
    // A blank line is one empty field, or none.
    const bool blank =
        p->row.empty() || (p->row.size() == 1 && p->row[0].find_first_not_of(" \t") == std::string::npos);
    if (!blank && !p->full()) p->rows.push_back(std::move(p->row));
    // Needed after a move as well as after a blank line, since a moved-from vector has no promised
    // content and the next row is built in the same one.
    p->row.clear();
  }
};

// True only for a full reading as a number: text and out-of-range values both give false.
bool isNumber(const std::string& field, bool decimalComma) {
  double v;
  return csv::toNumber(field.data(), field.size(), decimalComma, v) == csv::Reading::Number;
}

}  // namespace

// `status` starts as Fault, so the returns that set only `fault` already report failure; Ok is set
// at the very end.
CsvPreview previewCsv(const std::string& fileName, size_t rows) {
  CsvPreview preview;
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (f == nullptr) {
    preview.status = CsvPreview::Status::NotOpened;
    return preview;
  }
  std::string text(kPreviewBytes, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    preview.status = CsvPreview::Status::NotOpened;
    return preview;
  }
  // A UTF-8 byte order mark is skipped, or it would become part of the first field and make a
  // number there look like text.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const char delimiter = csv::delimiterOf(text.data() + start, text.size() - start);

  PreviewParse parse;
  // One row more than asked for, because the first may prove to be a header: for 5 data rows, 6
  // are collected.
  parse.wanted = rows + 1;
  csv_parser parser;
  // CSV_REPALL_NL reports blank lines as rows too, which is why onRowEnd tests for them.
  // CSV_EMPTY_IS_NULL is what makes onField see null.
  if (csv_init(&parser, CSV_STRICT | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0) {
    preview.fault = "Line 1, column 1: the file cannot be read for want of memory";
    return preview;
  }
  csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
  const size_t n = text.size() - start;
  const bool broken =
      csv_parse(&parser, text.data() + start, n, PreviewParse::onField, PreviewParse::onRowEnd, &parse) != n;
  // A file cut off by the preview's limit ends in the middle of a row: that row is left out.
  if (!broken && text.size() < kPreviewBytes) csv_fini(&parser, PreviewParse::onField, PreviewParse::onRowEnd, &parse);
  csv_free(&parser);
  // Bad quotes are a fault here only when no row came before them; otherwise the rows already
  // collected are shown.
  if (parse.rows.empty()) {
    preview.fault =
        broken ? "Line 1, column 1: the quotes do not follow RFC 4180" : "Line 1, column 1: the file holds no rows";
    return preview;
  }

  preview.columns = parse.rows.front().size();
  // Equal widths let the loops below index every row by column without a bounds check.
  for (auto& r : parse.rows) r.resize(preview.columns);
  const bool comma = delimiter == ';';
  // A single line with text is a header without data.
  for (size_t c = 0; c < preview.columns; ++c)
    if (!isNumber(parse.rows[0][c], comma) && (parse.rows.size() == 1 || isNumber(parse.rows[1][c], comma))) {
      // One column is enough to decide: "id,name" above "1,Bob" is a header because "id" is text
      // over a number. "a,b" above "c,d" stays data, as no column changes from text to number.
      preview.names = parse.rows.front();
      break;
    }
  const size_t first = preview.names.empty() ? 0 : 1;
  // Without a header the extra row collected is left over, so the count is limited again here.
  for (size_t r = first; r < parse.rows.size() && preview.rows.size() < rows; ++r)
    preview.rows.push_back(std::move(parse.rows[r]));
  if (preview.rows.empty()) {
    preview.fault = "Line 1, column 1: the file holds a header and no data rows";
    return preview;
  }
  preview.numeric.assign(preview.columns, true);
  for (const auto& r : preview.rows)
    for (size_t c = 0; c < preview.columns; ++c)
      if (!isNumber(r[c], comma)) preview.numeric[c] = false;
  preview.status = CsvPreview::Status::Ok;
  return preview;
}

// Needs a preview with status Ok: one that found only a header has `columns` set but `numeric`
// still empty.
std::vector<ColumnRole> guessRoles(const CsvPreview& preview) {
  std::vector<ColumnRole> roles(preview.columns, ColumnRole::Input);
  for (size_t c = 0; c < preview.columns; ++c)
    if (!preview.numeric[c]) roles[c] = ColumnRole::Ignored;
  // The last column overrides the loop above: number, text, text gives Input, Ignored,
  // ClassTarget.
  if (!roles.empty()) roles.back() = preview.numeric.back() ? ColumnRole::NumberTarget : ColumnRole::ClassTarget;
  return roles;
}

// The checks come before the first assignment, so a refused plan leaves `settings` as it was.
std::string planSettings(const CsvNetworkPlan& plan, TrainingSettings& settings) {
  const auto count = [&](ColumnRole role) { return std::count(plan.roles.begin(), plan.roles.end(), role); };
  if (count(ColumnRole::Input) == 0) return "No column is an input: the network needs at least one.";
  if (count(ColumnRole::NumberTarget) + count(ColumnRole::ClassTarget) == 0)
    return "No column is a target: the network needs at least one.";
  const auto layers = static_cast<int32_t>(plan.hidden.size());
  if (layers < profile.minHiddenLayers || layers > profile.maxHiddenLayers)
    return "The network can have " + std::to_string(profile.minHiddenLayers) + " to " +
           std::to_string(profile.maxHiddenLayers) + " hidden layers.";
  for (int32_t size : plan.hidden)
    if (size < 1 || size > profile.maxHiddenNeurons)
      return "A hidden layer has 1 to " + std::to_string(profile.maxHiddenNeurons) + " neurons.";

  settings = TrainingSettings{};
  settings.methodName = methodToken(plan.method);
  settings.epochs = plan.epochs;
  settings.csvScaling = plan.scaling;
  // Two more than the hidden layers, for input and output. Hidden sizes 8 and 4 give a count of 4
  // with 8 at index 1 and 4 at index 2; writeCsvNetwork fills indexes 0 and 3.
  settings.layerCount = static_cast<ProfileInt>(layers + 2);
  for (int32_t i = 0; i < layers; ++i) settings.layerSizes[i + 1] = static_cast<ProfileInt>(plan.hidden[i]);
  settings.trainingFile = plan.csvFile;
  settings.testFile = plan.csvFile;
  std::vector<int32_t> targets;
  for (size_t c = 0; c < plan.roles.size(); ++c) {
    // Settings number columns from 1, while `roles` is indexed from 0.
    const auto column = static_cast<int32_t>(c + 1);
    switch (plan.roles[c]) {
      case ColumnRole::Input: break;
      case ColumnRole::ClassTarget:
        // A class column goes into both lists, since the reader refuses a class column that is not
        // a target.
        settings.classColumns.push_back(std::to_string(column));
        targets.push_back(column);
        break;
      case ColumnRole::NumberTarget: targets.push_back(column); break;
      case ColumnRole::Ignored: settings.ignoredColumns.push_back(column); break;
    }
  }
  // The last column alone is the target a file names without the key.
  if (!(targets.size() == 1 && targets[0] == static_cast<int32_t>(plan.roles.size()))) settings.targetColumns = targets;
  return {};
}

CsvNetworkProblem writeCsvNetwork(const CsvNetworkPlan& plan, const std::string& networkFile, int32_t threads,
                                  std::function<bool(uint64_t done, uint64_t total, uint64_t rows)> progress) {
  using Kind = CsvNetworkProblem::Kind;
  TrainingSettings settings;
  if (std::string why = planSettings(plan, settings); !why.empty()) return {Kind::Plan, {}, why};

  CsvRequest request = csvTrainingRequest(settings);
  request.threads = threads;
  request.progress = std::move(progress);
  // Reads every row, so it can refuse a file whose preview looked fine.
  CsvResult read = readCsv(plan.csvFile, request);
  switch (read.status) {
    case CsvResult::Status::Ok: break;
    case CsvResult::Status::Cancelled: return {Kind::Cancelled, plan.csvFile, {}};
    case CsvResult::Status::NotOpened: return {Kind::NotRead, plan.csvFile, {}};
    case CsvResult::Status::NoRoom:
      return {Kind::Data, plan.csvFile, "the rows do not fit into the memory this program can obtain"};
    case CsvResult::Status::Fault: return {Kind::Data, plan.csvFile, read.fault};
  }
  // A column the person called a number target that holds text became class labels.
  for (const TargetScale& t : read.scaling.targets) {
    // Labels exist only where the reader took the column as classes, which is right for a class
    // target but not for one marked as numbers.
    if (t.labels.empty() || plan.roles[t.column] != ColumnRole::NumberTarget) continue;
    std::string text = t.labels.front();  // the labels' first that is no number
    // Walking backwards leaves the earliest match in `text`: labels 1, n/a, x give x, then n/a.
    for (auto it = t.labels.rbegin(); it != t.labels.rend(); ++it)
      if (!isNumber(*it, false)) text = *it;
    return {Kind::Data, plan.csvFile,
            "Column " + std::to_string(t.column + 1) + " holds text such as " + csv::shown(text.data(), text.size()) +
                "; a number target holds numbers only (make it a class target)"};
  }
  // Taken from the patterns rather than from the roles, because a class target has one output per
  // label: three classes and one number target make 4 outputs.
  settings.layerSizes[0] = static_cast<ProfileInt>(read.patterns.inputLength);
  settings.layerSizes[settings.layerCount - 1] = static_cast<ProfileInt>(read.patterns.outputLength);

  const std::string scaleFile = scaleFileNameFor(networkFile);
  // Written first, so the network file is attempted only after its scaling has been saved.
  if (!writeScaleFile(read.scaling, scaleFile)) return {Kind::NotWritten, scaleFile, {}};
  if (!writeNetworkFile(settings, networkFile)) return {Kind::NotWritten, networkFile, {}};
  return {};
}

}  // namespace corvalo
