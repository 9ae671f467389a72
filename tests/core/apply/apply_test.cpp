// The session's network applied to a file: what a front end is told, and that nothing
// but a complete output file is ever left behind.
#include "core/apply/apply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/session/files.h"
#include "core/session/commands.h"
#include "core/session/port.h"
#include "core/session/session.h"
#include "temp_dir.h"

namespace corvalo {
namespace {

using test::readAll;
using test::TempDir;

// Runs a small two-input, two-class network over CSV and .tst files and checks the results, the
// output bytes and the directory left behind. The fixture loads the example network and training
// data into a session whose port is a recording stub, so a test can read back progress updates and
// messages or refuse an update to act as Cancel. The first two tests enter through applyNetwork
// with that session. The last calls answerIntoFile directly, as does part of the second, because
// there the thread count, block size and row skipping can be set by hand. The scaling and network
// built during set-up must exist before a model can be formed from them.
std::string example(const char* name) { return std::string(CORVALO_EXAMPLES_DIR) + "/" + name; }

// Records the progress dialog's updates; Cancel is pressed from update `cancelAt` on.
class ProgressPort : public Port {
 public:
  struct Update {
    std::string caption, text;
    int percent;
  };
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string&, Tone) override { told.push_back(text); }
  std::optional<std::string> chooseFile(FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<Progress> progress(const std::string& caption) override {
    // The dialog keeps only a reference to the port and stores its updates there, so they can
    // still be read after the dialog is destroyed. The port must outlive it.
    class Dialog : public Progress {
     public:
      Dialog(ProgressPort& port, std::string caption) : port_(port), caption_(std::move(caption)) {}
      bool update(const std::string& text, int percent) override {
        port_.updates.push_back({caption_, text, percent});
        // The size is taken after the push, so cancelAt is the number of updates accepted since
        // the list was last cleared: with 0 the very first update returns false, with SIZE_MAX
        // none is refused.
        return port_.updates.size() <= port_.cancelAt;
      }

     private:
      ProgressPort& port_;
      std::string caption_;
    };
    return std::make_unique<Dialog>(*this, caption);
  }
  std::vector<Update> updates;
  size_t cancelAt = SIZE_MAX;
  std::vector<std::string> told;
};

// xor.csv's network (classes "even" and "odd") with weights of its own.
class Apply : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference the
    // session's network and scaling without checking them again.
    ASSERT_TRUE(readNetworkFile(session, example("xor-csv.net")));
    ASSERT_TRUE(loadTraining(session, example("xor.csv")));
    ASSERT_EQ(buildNetworkIfNone(session), NetworkBuild::Built);
    // Without this, updates.front() in a test could be one from loading the training data instead
    // of one from applying the network.
    port.updates.clear();  // the load's
  }
  // Declared before the session, which takes its address: members are built in this order and
  // destroyed in reverse, so the port is there for the session's whole life.
  ProgressPort port;
  Session session{&port};
  TempDir dir;
};

// A table of inputs that must not produce an answer file, then one output path that cannot be
// opened. Where a line is known, the fault is the file name, the line and the reason joined; where
// the line is 0, fault and reason are the same text.
TEST_F(Apply, FaultsCancelAndFailedWritesLeaveTheOutputAsItWas) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no such file
    const char* fault;
    uint64_t line;
    const char* reason;
    // Rows of the table that leave this out get SIZE_MAX and are not cancelled; only the last row
    // sets it, to 0.
    size_t cancelAt = SIZE_MAX;
  } cases[] = {
      {"in.csv", "a,b\n0,1\n0,x\n", "in.csv, line 3: column 2: \"x\" is not a number", 3,
       "column 2: \"x\" is not a number"},
      {"in.csv", "a,b,result\n0,1,odd\n1,1,maybe\n", "in.csv, line 3: column 3: unknown class name \"maybe\"", 3,
       "column 3: unknown class name \"maybe\""},
      {"in.tst", "[INPUTS] 2\n0 0\n1\n", "in.tst ends within a pattern (1 of 2 values)", 0,
       "in.tst ends within a pattern (1 of 2 values)"},
      {"in.tst", "[INPUTS] 3\n0 0 1\n", "in.tst has 3 inputs; the network 2", 0, "in.tst has 3 inputs; the network 2"},
      {"gone.csv", nullptr, "cannot read gone.csv: No such file or directory", 0,
       "cannot read gone.csv: No such file or directory"},
      {"in.csv", "a,b\n0,1\n", "", 0, "", 0},  // Cancel
  };
  // The output exists beforehand with known content, so both replacing it and truncating it would
  // show.
  const std::string output = dir.write("answers.csv", "kept");
  for (const auto& c : cases) {
    const std::string input = c.content ? dir.write(c.name, c.content) : dir.path(c.name);
    // Counted after the input is written, so the input itself does not disturb the comparison
    // after the call.
    const size_t entries = dir.entryCount();
    port.cancelAt = c.cancelAt;
    const apply::FileResult result = applyNetwork(session, input, output);
    EXPECT_FALSE(result.written) << c.name;
    EXPECT_EQ(result.outcome.fault, c.fault);
    EXPECT_EQ(result.outcome.line, c.line) << c.fault;
    EXPECT_EQ(result.outcome.reason, c.reason);
    EXPECT_EQ(result.outcome.readError, c.content ? "" : "No such file or directory");
    EXPECT_EQ(result.outcome.stopped, c.cancelAt == 0);
    EXPECT_EQ(readAll(output), "kept") << c.fault;
    EXPECT_EQ(dir.entryCount(), entries) << "no temporary stays: " << c.fault;
    // Several cases share a name, and each should start from its own file. For the input that was
    // never created, remove just returns false.
    std::filesystem::remove(input);
  }
  EXPECT_TRUE(port.told.empty()) << "the front end tells";

  // The directory "no" does not exist, so the output cannot be created. cancelAt is still 0 from
  // the last case, yet the result expected is a write error.
  const apply::FileResult result = applyNetwork(session, example("xor.csv"), dir.path("no/answers.csv"));
  EXPECT_FALSE(result.written);
  EXPECT_TRUE(result.writeFailed);
  EXPECT_EQ(result.writeError, "No such file or directory");
  EXPECT_EQ(result.outcome.rows, 0u) << "nothing was read for an output that cannot be written";
}

// The progress dialog follows the rows; the answers are those of a pass on one thread,
// and those of the network row by row.
TEST_F(Apply, AnswersWithProgressTheSameOnAnyNumberOfThreads) {
  // The two inputs and the class repeat with periods 5, 3 and 2, giving 30 distinct rows in turn,
  // so rows put back in the wrong order would change the output.
  std::string csv = "a,b,result\n";
  for (int i = 0; i < 9000; ++i)
    csv += std::to_string(i % 5 * 0.25) + "," + std::to_string(i % 3 * 0.5) + (i % 2 ? ",odd\n" : ",even\n");
  const std::string input = dir.write("many.csv", csv);
  const apply::FileResult result = applyNetwork(session, input, dir.path("answers.csv"));
  ASSERT_TRUE(result.written) << result.outcome.fault << result.writeError;
  EXPECT_EQ(result.outcome.rows, 9000u);
  EXPECT_TRUE(result.outcome.hasTargets);
  ASSERT_FALSE(port.updates.empty());
  EXPECT_EQ(port.updates.front().caption, "Applying the network to many.csv");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(port.updates.back().text.rfind("Rows answered: ", 0), 0u) << port.updates.back().text;
  EXPECT_EQ(port.updates.back().percent, 100);

  // The same network, settings and scaling as the session's, with the last field fixing the thread
  // count at 1.
  const apply::Model alone{*session.network, session.settings, &*session.currentScaling, 1};
  const apply::FileResult one = apply::answerIntoFile(input, alone, dir.path("one.csv"), {});
  ASSERT_TRUE(one.written);
  const std::string answers = readAll(dir.path("answers.csv"));
  EXPECT_EQ(answers, readAll(dir.path("one.csv")));

  // The second row's answer, worked out here: its raw inputs through the scaling.
  const size_t second = answers.find("\r\n", answers.find("\r\n") + 2) + 2;
  // Two line ends were stepped over, the header's and that of row i = 0, so this is row i = 1: 1 %
  // 5 * 0.25 = 0.25, 1 % 3 * 0.5 = 0.5, class odd. Answer rows end in \r\n although the input used
  // \n.
  const std::string row = answers.substr(second, answers.find("\r\n", second) - second);
  const Scaling& scaling = *session.currentScaling;
  float in[2] = {scaling.inputs[0].apply(0.25f), scaling.inputs[1].apply(0.5f)}, out[2];
  session.network->computeOutputs(in, out);
  // std::to_string writes six decimals, so the inputs read 0.250000 and 0.500000 here as they do
  // in the input file.
  std::string expected = "0.250000,0.500000,odd,";
  apply::appendExact(expected, out[0]);
  expected += ',';
  apply::appendExact(expected, out[1]);
  expected += out[1] > out[0] ? ",odd" : ",even";
  EXPECT_EQ(row, expected);
}

// A CSV file cut into blocks of whole rows, as small as a row, and answered on one thread
// or several gives what it gives answered whole on one thread: the same bytes, rows
// skipped, and first fault, its line counting the line ends within quoted fields.
TEST_F(Apply, BlocksOfRowsGiveTheAnswersOfTheWholeFile) {
  const std::string parserFault = "in.csv: error parsing data while strict checking enabled";
  const struct {
    const char* content;
    uint64_t rows, skipped;  // with skipBadRows
    // A malformed quote is not a bad row that can be passed over: the pass fails and writes
    // nothing, though the rows answered and skipped before it still count.
    bool parserFault;        // the pass ends at the parser's fault with skipBadRows too
    uint64_t line;           // of the first fault without skipBadRows; 0: the parser's
    const char* reason;
  } cases[] = {
      {"a,note,b,result\n0,\"two\nlines\",0,even\n0,,x,odd\n1,\"\",1,odd\n", 2, 1, false, 4,
       "column 3: \"x\" is not a number"},
      {"a,note,b,result\r\n0,\"two\r\nlines, \"\"quoted\"\"\" ,0,even\r\n1,\"\"\"\" ,1,odd\r\n0,,x,odd\r\n", 2, 1,
       false, 5, "column 3: \"x\" is not a number"},
      {"a,b\r0,0\r\r0,x\n1,1\r\n", 2, 1, false, 4, "column 2: \"x\" is not a number"},
      {"\n \r\n\na,b\n0,1\n\n1,0\n0,1,1\n1,1", 3, 1, false, 8, "the row has 3 fields; the first row has 2"},
      {"a,b\n0,1\n1,x", 1, 1, false, 3, "column 2: \"x\" is not a number"},
      {"0,1,odd\n1,x,even\n1,1,even\n", 2, 1, false, 2, "column 2: \"x\" is not a number"},
      {"\xEF\xBB\xBF" "a;b\n0,5;1\n1;x\n", 1, 1, false, 3, "column 2: \"x\" is not a number"},
      {"a,b\n0,x\n0,1\n1,1\"\n1,1\n", 1, 1, true, 2, "column 2: \"x\" is not a number"},  // a quote within a field
      {"a,b\n0,1\n\"0\" 1,1\n1,1\n", 1, 0, true, 0, ""},  // text after a closing quote
      {"a,b\n0,1\n\"1,0\n1,1\n", 1, 0, true, 0, ""},      // a quote that never closes
  };
  for (const auto& c : cases) {
    const std::string input = dir.write("in.csv", c.content);
    struct Pass {
      apply::FileResult result;
      std::string output;  // empty: none written
    };
    auto pass = [&](int32_t threads, size_t blockBytes, bool skip) {
      apply::Options options;
      options.shown = "in.csv";
      options.skipBadRows = skip;
      options.blockBytes = blockBytes;
      const apply::Model model{*session.network, session.settings, &*session.currentScaling, threads};
      // Starting without an output file ensures that what is read back comes from this pass and
      // not from an earlier one.
      std::filesystem::remove(dir.path("out.csv"));
      Pass p{apply::answerIntoFile(input, model, dir.path("out.csv"), options), ""};
      if (p.result.written) p.output = readAll(dir.path("out.csv"));
      return p;
    };
    // The two references, one stopping at the first fault and one skipping bad rows. They are
    // checked against the table first, so the comparisons below rest on known results.
    const Pass whole = pass(1, 0, false), skipping = pass(1, 0, true);
    EXPECT_EQ(whole.result.outcome.line, c.line) << c.content;
    EXPECT_EQ(whole.result.outcome.reason, c.line ? c.reason : parserFault) << c.content;
    EXPECT_EQ(skipping.result.outcome.rows, c.rows) << c.content;
    EXPECT_EQ(skipping.result.outcome.skipped, c.skipped) << c.content;
    EXPECT_EQ(skipping.result.outcome.fault, c.parserFault ? parserFault : "") << c.content;
    EXPECT_EQ(skipping.result.written, !c.parserFault) << c.content;
    for (const bool skip : {false, true}) {
      const Pass& expected = skip ? skipping : whole;
      for (const int32_t threads : {1, 3})
        for (const size_t blockBytes : {1, 2, 3, 5, 8, 13}) {
          const Pass cut = pass(threads, blockBytes, skip);
          const std::string at = std::string(c.content) + " threads " + std::to_string(threads) + ", blocks of " +
                                 std::to_string(blockBytes) + (skip ? ", skipping" : "");
          // A pass that wrote nothing compares as an empty string, so this also notices an answer
          // file written where the reference had none.
          EXPECT_EQ(cut.output, expected.output) << at;
          EXPECT_EQ(cut.result.outcome.rows, expected.result.outcome.rows) << at;
          EXPECT_EQ(cut.result.outcome.skipped, expected.result.outcome.skipped) << at;
          EXPECT_EQ(cut.result.outcome.fault, expected.result.outcome.fault) << at;
          EXPECT_EQ(cut.result.outcome.line, expected.result.outcome.line) << at;
        }
    }
  }
}

}  // namespace
}  // namespace corvalo
