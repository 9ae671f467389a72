// The CSV reader on small files: what it reads, or the fault it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/run/run_threads.h"
#include "core/formats/csv/csv_reader.h"
#include "temp_dir.h"

namespace corvalo::test {
namespace {

using Vectors = std::vector<std::vector<float>>;
using namespace std::string_literals;

std::string outOfRange(const std::string& where) {
  return "Line " + where + " is out of range (single precision reaches 3.40282e+38)";
}

// One row of the training table, filled by position, so the order of the fields is fixed. The last
// two have default initialisers, which lets most rows stop after the fault.
struct Case {
  const char* name;
  std::string content;
  std::vector<int32_t> targets;  // 1-based; empty: the last column
  Vectors inputs;                // in file order
  // One row per pattern. A numeric target column adds one value to it, a label column adds one
  // value per class, so two classes give {1, 0} or {0, 1}.
  Vectors outputs;
  std::string fault;               // empty: the file reads
  std::vector<int32_t> ignored{};  // 1-based
  CsvScaling scaling = CsvScaling::MinMax;
};

// Copies the rows behind the pointers into vectors, so that a comparison looks at the numbers and
// not at addresses, and a failure prints them. Nothing is checked here: count and length must fit
// the set that v belongs to. A count of 0 gives an empty result.
Vectors vectors(float* const* v, uint32_t count, int32_t length) {
  Vectors out;
  for (uint32_t p = 0; p < count; ++p) out.emplace_back(v[p], v[p] + length);
  return out;
}

// Scaled values are (v - min) / (max - min) per column, and only for a column that leaves 0..1. In
// the first case the column 1, 3, 5 becomes 0, 0.5, 1 and the column 2, 4, 3 becomes 0, 1, 0.5,
// while the targets 0, 1, 1 stay. Lines and columns in the faults count from 1, and a line end
// inside quotes counts as a line.
const Case kTrainingCases[] = {
    {"plain comma, inputs outside 0..1 scaled",
     "1,2,0\n3,4,1\n5,3,1\n",
     {},
     {{0, 0}, {0.5f, 1}, {1, 0.5f}},
     {{0}, {1}, {1}},
     ""},
    {"header detected by a non-numeric input", "x,y,t\n0.5,0.25,1\n", {}, {{0.5f, 0.25f}}, {{1}}, ""},
    {"semicolons with decimal commas", "a;b;c\n0,5;0,25;1\n", {}, {{0.5f, 0.25f}}, {{1}}, ""},
    {"quoted fields with delimiters, quotes and line ends inside",
     "\"x, first\",\"y \"\"q\"\"\",label\n0.1,0.2,\"cat, big\"\n0.3,0.4,\"dog\nhouse\"\n",
     {},
     {{0.1f, 0.2f}, {0.3f, 0.4f}},
     {{1, 0}, {0, 1}},
     ""},
    {"class labels one-hot in order of first appearance",
     "0.1,b\n0.2,a\n0.3,b\n",
     {},
     {{0.1f}, {0.2f}, {0.3f}},
     {{1, 0}, {0, 1}, {1, 0}},
     ""},
    {"a label after numbers makes the column labels",
     "0.1,1\n0.2,2\n0.3,cat\n0.4,1\n",
     {},
     {{0.1f}, {0.2f}, {0.3f}, {0.4f}},
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
     ""},
    {"numeric targets outside 0..1 scaled", "0,10\n1,20\n0.5,15\n", {}, {{0}, {1}, {0.5f}}, {{0}, {1}, {0.5f}}, ""},
    {"blank lines, spaces and CR LF", "\r\n0,1\r\n\r\n   \r\n 1 , 0 \r\n", {}, {{0}, {1}}, {{1}, {0}}, ""},
    {"target columns chosen by the network file",
     "1,0.5,0.25,0\n0,0.1,0.2,1\n",
     {4, 1},
     {{0.5f, 0.25f}, {0.1f, 0.2f}},
     {{0, 1}, {1, 0}},
     ""},
    {"byte order mark and a header", "\xEF\xBB\xBFx,y\n0,1\n", {}, {{0}}, {{1}}, ""},
    {"no line end at the end", "0.5,1", {}, {{0.5f}}, {{1}}, ""},

    {"short row", "0,1,1\n0,1\n", {}, {}, {}, "Line 2, column 3: the row ends after 2 fields; the first row has 3"},
    {"long row", "x,t\n0,1\n0,1,1\n", {}, {}, {}, "Line 3, column 3: the row has more fields than the first row (2)"},
    {"non-numeric input", "0,1\n0.5,1\nabc,1\n", {}, {}, {}, "Line 3, column 1: \"abc\" is not a number"},
    {"lines counted through a quoted line end",
     "\"a\nb\",t\n0,1\nx,1\n",
     {},
     {},
     {},
     "Line 4, column 1: \"x\" is not a number"},
    {"empty field", "0,1\n,1\n", {}, {}, {}, "Line 2, column 1: the field is empty"},
    {"only a header", "x,y,label\n\n", {}, {}, {}, "Line 1, column 1: the file holds a header and no data rows"},
    {"empty file", "", {}, {}, {}, "Line 1, column 1: the file holds no rows"},
    {"quote inside an unquoted field",
     "0,1\n0,1\"x\n",
     {},
     {},
     {},
     "Line 2, column 2: the quotes do not follow RFC 4180 (a quote inside an unquoted field, or text after a "
     "closing quote)"},
    {"unclosed quote",
     "0,1\n0,\"1\n",
     {},
     {},
     {},
     "Line 2, column 2: a quoted field is not closed before the end of the file"},
    {"target column beyond the file",
     "0,1,1\n",
     {5},
     {},
     {},
     "Line 1, column 3: the network file names target column 5, the file has 3 columns"},
    {"target column named twice",
     "0,1,1\n",
     {3, 3},
     {},
     {},
     "Line 1, column 3: the network file names this target column twice"},
    {"every column a target",
     "0,1\n",
     {1, 2},
     {},
     {},
     "Line 1, column 1: every column is a target; the network needs an input column"},
    {"ignored columns are neither inputs nor targets, text or empty",
     "id,x,name,t\n7,3,,0\n9,5,bob,10\n",
     {},
     {{0}, {1}},
     {{0}, {1}},
     "",
     {1, 3}},
    {"ignored columns with chosen targets",
     "1,0.5,x,0\n0,0.1,y,1\n",
     {4, 1},
     {{0.5f}, {0.1f}},
     {{0, 1}, {1, 0}},
     "",
     {3}},
    {"no scaling: inputs and numeric targets as they are",
     "1,2,0\n3,-4,10\n",
     {},
     {{1, 2}, {3, -4}},
     {{0}, {10}},
     "",
     {},
     CsvScaling::None},
    {"no scaling keeps class labels one-hot", "5,b\n7,a\n", {}, {{5}, {7}}, {{1, 0}, {0, 1}}, "", {}, CsvScaling::None},
    {"ignored column beyond the file",
     "0,1,1\n",
     {},
     {},
     {},
     "Line 1, column 3: the network file names ignored column 4, the file has 3 columns",
     {4}},
    {"ignored column that is a target",
     "0,1,1\n",
     {3},
     {},
     {},
     "Line 1, column 3: the network file names this column both a target and ignored",
     {3}},
    {"every column a target or ignored",
     "0,1\n",
     {},
     {},
     {},
     "Line 1, column 1: every column is a target or ignored; the network needs an input column",
     {1}},
    {"a header ending in a bare CR before LF rows", "a;b\r1;2\n2;2\n2;22\n", {}, {{0}, {1}, {1}}, {{0}, {0}, {1}}, ""},
    {"a number too large for a double", "0,1\n1e999,1\n", {}, {}, {}, outOfRange("2, column 1: \"1e999\"")},
    {"a target too large for a double", "0,1\n1,1e999\n", {}, {}, {}, outOfRange("2, column 2: \"1e999\"")},
    {"a number too large for single precision", "0,1\n-4e38,1\n", {}, {}, {}, outOfRange("2, column 1: \"-4e38\"")},
    {"inf and nan are no numbers", "0,1\nnan,1\n", {}, {}, {}, "Line 2, column 1: \"nan\" is not a number"},
    {"control characters shown escaped",
     "0,1\n\"a\0b\nc\",1\n"s,
     {},
     {},
     {},
     "Line 2, column 1: \"a\\0b\\nc\" is not a number"},
};

class CsvTraining : public ::testing::TestWithParam<Case> {
 protected:
  // GoogleTest builds a new fixture object for each case, so the cases can share the file name
  // data.csv.
  TempDir dir;
};

// Read whole, and in parts of a few bytes on four threads: the same patterns or fault.
TEST_P(CsvTraining, ReadsThePatternsOrNamesTheFault) {
  const Case& c = GetParam();
  const std::string path = dir.write("data.csv", c.content);
  // 4 << 20 is 4194304 bytes, more than any content in the table. Six bytes is just the length of
  // a row such as "1,2,0\n", so longer rows, quoted fields and headers do not fit in one part.
  for (size_t partBytes : {size_t{4} << 20, size_t{6}}) {
    SCOPED_TRACE(partBytes);
    CsvRequest request;
    request.targetColumns = c.targets;
    request.ignoredColumns = c.ignored;
    // scaleWith is the mode only. The request's separate scaling member, a pointer to the scaling
    // of an earlier read, is left at its default here.
    request.scaleWith = c.scaling;
    request.partBytes = partBytes;
    request.threads = 4;
    CsvResult r = readCsv(path, request);
    if (!c.fault.empty()) {
      EXPECT_EQ(r.status, CsvResult::Status::Fault);
      EXPECT_EQ(r.fault, c.fault);
      // A refused file must not hand out the rows that were read before the fault.
      EXPECT_EQ(r.patterns.count, 0u);
      // There are no patterns to compare, so go on to the other part size.
      continue;
    }
    // Fatal, because the comparisons below follow the set's pointers and lengths, which mean
    // nothing after a failed read.
    ASSERT_EQ(r.status, CsvResult::Status::Ok) << r.fault;
    const PatternSet& s = r.patterns;
    // The floats are compared exactly, so the reader's arithmetic must arrive at the same single
    // precision value as the literal in the table.
    EXPECT_EQ(vectors(s.inputs, s.count, s.inputLength), c.inputs);
    EXPECT_EQ(vectors(s.outputs, s.count, s.outputLength), c.outputs);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique.
// "short row" becomes "short_row"; two case names that differ only in spaces or punctuation would
// collide.
INSTANTIATE_TEST_SUITE_P(Files, CsvTraining, ::testing::ValuesIn(kTrainingCases), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(ch) ? ch : '_';
  return n;
});

// Labels that first appear in later parts, quoted line ends near the cuts, blank lines:
// read in parts, the file gives what it gives read whole.
TEST(CsvParts, JoinInFileOrder) {
  TempDir dir;
  std::string text = "\"x\nwith a line end\",y,kind\n";
  for (int r = 0; r < 400; ++r) {
    text += std::to_string(r) + ",\"" + std::to_string(r % 7) + "\",";
    // Rows 5, 102, 199, 296 and 393 get the label with a line end inside. Otherwise rows 0 to 149
    // are "low", 150 to 299 "mid", and from 300 on even rows are "top" and odd ones "high".
    text += r % 97 == 5 ? "\"odd\nline\"" : r < 150 ? "low" : r < 300 ? "mid" : (r % 2 ? "high" : "top");
    // Eight rows (0, 50, up to 350) end in CR LF and are followed by a blank line, which counts as
    // a line but gives no pattern.
    text += r % 50 == 0 ? "\r\n\r\n" : "\n";
  }
  const std::string path = dir.write("parts.csv", text);
  // The reference that every read in parts below is measured against.
  CsvResult whole = readCsv(path, CsvRequest{});
  ASSERT_EQ(whole.status, CsvResult::Status::Ok) << whole.fault;
  for (int threads : {2, 3, 16}) {
    CsvRequest request;
    // Rows are about 10 to 20 bytes long, so a part of 64 bytes holds only a few of the 400.
    // "mid", "top" and "high" therefore first turn up many parts after "low".
    request.partBytes = 64;
    request.threads = threads;
    CsvResult parts = readCsv(path, request);
    ASSERT_EQ(parts.status, CsvResult::Status::Ok) << parts.fault;
    // The scaling holds the label lists as well as the ranges. The place of a label in its list is
    // its place in the one-hot output, so the lists must not depend on which thread finishes
    // first.
    EXPECT_EQ(parts.scaling, whole.scaling);
    ASSERT_EQ(parts.patterns.count, whole.patterns.count);
    // The two input columns are x and y; the last column, kind, is the target.
    EXPECT_EQ(vectors(parts.patterns.inputs, parts.patterns.count, 2),
              vectors(whole.patterns.inputs, whole.patterns.count, 2));
    EXPECT_EQ(vectors(parts.patterns.outputs, parts.patterns.count, parts.patterns.outputLength),
              vectors(whole.patterns.outputs, whole.patterns.count, whole.patterns.outputLength));
  }
  // The order of first appearance: row 0 is low, row 5 the label with the line end, row 150 mid,
  // row 300 top (even) and row 301 high.
  EXPECT_EQ(whole.scaling.targets[0].labels, (std::vector<std::string>{"low", "odd\nline", "mid", "top", "high"}));

  // A fault in a late part is found, and named as read whole.
  const std::string bad = dir.write("bad.csv", text + "401,\"2\"x,low\n");
  CsvRequest request;
  request.partBytes = 64;
  request.threads = 4;
  CsvResult broken = readCsv(bad, request);
  EXPECT_EQ(broken.fault, readCsv(bad, CsvRequest{}).fault);
  const auto line = std::count(text.begin(), text.end(), '\n') + 1;
  // Only the position in front of the first colon is checked here; the rest of the wording is held
  // by the comparison with the whole read above.
  EXPECT_EQ(broken.fault.substr(0, broken.fault.find(':')), "Line " + std::to_string(line) + ", column 2");
}

TEST(CsvScaling, RecordsWhatItDidPerColumn) {
  TempDir dir;
  // true asks for a read with targets, and {3, 4} names the target columns counted from 1. The
  // third column holds labels and the fourth numbers, so one file shows both kinds of target.
  CsvResult r = readCsv(dir.write("d.csv", "a,b,c,d\n1,0.5,x,10\n3,0.25,y,20\n"), CsvRequest{true, {3, 4}});
  ASSERT_EQ(r.status, CsvResult::Status::Ok) << r.fault;
  const Scaling& s = r.scaling;
  EXPECT_EQ(r.headerLine, 1u);
  EXPECT_EQ(s.columns, 4u);
  // Columns in the scaling count from 0, while those in the request count from 1: requested target
  // 3 appears below as column 2.
  EXPECT_EQ(s.inputColumns, (std::vector<size_t>{0, 1}));
  // Minimum, maximum and whether the column was scaled. Column a runs from 1 to 3 and is scaled;
  // column b stays within 0..1, so its range 0.25 to 0.5 is recorded but the flag is false.
  EXPECT_EQ(s.inputs[0], (ColumnScale{1, 3, true}));
  EXPECT_EQ(s.inputs[1], (ColumnScale{0.25, 0.5, false}));
  ASSERT_EQ(s.targets.size(), 2u);
  EXPECT_EQ(s.targets[0].column, 2u);
  EXPECT_EQ(s.targets[0].labels, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(s.targets[1].scale, (ColumnScale{10, 20, true}));
  // Two classes for the third column plus one number for the fourth.
  EXPECT_EQ(s.outputCount(), 3u);
}

// Class labels written as numbers: a column named as a class column is one-hot however
// its fields look, read whole or in parts.
TEST(CsvClassColumns, MakeANumericTargetClassLabels) {
  struct ClassCase {
    const char* name;
    std::string content;
    std::vector<std::string> classColumns;
    Vectors outputs;
    std::string fault;
  };
  // Classes are numbered by first appearance, not by value: 5 comes before 0. As a label 1e999 is
  // only text, so it makes a third class where a numeric column would refuse it as out of range.
  // Without a header the class column is named by its number, counted from 1.
  const ClassCase cases[] = {
      {"by header name",
       "x,digit\n0.1,5\n0.2,0\n0.3,5\n0.4,1e999\n",
       {"digit"},
       {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
       ""},
      {"by number without a header", "0.1,5\n0.2,0\n0.3,5\n", {"2"}, {{1, 0}, {0, 1}, {1, 0}}, ""},
      {"an unknown name",
       "x,digit\n0.1,5\n",
       {"label"},
       {},
       "Line 1, column 1: the network file names class column \"label\"; the header has no such column"},
      {"an input column",
       "x,digit\n0.1,5\n",
       {"x"},
       {},
       "Line 1, column 1: the network file names class column \"x\", an input column; class labels are targets"},
  };
  TempDir dir;
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("data.csv", c.content);
    for (size_t partBytes : {size_t{4} << 20, size_t{6}}) {
      SCOPED_TRACE(partBytes);
      CsvRequest request;
      request.classColumns = c.classColumns;
      request.partBytes = partBytes;
      request.threads = 4;
      CsvResult r = readCsv(path, request);
      // Compared before the early exit, so a case that should read also fails here if it names a
      // fault.
      EXPECT_EQ(r.fault, c.fault);
      if (!c.fault.empty()) continue;
      ASSERT_EQ(r.status, CsvResult::Status::Ok);
      EXPECT_EQ(vectors(r.patterns.outputs, r.patterns.count, r.patterns.outputLength), c.outputs);
    }
  }
}

TEST(CsvTesting, TakesInputsOnlyOrTheTrainingLayoutThroughTheScaling) {
  TempDir dir;
  CsvResult training = readCsv(dir.write("t.csv", "x,y,label\n1,2,cat\n3,4,dog\n"), CsvRequest{});
  ASSERT_EQ(training.status, CsvResult::Status::Ok) << training.fault;

  // A testing read: no target columns named, 2 inputs and 2 outputs, and the training scaling by
  // pointer, so training has to outlive each use of the request.
  CsvRequest request{false, {}, 2, 2, &training.scaling};
  CsvResult inputsOnly = readCsv(dir.write("a.csv", "2,3\n"), request);
  ASSERT_EQ(inputsOnly.status, CsvResult::Status::Ok) << inputsOnly.fault;
  // Training saw x from 1 to 3 and y from 2 to 4, so 2 becomes (2 - 1) / 2 = 0.5 and 3 becomes (3
  // - 2) / 2 = 0.5.
  EXPECT_EQ(vectors(inputsOnly.patterns.inputs, 1, 2), (Vectors{{0.5f, 0.5f}}));
  // The file has no targets; the outputs still exist at the network's length, filled with 0.
  EXPECT_EQ(vectors(inputsOnly.patterns.outputs, 1, 2), (Vectors{{0, 0}}));

  // "bird" is no class of the training file. A testing read accepts it all the same, whereas a
  // labelled read refuses such a label.
  CsvResult withTargets = readCsv(dir.write("b.csv", "x,y,label\n3,2,bird\n"), request);
  ASSERT_EQ(withTargets.status, CsvResult::Status::Ok) << withTargets.fault;
  EXPECT_EQ(vectors(withTargets.patterns.inputs, 1, 2), (Vectors{{1, 0}}));

  // Four fields are neither the 2 inputs alone nor the 3 columns of the training file.
  CsvResult wide = readCsv(dir.write("c.csv", "1,2,3,4\n"), request);
  EXPECT_EQ(wide.fault,
            "Line 1, column 1: the rows have 4 fields; the network takes 2 inputs (and the "
            "targets, if the file has them)");
}

// Ignored columns stay out of the scaling's inputs, and out of every file read through it.
TEST(CsvTesting, IgnoredColumnsOfTheTrainingLayoutAreSkipped) {
  TempDir dir;
  CsvRequest trainingRequest;
  trainingRequest.ignoredColumns = {1};
  CsvResult training = readCsv(dir.write("t.csv", "id,x,y,label\na,1,2,cat\nb,3,4,dog\n"), trainingRequest);
  ASSERT_EQ(training.status, CsvResult::Status::Ok) << training.fault;
  // The ignored column still counts towards the width of the file; it is only missing from the
  // input columns.
  EXPECT_EQ(training.scaling.columns, 4u);
  EXPECT_EQ(training.scaling.inputColumns, (std::vector<size_t>{1, 2}));

  CsvRequest request{false, {}, 2, 2, &training.scaling};
  request.ignoredColumns = {1};
  CsvResult testing = readCsv(dir.write("b.csv", "id,x,y,label\nq,3,2,bird\n"), request);
  ASSERT_EQ(testing.status, CsvResult::Status::Ok) << testing.fault;
  EXPECT_EQ(vectors(testing.patterns.inputs, 1, 2), (Vectors{{1, 0}}));
  // Without the scaling, by the columns the network file names.
  request.scaling = nullptr;
  // The first field is text, but it stands in an ignored column, so the row is data and not a
  // header. Without a scaling the inputs arrive as written, 3 and 2.
  CsvResult raw = readCsv(dir.write("c.csv", "z,3,2,bird\n"), request);
  ASSERT_EQ(raw.status, CsvResult::Status::Ok) << raw.fault;
  EXPECT_EQ(vectors(raw.patterns.inputs, 1, 2), (Vectors{{3, 2}}));

  // No ignored columns are set here: the scaling's own list of input columns is enough to pass
  // over id.
  CsvRequest labelled{true, {}, 0, 0, &training.scaling};
  CsvResult set = readCsv(dir.write("l.csv", "id,x,y,label\nnone,2,3,dog\n"), labelled);
  ASSERT_EQ(set.status, CsvResult::Status::Ok) << set.fault;
  EXPECT_EQ(vectors(set.patterns.inputs, 1, 2), (Vectors{{0.5f, 0.5f}}));
  EXPECT_EQ(vectors(set.patterns.outputs, 1, 2), (Vectors{{0, 1}}));
}

// A labelled set for a trained network: its inputs and targets through the network's
// scaling and classes, read whole or in parts; what does not fit them is refused.
TEST(CsvLabelled, ReadsInputsAndTargetsThroughTheNetworksScaling) {
  TempDir dir;
  CsvResult training =
      readCsv(dir.write("t.csv", "x,y,label,size\n1,2,cat,10\n3,4,dog,20\n"), CsvRequest{true, {3, 4}});
  ASSERT_EQ(training.status, CsvResult::Status::Ok) << training.fault;
  // The two zeros give no input or output length; the layout comes from the scaling.
  CsvRequest request{true, {3, 4}, 0, 0, &training.scaling};
  std::string rows = "x,y,label,size\n";
  // Nothing is clamped. For an even row x is (5 - 1) / 2 = 2, y is (0 - 2) / 2 = -1 and size is
  // (30 - 10) / 10 = 2.
  for (int r = 0; r < 40; ++r) rows += r % 2 ? "2,3,dog,15\n" : "5,0,cat,30\n";  // outside the training range
  const std::string path = dir.write("l.csv", rows);
  for (int threads : {1, 4}) {
    request.threads = threads;
    request.partBytes = 64;
    CsvResult set = readCsv(path, request);
    ASSERT_EQ(set.status, CsvResult::Status::Ok) << set.fault;
    // The scaling handed back is the network's, not one measured on this file, whose ranges
    // differ.
    EXPECT_EQ(set.scaling, training.scaling);
    ASSERT_EQ(set.patterns.count, 40u);
    ASSERT_EQ(set.patterns.outputLength, 3);
    EXPECT_EQ(vectors(set.patterns.inputs, 2, 2), (Vectors{{2, -1}, {0.5f, 0.5f}}));
    // "dog" first in this file, second class of the network's; the size in its units.
    EXPECT_EQ(vectors(set.patterns.outputs, 2, 3), (Vectors{{1, 0, 2}, {0, 1, 0.5f}}));
  }
  const struct {
    std::string content;
    std::string fault;
  } refused[] = {
      {"1,2,bird,10\n", "Line 1, column 3: \"bird\" is not one of the network's classes"},
      {"1,2,cat,big\n", "Line 1, column 4: \"big\" is not a number"},
      {"1,2,cat\n", "Line 1, column 1: the rows have 3 fields; the network was trained on rows of 4"},
  };
  // The request still carries the thread count and part size of the last pass above; these
  // one-line files fit in a single part.
  for (const auto& r : refused) EXPECT_EQ(readCsv(dir.write("r.csv", r.content), request).fault, r.fault) << r.content;
}

// Testing data without a trained layout: rows of another width than the network's
// inputs (and the training file's targets) are refused by the width.
TEST(CsvTesting, RowsThatAreNotTheNetworksInputsAreRefused) {
  TempDir dir;
  const CsvRequest testing{false, {}, 3, 1, nullptr};
  EXPECT_EQ(readCsv(dir.write("r.csv", "1,2\n3,4\n"), testing).fault,
            "Line 1, column 1: the rows have 2 fields; the network takes 3 inputs (and the targets, if the file has "
            "them)");
}

// A header that names the trained columns in another order is read by its names, as a
// labelled set and as testing data; without a header the columns stand as trained.
TEST(CsvLabelled, AHeaderInAnotherOrderIsReadByItsNames) {
  TempDir dir;
  CsvResult training = readCsv(dir.write("t.csv", "x,y,label\n1,2,cat\n3,4,dog\n"), CsvRequest{});
  ASSERT_EQ(training.status, CsvResult::Status::Ok) << training.fault;
  const CsvRequest labelled{true, {}, 0, 0, &training.scaling};
  const CsvRequest testing{false, {}, 2, 2, &training.scaling};
  const struct {
    std::string content;
    Vectors outputs;  // empty: testing only
  } cases[] = {
      {"label,y,x\ndog,2,3\n", {{0, 1}}},
      {"y,label,x\n2,cat,3\n", {{1, 0}}},
      {"y,x\n2,3\n", {}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.write("r.csv", c.content);
    for (const CsvRequest* request : {&labelled, &testing}) {
      // This file has no label column, so only the testing read can take it.
      if (c.outputs.empty() && request == &labelled) continue;
      CsvResult r = readCsv(path, *request);
      ASSERT_EQ(r.status, CsvResult::Status::Ok) << c.content << r.fault;
      // Reading by position would show: for "y,x" with 2,3 it would give 0.5 and 0.5, while by
      // name x = 3 gives 1 and y = 2 gives 0.
      EXPECT_EQ(vectors(r.patterns.inputs, 1, 2), (Vectors{{1, 0}})) << c.content;  // x = 3, y = 2
      if (request == &labelled) {
        EXPECT_EQ(vectors(r.patterns.outputs, 1, 2), c.outputs) << c.content;
      }
    }
  }
  // With no header the first field is x and the second y, so 2 and 3 both scale to 0.5.
  CsvResult plain = readCsv(dir.write("p.csv", "2,3,cat\n"), labelled);
  ASSERT_EQ(plain.status, CsvResult::Status::Ok) << plain.fault;
  EXPECT_EQ(vectors(plain.patterns.inputs, 1, 2), (Vectors{{0.5f, 0.5f}}));
}

// Only the end of the name decides, and the dot belongs to it: "csv" alone does not count, nor
// does .csv followed by another ending.
TEST(CsvFileName, EndsInCsvInAnyCase) {
  EXPECT_TRUE(isCsvFileName("/a/b.csv"));
  EXPECT_TRUE(isCsvFileName("B.CsV"));
  EXPECT_FALSE(isCsvFileName("b.csv.trn"));
  EXPECT_FALSE(isCsvFileName("csv"));
}

}  // namespace
}  // namespace corvalo::test
