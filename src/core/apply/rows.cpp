#include "core/apply/rows.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <csv.h>
#include <sys/stat.h>

#include "core/apply/answerer.h"
#include "core/apply/row_ends.h"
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
  std::string_view next() { return {buffer_.data(), read(buffer_.data(), buffer_.size())}; }
  // Up to `n` bytes into `to`, fewer only at the end (or at a read error).
  size_t read(char* to, size_t n) {
    const size_t got = std::fread(to, 1, n, file_);
    if (got < n && std::ferror(file_)) error_ = std::strerror(errno);
    done_ += got;
    return got;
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

// The text of whole rows a thread takes at a time: enough to make the handing out cheap,
// little enough for memory (each thread holds one block and its answers).
constexpr size_t kRowBlock = size_t{64} << 10;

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

// The file's text in blocks of whole rows: each at least `blockBytes` long unless the
// file ends first, cut where a row ends, so that each block parses on its own.
class RowBlocks {
 public:
  RowBlocks(Blocks& file, size_t blockBytes) : file_(file), blockBytes_(blockBytes) {
    // The delimiter is that of the first line in the first block the file is read in.
    fill(std::max(kBlock, blockBytes));
    if (pending_.starts_with("\xEF\xBB\xBF")) pending_.erase(0, 3);
    delimiter_ = delimiterOf(pending_);
    ends_ = RowEnds(delimiter_);
  }

  char delimiter() const { return delimiter_; }
  // The file has been read to its end (or to a read error).
  bool ended() const { return ended_; }

  // The next block into `text`; false when there is none. `last`: the rest of the file,
  // which may end within a row. `broken`: the parser stops within the block at a quote
  // it refuses, so nothing after it is read.
  bool next(std::string& text, bool& last, bool& broken) {
    last = broken = false;
    while (!broken_) {
      if (!ended_ && pending_.size() - front_ < blockBytes_) {
        fill(blockBytes_);
        continue;
      }
      ends_.scan(pending_, std::min(pending_.size(), front_ + blockBytes_));
      if (ends_.lastEnd() <= front_) ends_.scan(pending_, pending_.size());  // a row longer than a block
      if (ends_.broken()) {
        broken = broken_ = true;
        take(pending_.size(), text);
        return true;
      }
      if (ends_.lastEnd() > front_) {
        take(ends_.lastEnd(), text);
        return true;
      }
      if (ended_) {
        if (front_ == pending_.size()) return false;
        take(pending_.size(), text);
        last = true;
        return true;
      }
      fill(blockBytes_);
    }
    return false;
  }

 private:
  // Reads `n` bytes more. Fewer mean the end of the file, or a read error or a signal
  // that ends the pass.
  void fill(size_t n) {
    if (front_ > 0) {
      pending_.erase(0, front_);
      ends_.drop(front_);
      front_ = 0;
    }
    const size_t had = pending_.size();
    pending_.resize(had + n);
    const size_t got = file_.read(pending_.data() + had, n);
    pending_.resize(had + got);
    ended_ = got < n;
  }
  void take(size_t end, std::string& text) {
    text.assign(pending_, front_, end - front_);
    front_ = end;
  }

  Blocks& file_;
  const size_t blockBytes_;
  std::string pending_;  // read, and from front_ on not yet taken
  size_t front_ = 0;
  char delimiter_ = ',';
  RowEnds ends_{','};
  bool ended_ = false, broken_ = false;
};

// A block of whole rows through the CSV parser: every row that is not blank, with its
// line counted from the block's first line (1), line ends within quoted fields included.
class RowParser {
 public:
  using Row = std::function<void(std::span<const std::string_view> fields, uint64_t line)>;

  explicit RowParser(char delimiter) {
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL | CSV_EMPTY_IS_NULL);
    csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
  }
  ~RowParser() { csv_free(&parser_); }
  RowParser(const RowParser&) = delete;
  RowParser& operator=(const RowParser&) = delete;

  // False when the parser stops at a fault (error() says which). With `last` the text
  // ends the file, perhaps within a row.
  bool parse(std::string_view text, bool last, const Row& row) {
    row_ = &row;
    lineEnds_ = 0;
    count_ = 0;
    afterCR_ = false;
    quotes_ = text.find('"') != std::string_view::npos;
    const bool parsed = csv_parse(&parser_, text.data(), text.size(), onField, onRowEnd, this) == text.size() &&
                        (!last || csv_fini(&parser_, onField, onRowEnd, this) == 0);
    if (!parsed) error_ = csv_strerror(csv_error(&parser_));
    return parsed;
  }
  // The lines the text ended.
  uint64_t lineEnds() const { return lineEnds_; }
  const std::string& error() const { return error_; }

 private:
  static void onField(void* data, size_t n, void* self) {
    static_cast<RowParser*>(self)->field(data ? static_cast<const char*>(data) : "", data ? n : 0);
  }
  static void onRowEnd(int c, void* self) { static_cast<RowParser*>(self)->rowEnd(c); }

  void field(const char* data, size_t n) {
    if (count_ == 0) {
      rowLine_ = lineEnds_ + 1;
      chars_.clear();
    }
    afterCR_ = false;
    if (count_ == fieldEnds_.size()) fieldEnds_.push_back(0);
    chars_.append(data, n);
    fieldEnds_[count_++] = chars_.size();
    if (quotes_) lineEnds_ += static_cast<uint64_t>(std::count(data, data + n, '\n'));
  }
  void rowEnd(int c) {
    const bool blank = count_ == 0 || (count_ == 1 && fieldEnds_[0] == 0);
    if (!blank) {
      fields_.resize(count_);
      for (size_t k = 0, begin = 0; k < count_; begin = fieldEnds_[k++])
        fields_[k] = std::string_view(chars_).substr(begin, fieldEnds_[k] - begin);
      (*row_)(fields_, rowLine_);
    }
    count_ = 0;
    if (c == '\r') {
      ++lineEnds_;
      afterCR_ = true;
    } else if (c == '\n') {
      if (!afterCR_) ++lineEnds_;
      afterCR_ = false;
    }
  }

  csv_parser parser_{};
  const Row* row_ = nullptr;
  // The row's fields so far: count_ of them, one after the other in chars_.
  std::string chars_;
  std::vector<size_t> fieldEnds_;
  size_t count_ = 0;
  std::vector<std::string_view> fields_;
  uint64_t lineEnds_ = 0, rowLine_ = 1;
  bool afterCR_ = false;
  bool quotes_ = false;  // the text has quotes, so fields may hold line ends
  std::string error_;
};

// One thread's block of rows and what came of it.
struct Part {
  explicit Part(char delimiter) : parser(delimiter) {}
  RowParser parser;
  std::string text;
  bool last = false, broken = false;  // as RowBlocks::next has them
  bool header = false;                // its first row is the file's header, taken already
  // Row by row: the answers of the rows that can be used, where each row's answer ends
  // in `answers`, why a row cannot be used (or empty), its line in the block.
  std::string answers;
  std::vector<size_t> ends;
  std::vector<std::string> refusals;
  std::vector<uint64_t> lines;
  size_t refused = 0;
  bool parsed = true;  // false: the parser stopped at a fault after those rows
};

// Where the network's values are in a row: the field of every input and of every
// target (none when the file has no such column).
struct Layout {
  size_t columns = 0;
  std::vector<size_t> inputs;
  std::vector<std::optional<size_t>> targets;
};

using Fields = std::span<const std::string_view>;

// A pass over a CSV file. The first row (on the calling thread) fixes the layout; then
// the file goes in blocks of whole rows to the threads, one each, which parse, answer and
// format their rows, and the answers are written in file order, so the output, the rows
// skipped and the first bad row are the same for every thread count.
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

  bool failed() const { return !outcome_.fault.empty(); }

  // Reads the file to its end, a fault, or a stop that `tick` asks for.
  void run(Blocks& file, const Tick& tick, size_t blockBytes) {
    RowBlocks blocks(file, blockBytes);
    delimiter_ = blocks.delimiter();
    for (int32_t t = 0; t < answerer_.threads(); ++t) parts_.push_back(std::make_unique<Part>(delimiter_));
    size_t filled = firstRow(blocks);
    uint64_t ticked = 0;
    for (bool first = true; !failed(); first = false) {
      for (; filled < parts_.size(); ++filled) {
        Part& p = *parts_[filled];
        p.header = false;
        if (!blocks.next(p.text, p.last, p.broken)) break;
      }
      if (filled == 0) return;
      answerer_.each([&](size_t k, Worker& w) {
        if (k < filled) answer(*parts_[k], w);
      });
      for (size_t k = 0; k < filled && !failed(); ++k) take(*parts_[k]);
      filled = 0;
      // As often as the file is read in blocks of kBlock, and at the end.
      if (!failed() && tick && (first || file.done() - ticked >= kBlock || blocks.ended())) {
        ticked = file.done();
        if (!tick(file.done(), file.size(), outcome_.rows)) {
          outcome_.stopped = true;
          return;
        }
      }
    }
  }

 private:
  // Reads blocks into the first part up to the first row that is not blank, which fixes
  // the layout and is the header or the first row of data; 1 when the first part then
  // holds that row's block, still to be answered, else 0.
  size_t firstRow(RowBlocks& blocks) {
    Part& p = *parts_[0];
    RowParser parser(delimiter_);
    std::vector<std::string> fields;
    uint64_t line = 0;
    while (blocks.next(p.text, p.last, p.broken)) {
      const bool parsed = parser.parse(p.text, p.last, [&](Fields f, uint64_t at) {
        if (line != 0) return;
        fields.assign(f.begin(), f.end());
        line = at;
      });
      if (line != 0) {
        p.header = decideLayout(fields, line_ + line);
        return failed() ? 0 : 1;
      }
      if (!parsed || p.broken) {
        csvFault(parsed ? csv_strerror(CSV_EPARSE) : parser.error());
        return 0;
      }
      line_ += parser.lineEnds();
    }
    return 0;
  }

  // On a thread of its own: the part's rows parsed, answered and formatted.
  void answer(Part& p, Worker& w) const {
    p.answers.clear();
    p.ends.clear();
    p.refusals.clear();
    p.lines.clear();
    p.refused = 0;
    bool header = p.header;
    p.parsed = p.parser.parse(p.text, p.last, [&](Fields fields, uint64_t line) {
      if (header) {
        header = false;
        return;
      }
      std::string why = refusal(fields, w.input);
      if (why.empty()) {
        w.net->computeOutputs(w.input.data(), w.answer.data());
        appendRow(p.answers, fields, w.answer);
      } else {
        ++p.refused;
      }
      p.refusals.push_back(std::move(why));
      p.ends.push_back(p.answers.size());
      p.lines.push_back(line);
    });
  }

  // Writes a part's answers; a row that cannot be used ends the pass there (or is
  // counted, with skipBadRows), and so does the parser's fault after the part's rows.
  void take(const Part& p) {
    if (p.refused == 0) {
      out_.write(p.answers);
      outcome_.rows += p.ends.size();
    } else {
      size_t begin = 0;
      for (size_t k = 0; k < p.ends.size() && !failed(); ++k) {
        if (p.refusals[k].empty()) {
          out_.write(std::string_view(p.answers).substr(begin, p.ends[k] - begin));
          ++outcome_.rows;
        } else if (skip_) {
          ++outcome_.skipped;
        } else {
          refuse(outcome_, fileName_, line_ + p.lines[k], p.refusals[k]);
        }
        begin = p.ends[k];
      }
    }
    // A block cut at a refused quote ends in the parser's fault whatever the parser says.
    if (!failed() && (!p.parsed || p.broken)) csvFault(p.parsed ? csv_strerror(CSV_EPARSE) : p.parser.error());
    line_ += p.parser.lineEnds();
  }

  // The parser's own fault: the file's quotes do not close.
  void csvFault(const std::string& why) { refuse(outcome_, fileName_, 0, fileName_ + ": " + why); }

  bool decimalComma() const { return delimiter_ == ';'; }
  bool isNumber(std::string_view f) const {
    double v = 0.0;
    return csv::toNumber(f.data(), f.size(), decimalComma(), v) != csv::Reading::Text;
  }

  // Where the values are in a row of this width: the training layout, or the inputs
  // alone in their order; false for any other width.
  bool layoutByWidth(size_t n, Layout& layout) const {
    const Scaling* s = model_.scaling;
    const size_t nIn = input_.size(), nOut = answer_.size();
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

  // The first row (on `line`) fixes where the network's values are, and the output's
  // header is written. As the reader of training files has it, the first row is a
  // header when one of its input fields is not a number (a class target is text in every
  // row). Returns whether it is the header.
  bool decideLayout(const std::vector<std::string>& fields, uint64_t line) {
    const Scaling* s = model_.scaling;
    Layout layout;
    const bool fits = layoutByWidth(fields.size(), layout);
    const bool header =
        fits ? std::any_of(layout.inputs.begin(), layout.inputs.end(), [&](size_t i) { return !isNumber(fields[i]); })
             : !std::all_of(fields.begin(), fields.end(), [&](const std::string& f) { return isNumber(f); });
    if (header && s && !s->names.empty()) {
      layout = Layout{};
      layout.columns = fields.size();
      auto find = [&](size_t column) -> std::optional<size_t> {
        const auto at = std::find(fields.begin(), fields.end(), s->names[column]);
        if (at == fields.end()) return std::nullopt;
        return static_cast<size_t>(at - fields.begin());
      };
      for (size_t column : s->inputColumns) {
        const auto at = find(column);
        if (!at) {
          refuse(outcome_, fileName_, line,
                 "the header has no column \"" + s->names[column] + "\", an input of the network");
          return header;
        }
        layout.inputs.push_back(*at);
      }
      for (const TargetScale& t : s->targets) layout.targets.push_back(find(t.column));
    } else if (!fits) {
      const size_t nIn = s ? s->inputColumns.size() : input_.size();
      const size_t all = s ? s->columns : input_.size() + answer_.size();
      refuse(outcome_, fileName_, line,
             "the row has " + std::to_string(fields.size()) + " fields; the network takes " + std::to_string(nIn) +
                 " (inputs) or " + std::to_string(all) + " (inputs and targets)");
      return header;
    }
    outcome_.hasTargets = std::any_of(layout.targets.begin(), layout.targets.end(), [](const auto& t) { return t; });
    layout_ = std::move(layout);
    writeHeader(header ? &fields : nullptr);
    return header;
  }

  std::string targetName(size_t k) const {
    const Scaling* s = model_.scaling;
    if (s && !s->names.empty()) return s->names[s->targets[k].column];
    return "target" + std::to_string(k + 1);
  }

  // The input's header (none: the file has none) and a column for every output.
  void writeHeader(const std::vector<std::string>* header) {
    std::string text;
    for (size_t i = 0; i < layout_->columns; ++i) {
      if (i) text += delimiter_;
      appendField(text, header ? (*header)[i] : "column" + std::to_string(i + 1));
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
  void appendField(std::string& text, std::string_view f) const {
    if (std::none_of(f.begin(), f.end(), [&](char c) { return c == delimiter_ || c == '"' || c == '\r' || c == '\n'; })) {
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
  std::string refusal(Fields fields, std::vector<float>& input) const {
    if (fields.size() != layout_->columns)
      return "the row has " + std::to_string(fields.size()) + " fields; the first row has " +
             std::to_string(layout_->columns);
    const Scaling* s = model_.scaling;
    auto number = [&](size_t column, float& to) -> std::string {
      const std::string_view f = fields[column];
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
        const std::string_view f = fields[column];
        if (std::find(labels->begin(), labels->end(), f) == labels->end())
          return "column " + std::to_string(column + 1) + ": unknown class name " + csv::shown(f.data(), f.size());
        continue;
      }
      float ignored = 0.0f;
      if (std::string why = number(column, ignored); !why.empty()) return why;
    }
    return {};
  }

  // A row's answer: its fields as read, then the outputs in the data's units and the
  // class name of each class target (the first of equal outputs), with a line end.
  void appendRow(std::string& text, Fields fields, const std::vector<float>& answer) const {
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
  std::vector<std::unique_ptr<Part>> parts_;  // one per thread
  char delimiter_ = ',';
  uint64_t line_ = 0;  // the lines before the next part's first line
  std::optional<Layout> layout_;
  std::vector<float> input_, answer_;
};

}  // namespace

Outcome answerCsv(const std::string& fileName, const Model& model, Sink& out, const Options& options) {
  Outcome outcome;
  const std::string& shown = shownName(fileName, options);
  Blocks blocks(fileName);
  if (!blocks.error().empty()) {
    unreadable(outcome, shown, blocks.error());
    return outcome;
  }
  Answerer answerer(model.net, model.settings, model.threads);
  CsvPass pass(shown, model, out, outcome, options.skipBadRows, answerer);
  pass.run(blocks, options.tick, options.blockBytes ? options.blockBytes : kRowBlock);
  if (!blocks.error().empty() && outcome.fault.empty() && !outcome.stopped) unreadable(outcome, shown, blocks.error());
  return outcome;
}

}  // namespace corvalo::apply
