#include "core/apply/rows.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <csv.h>
#include <sys/stat.h>

#include "core/apply/answerer.h"
#include "core/formats/csv/csv_field.h"

namespace corvalo::apply {

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// Rows answered together: enough to share among threads, few enough for memory.
constexpr size_t kBatch = 4096;

// A file read one block at a time.
class Blocks {
 public:
  explicit Blocks(const std::string& fileName) : file_(std::fopen(fileName.c_str(), "rb")), buffer_(kBlock) {
    if (!file_) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat st {};
    if (fstat(fileno(file_), &st) == 0) {
      if (S_ISDIR(st.st_mode)) error_ = "it is a folder";
      size_ = static_cast<uint64_t>(st.st_size);
    }
  }
  ~Blocks() {
    if (file_) std::fclose(file_);
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // Why the file cannot be read; empty when it can.
  const std::string& error() const { return error_; }
  uint64_t size() const { return size_; }
  uint64_t done() const { return done_; }
  // The next block; empty at the end (or after a read error, then error() says so).
  std::string_view next() {
    const size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n == 0 && std::ferror(file_)) error_ = std::strerror(errno);
    done_ += n;
    return {buffer_.data(), n};
  }

 private:
  std::FILE* file_;
  std::vector<char> buffer_;
  std::string error_;
  uint64_t size_ = 0, done_ = 0;
};

int32_t inputCount(const NeuralNet& net) { return net.getLayerSizes()[0]; }
int32_t outputCount(const NeuralNet& net) { return net.getLayerSizes()[net.getLayerCount() - 1]; }

std::string lineText(const std::string& fileName, uint64_t line) {
  return fileName + ", line " + std::to_string(line) + ": ";
}

// The pass ends on a fault of line `line` (0: of the whole file, `why` naming it).
void refuse(Outcome& outcome, const std::string& fileName, uint64_t line, std::string why) {
  outcome.fault = line == 0 ? why : lineText(fileName, line) + why;
  outcome.line = line;
  outcome.reason = std::move(why);
}

// The file cannot be read, for the system's `reason`.
void unreadable(Outcome& outcome, const std::string& fileName, const std::string& reason) {
  outcome.readError = reason;
  outcome.fault = "cannot read " + fileName + ": " + reason;
  outcome.reason = outcome.fault;
}

// How the texts name the file.
const std::string& shownName(const std::string& fileName, const Options& options) {
  return options.shown.empty() ? fileName : options.shown;
}

bool startsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != start[i]) return false;
  return true;
}

}  // namespace

// ---- testing and training files

namespace {

// The tokens of a pattern file and what they mean.
class PatternPass {
 public:
  PatternPass(const std::string& fileName, const Model& model, Sink& out, Outcome& outcome, Answerer& answerer)
      : fileName_(fileName),
        model_(model),
        out_(out),
        outcome_(outcome),
        answerer_(answerer),
        input_(static_cast<size_t>(inputCount(model.net))),
        answer_(static_cast<size_t>(outputCount(model.net))) {}

  // One token on `line`; false once the pass has failed.
  bool token(std::string_view t, uint64_t line) {
    switch (stage_) {
      case Stage::InputsWord:
      case Stage::OutputsWord: return headerWord(t, line);
      case Stage::InputsSize:
      case Stage::OutputsSize: return headerSize(t, line);
      case Stage::Values: return value(t, line);
    }
    return false;
  }
  // The file has ended.
  void finish() {
    if (!outcome_.fault.empty()) return;
    flush();
    if (stage_ != Stage::Values && stage_ != Stage::OutputsWord)
      refuse(outcome_, fileName_, 0, fileName_ + " ends within its header");
    else if (filled_ != 0)
      refuse(outcome_, fileName_, 0,
             fileName_ + " ends within a pattern (" + std::to_string(filled_) + " of " + std::to_string(width()) +
                 " values)");
  }

 private:
  enum class Stage { InputsWord, InputsSize, OutputsWord, OutputsSize, Values };

  // Ends the pass on a fault of `line` (0: of the whole file).
  bool fail(uint64_t line, std::string why) {
    refuse(outcome_, fileName_, line, std::move(why));
    return false;
  }
  size_t width() const { return input_.size() + static_cast<size_t>(targets_); }

  bool headerWord(std::string_view t, uint64_t line) {
    if (stage_ == Stage::InputsWord) {
      if (!startsWithNoCase(t, "[INPUTS"))
        return fail(0, fileName_ + " is no testing or training file: it does not begin with [INPUTS]");
      stage_ = Stage::InputsSize;
      return true;
    }
    if (startsWithNoCase(t, "[OUTPUTS")) {
      stage_ = Stage::OutputsSize;
      return true;
    }
    stage_ = Stage::Values;
    return value(t, line);
  }

  bool headerSize(std::string_view t, uint64_t line) {
    const bool inputs = stage_ == Stage::InputsSize;
    const char* key = inputs ? "[INPUTS]" : "[OUTPUTS]";
    long long n = -1;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size() || n < 0)
      return fail(line, "the value " + csv::shown(t.data(), t.size()) + " of " + key + " is not a whole number");
    const size_t expected = inputs ? input_.size() : answer_.size();
    if (static_cast<unsigned long long>(n) != expected)
      return fail(0, fileName_ + " has " + std::to_string(n) + (inputs ? " inputs" : " outputs") + "; the network " +
                  std::to_string(expected));
    if (inputs) {
      stage_ = Stage::OutputsWord;
    } else {
      targets_ = static_cast<int32_t>(n);
      outcome_.hasTargets = true;
      stage_ = Stage::Values;
    }
    return true;
  }

  bool value(std::string_view t, uint64_t line) {
    double v = 0.0;
    switch (csv::toNumber(t.data(), t.size(), false, v)) {
      case csv::Reading::Number: break;
      case csv::Reading::Text:
        return fail(line, csv::shown(t.data(), t.size()) + " is not a number");
      case csv::Reading::OutOfRange: return fail(line, csv::outOfRange(t.data(), t.size()));
    }
    if (filled_ < input_.size()) input_[filled_] = static_cast<float>(v);
    if (++filled_ < width()) return true;
    filled_ = 0;
    batch_.insert(batch_.end(), input_.begin(), input_.end());
    if (batch_.size() == kBatch * input_.size()) flush();
    return true;
  }

  // Answers the patterns gathered, as Test writes them ("%g " each, CR LF).
  void flush() {
    const size_t n = input_.empty() ? 0 : batch_.size() / input_.size();
    answerer_.run(
        n,
        [&](size_t row, Worker& w) {
          w.net->computeOutputs(batch_.data() + row * input_.size(), w.answer.data());
          for (float a : w.answer) {
            appendGeneral(w.text, a);
            w.text += ' ';
          }
          w.text += "\r\n";
          return std::string();
        },
        [&](size_t, std::string_view text, const std::string&) {
          out_.write(text);
          ++outcome_.rows;
        });
    batch_.clear();
  }

  const std::string& fileName_;
  const Model& model_;
  Sink& out_;
  Outcome& outcome_;
  Answerer& answerer_;
  Stage stage_ = Stage::InputsWord;
  int32_t targets_ = 0;
  size_t filled_ = 0;
  std::vector<float> input_, answer_;
  std::vector<float> batch_;  // the inputs of the patterns not yet answered
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Outcome answerPatterns(const std::string& fileName, const Model& model, Sink& out, const Options& options) {
  Outcome outcome;
  const std::string& shown = shownName(fileName, options);
  const Tick& tick = options.tick;
  Blocks blocks(fileName);
  if (!blocks.error().empty()) {
    unreadable(outcome, shown, blocks.error());
    return outcome;
  }
  Answerer answerer(model.net, model.settings, model.threads);
  PatternPass pass(shown, model, out, outcome, answerer);
  std::string carried;  // a token cut by the end of a block
  uint64_t line = 1;
  bool ok = true;
  for (std::string_view block = blocks.next(); ok && !block.empty(); block = blocks.next()) {
    size_t p = 0;
    while (ok && p < block.size()) {
      if (isSpace(block[p])) {
        if (!carried.empty()) {
          ok = pass.token(carried, line);
          carried.clear();
        }
        if (block[p] == '\n') ++line;
        ++p;
        continue;
      }
      const size_t start = p;
      while (p < block.size() && !isSpace(block[p])) ++p;
      if (p == block.size() || !carried.empty()) {
        carried.append(block.substr(start, p - start));
      } else {
        ok = pass.token(block.substr(start, p - start), line);
      }
    }
    if (ok && tick && !tick(blocks.done(), blocks.size(), outcome.rows)) {
      outcome.stopped = true;
      return outcome;
    }
  }
  if (!blocks.error().empty() && outcome.fault.empty()) {
    unreadable(outcome, shown, blocks.error());
    return outcome;
  }
  if (ok && !carried.empty()) ok = pass.token(carried, line);
  pass.finish();
  return outcome;
}

// ---- CSV files

namespace {

// Where the network's values are in a row: the field of every input and of every
// target (none when the file has no such column).
struct Layout {
  size_t columns = 0;
  std::vector<size_t> inputs;
  std::vector<std::optional<size_t>> targets;
};

class CsvPass {
 public:
  CsvPass(const std::string& fileName, const Model& model, Sink& out, Outcome& outcome, bool skipBadRows,
          Answerer& answerer)
      : fileName_(fileName),
        model_(model),
        out_(out),
        outcome_(outcome),
        skip_(skipBadRows),
        answerer_(answerer),
        input_(static_cast<size_t>(inputCount(model.net))),
        answer_(static_cast<size_t>(outputCount(model.net))) {}

  void delimiter(char d) { delimiter_ = d; }
  bool failed() const { return !outcome_.fault.empty(); }

  // Answers the rows gathered and writes them in order; a row that cannot be used ends
  // the pass there (or is counted, with skipBadRows).
  void flush() {
    answerer_.run(
        filled_,
        [&](size_t row, Worker& w) {
          const std::vector<std::string>& fields = batch_[row].fields;
          std::string why = refusal(fields, w.input);
          if (why.empty()) {
            w.net->computeOutputs(w.input.data(), w.answer.data());
            appendRow(w.text, fields, w.answer);
          }
          return why;
        },
        [&](size_t row, std::string_view text, const std::string& why) {
          if (failed()) return;
          if (why.empty()) {
            out_.write(text);
            ++outcome_.rows;
          } else if (skip_) {
            ++outcome_.skipped;
          } else {
            refuse(outcome_, fileName_, batch_[row].line, why);
          }
        });
    filled_ = 0;
  }

  static void onField(void* data, size_t n, void* self) {
    auto* pass = static_cast<CsvPass*>(self);
    if (pass->fields_.empty() && !pass->inRow_) {
      pass->inRow_ = true;
      pass->rowLine_ = pass->lines_ + 1;
    }
    pass->fields_.emplace_back(data ? static_cast<const char*>(data) : "", data ? n : 0);
  }
  static void onRowEnd(int c, void* self) { static_cast<CsvPass*>(self)->rowEnd(c); }

 private:
  void rowEnd(int c) {
    const bool blank = fields_.empty() || (fields_.size() == 1 && fields_[0].empty());
    if (!blank && !failed()) {
      if (!layout_)
        firstRow();
      else
        row();
    }
    fields_.clear();
    inRow_ = false;
    if (c == '\r') {
      ++lines_;
      afterCR_ = true;
    } else if (c == '\n') {
      if (!afterCR_) ++lines_;
      afterCR_ = false;
    }
  }

  bool decimalComma() const { return delimiter_ == ';'; }
  bool isNumber(const std::string& f) const {
    double v = 0.0;
    return csv::toNumber(f.data(), f.size(), decimalComma(), v) != csv::Reading::Text;
  }

  // Where the values are in a row of this width: the training layout, or the inputs
  // alone in their order; false for any other width.
  bool layoutByWidth(Layout& layout) const {
    const Scaling* s = model_.scaling;
    const size_t n = fields_.size(), nIn = input_.size(), nOut = answer_.size();
    layout.columns = n;
    if (s && n == s->columns) {
      layout.inputs = s->inputColumns;
      for (const TargetScale& t : s->targets) layout.targets.push_back(t.column);
      return true;
    }
    if (s ? n != s->inputColumns.size() : n != nIn && n != nIn + nOut) return false;
    for (size_t i = 0; i < nIn; ++i) layout.inputs.push_back(i);
    if (s)
      layout.targets.assign(s->targets.size(), std::nullopt);
    else if (n == nIn + nOut)
      for (size_t k = 0; k < nOut; ++k) layout.targets.push_back(nIn + k);
    return true;
  }

  // The header (or the first data row) fixes where the network's values are. As the
  // reader of training files has it, the first row is a header when one of its input
  // fields is not a number (a class target is text in every row).
  void firstRow() {
    const Scaling* s = model_.scaling;
    Layout layout;
    const bool fits = layoutByWidth(layout);
    const bool header =
        fits ? std::any_of(layout.inputs.begin(), layout.inputs.end(), [&](size_t i) { return !isNumber(fields_[i]); })
             : !std::all_of(fields_.begin(), fields_.end(), [&](const std::string& f) { return isNumber(f); });
    if (header && s && !s->names.empty()) {
      layout = Layout{};
      layout.columns = fields_.size();
      auto find = [&](size_t column) -> std::optional<size_t> {
        const auto at = std::find(fields_.begin(), fields_.end(), s->names[column]);
        if (at == fields_.end()) return std::nullopt;
        return static_cast<size_t>(at - fields_.begin());
      };
      for (size_t column : s->inputColumns) {
        const auto at = find(column);
        if (!at) {
          refuse(outcome_, fileName_, rowLine_,
                 "the header has no column \"" + s->names[column] + "\", an input of the network");
          return;
        }
        layout.inputs.push_back(*at);
      }
      for (const TargetScale& t : s->targets) layout.targets.push_back(find(t.column));
    } else if (!fits) {
      const size_t nIn = s ? s->inputColumns.size() : input_.size();
      const size_t all = s ? s->columns : input_.size() + answer_.size();
      refuse(outcome_, fileName_, rowLine_,
             "the row has " + std::to_string(fields_.size()) + " fields; the network takes " + std::to_string(nIn) +
                 " (inputs) or " + std::to_string(all) + " (inputs and targets)");
      return;
    }
    outcome_.hasTargets = std::any_of(layout.targets.begin(), layout.targets.end(), [](const auto& t) { return t; });
    layout_ = std::move(layout);
    writeHeader(header);
    if (!header) row();
  }

  std::string targetName(size_t k) const {
    const Scaling* s = model_.scaling;
    if (s && !s->names.empty()) return s->names[s->targets[k].column];
    return "target" + std::to_string(k + 1);
  }

  void writeHeader(bool header) {
    std::string text;
    for (size_t i = 0; i < layout_->columns; ++i) {
      if (i) text += delimiter_;
      appendField(text, header ? fields_[i] : "column" + std::to_string(i + 1));
    }
    auto column = [&](const std::string& name) {
      text += delimiter_;
      appendField(text, name);
    };
    if (const Scaling* s = model_.scaling) {
      for (size_t k = 0; k < s->targets.size(); ++k) {
        const TargetScale& t = s->targets[k];
        if (t.labels.empty()) {
          column("predicted_" + targetName(k));
          continue;
        }
        for (const std::string& label : t.labels) column(targetName(k) + "=" + label);
        column("predicted_" + targetName(k));
      }
    } else {
      for (size_t k = 0; k < answer_.size(); ++k) column("output" + std::to_string(k + 1));
    }
    text += "\r\n";
    out_.write(text);
  }

  // A field as CSV has it: quoted when it holds the delimiter, a quote or a line end.
  void appendField(std::string& text, const std::string& f) const {
    const char special[] = {delimiter_, '"', '\r', '\n'};
    if (f.find_first_of(special, 0, sizeof special) == std::string::npos) {
      text += f;
      return;
    }
    text += '"';
    for (char c : f) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }

  // The reason a row cannot be used, empty when it can; its network inputs into `input`.
  std::string refusal(const std::vector<std::string>& fields, std::vector<float>& input) const {
    if (fields.size() != layout_->columns)
      return "the row has " + std::to_string(fields.size()) + " fields; the first row has " +
             std::to_string(layout_->columns);
    const Scaling* s = model_.scaling;
    auto number = [&](size_t column, float& to) -> std::string {
      const std::string& f = fields[column];
      double v = 0.0;
      switch (csv::toNumber(f.data(), f.size(), decimalComma(), v)) {
        case csv::Reading::Number: to = static_cast<float>(v); return {};
        case csv::Reading::Text:
          return "column " + std::to_string(column + 1) + ": " + csv::shown(f.data(), f.size()) + " is not a number";
        case csv::Reading::OutOfRange:
          return "column " + std::to_string(column + 1) + ": " + csv::outOfRange(f.data(), f.size());
      }
      return {};
    };
    for (size_t i = 0; i < layout_->inputs.size(); ++i) {
      if (std::string why = number(layout_->inputs[i], input[i]); !why.empty()) return why;
      if (s) input[i] = s->inputs[i].apply(input[i]);
    }
    for (size_t k = 0; k < layout_->targets.size(); ++k) {
      if (!layout_->targets[k]) continue;
      const size_t column = *layout_->targets[k];
      const std::vector<std::string>* labels = s ? &s->targets[k].labels : nullptr;
      if (labels && !labels->empty()) {
        const std::string& f = fields[column];
        if (std::find(labels->begin(), labels->end(), f) == labels->end())
          return "column " + std::to_string(column + 1) + ": unknown class name " + csv::shown(f.data(), f.size());
        continue;
      }
      float ignored = 0.0f;
      if (std::string why = number(column, ignored); !why.empty()) return why;
    }
    return {};
  }

  // Queues the row for the next batch (its fields are taken, not copied).
  void row() {
    if (filled_ == batch_.size()) batch_.emplace_back();
    std::swap(batch_[filled_].fields, fields_);
    batch_[filled_].line = rowLine_;
    if (++filled_ == kBatch) flush();
  }

  // A row's answer: its fields as read, then the outputs in the data's units and the
  // class name of each class target (the first of equal outputs), with a line end.
  void appendRow(std::string& text, const std::vector<std::string>& fields, const std::vector<float>& answer) const {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) text += delimiter_;
      appendField(text, fields[i]);
    }
    if (const Scaling* s = model_.scaling) {
      size_t o = 0;
      for (const TargetScale& t : s->targets) {
        if (t.labels.empty()) {
          text += delimiter_;
          appendExact(text, t.scale.undo(answer[o++]));
          continue;
        }
        size_t best = o;
        for (size_t l = 0; l < t.labels.size(); ++l, ++o) {
          text += delimiter_;
          appendExact(text, answer[o]);
          if (answer[o] > answer[best]) best = o;
        }
        text += delimiter_;
        appendField(text, t.labels[best - (o - t.labels.size())]);
      }
    } else {
      for (float a : answer) {
        text += delimiter_;
        appendExact(text, a);
      }
    }
    text += "\r\n";
  }

  const std::string& fileName_;
  const Model& model_;
  Sink& out_;
  Outcome& outcome_;
  bool skip_;
  Answerer& answerer_;
  struct Row {
    std::vector<std::string> fields;
    uint64_t line = 0;
  };
  std::vector<Row> batch_;  // rows not yet answered: the first filled_ of them
  size_t filled_ = 0;
  char delimiter_ = ',';
  std::vector<std::string> fields_;
  bool inRow_ = false;
  uint64_t lines_ = 0, rowLine_ = 1;
  bool afterCR_ = false;
  std::optional<Layout> layout_;
  std::vector<float> input_, answer_;
};

// The parser's own fault: the file's quotes do not close.
void csvFault(Outcome& outcome, const std::string& fileName, csv_parser& parser) {
  refuse(outcome, fileName, 0, fileName + ": " + csv_strerror(csv_error(&parser)));
}

// A semicolon outside quotes on the first line that is not blank makes it the delimiter.
char delimiterOf(std::string_view text) {
  bool quoted = false, seen = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') {
      if (seen) break;
      continue;
    }
    if (c == ';') return ';';
    if (c != ' ' && c != '\t') seen = true;
  }
  return ',';
}

}  // namespace

Outcome answerCsv(const std::string& fileName, const Model& model, Sink& out, const Options& options) {
  Outcome outcome;
  const std::string& shown = shownName(fileName, options);
  const Tick& tick = options.tick;
  Blocks blocks(fileName);
  if (!blocks.error().empty()) {
    unreadable(outcome, shown, blocks.error());
    return outcome;
  }
  Answerer answerer(model.net, model.settings, model.threads);
  CsvPass pass(shown, model, out, outcome, options.skipBadRows, answerer);
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL) != 0) {
    refuse(outcome, shown, 0, "out of memory");
    return outcome;
  }
  bool first = true;
  for (std::string_view block = blocks.next(); !block.empty() && !pass.failed(); block = blocks.next()) {
    if (first) {
      if (block.starts_with("\xEF\xBB\xBF")) block.remove_prefix(3);
      pass.delimiter(delimiterOf(block));
      csv_set_delim(&parser, static_cast<unsigned char>(delimiterOf(block)));
      first = false;
    }
    if (csv_parse(&parser, block.data(), block.size(), CsvPass::onField, CsvPass::onRowEnd, &pass) != block.size()) {
      pass.flush();  // a bad row before the fault is the first fault
      if (!pass.failed()) csvFault(outcome, shown, parser);
    }
    if (!pass.failed() && tick && !tick(blocks.done(), blocks.size(), outcome.rows)) {
      outcome.stopped = true;
      csv_free(&parser);
      return outcome;
    }
  }
  if (!blocks.error().empty() && outcome.fault.empty()) unreadable(outcome, shown, blocks.error());
  if (!pass.failed()) {
    const bool finished = csv_fini(&parser, CsvPass::onField, CsvPass::onRowEnd, &pass) == 0;
    pass.flush();
    if (!finished && !pass.failed()) csvFault(outcome, shown, parser);
  }
  csv_free(&parser);
  return outcome;
}

}  // namespace corvalo::apply
