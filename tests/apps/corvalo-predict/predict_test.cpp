// corvalo-predict as a user runs it: on networks that corvalo-train trained, compared
// with the same network and weights loaded into a session here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "../corvalo-train/cli_fixture.h"
#include "core/session/commands.h"
#include "core/session/csv_files.h"
#include "core/session/files.h"
#include "core/session/session.h"

namespace corvalo::test {
namespace {

// A separator at the very end adds no empty part, so a text of three finished lines gives three
// parts; an empty part in the middle is kept. A carriage return at the end of a part is dropped,
// which lets CRLF and LF files compare alike.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) {
    if (!part.empty() && part.back() == '\r') part.pop_back();
    parts.push_back(part);
  }
  return parts;
}

// The files of a folder, hidden temporaries included.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order; sorting lets two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

// The usual path through these tests: trainXorCsv leaves a network and its weights in the test's
// folder, loaded reads them into a session in this process, and answer computes the values that
// the program's output is held against.
class Predict : public Cli {
 protected:
  Result predict(const std::string& args) { return runProgram(CORVALO_PREDICT, args); }

  // xor.csv (classes "even" and "odd") trained into trained.net with xor-csv.wts.
  void trainXorCsv() {
    example("xor.csv");
    example("xor-csv.net");
    const Result r = run("xor-csv.net --seed 1 --save-weights xor-csv.wts --save-network trained.net");
    // A fatal failure here leaves just this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The trained network as the desktop program would have it after opening it.
  std::unique_ptr<Session> loaded(const std::string& net, const std::string& weights) {
    // These are EXPECTs because an ASSERT cannot be used in a function that returns a value; the
    // session comes back even when a step has failed.
    auto s = std::make_unique<Session>();
    EXPECT_TRUE(readNetworkFile(*s, full(net)));
    readScaleBeside(*s, full(net));
    EXPECT_TRUE(loadWeights(*s, full(weights)));
    return s;
  }

  // The network's outputs for raw inputs, through the scaling of its training CSV.
  static std::vector<float> answer(Session& s, std::vector<float> raw) {
    // The session must have a scaling, as one filled by loaded from a CSV-trained network does.
    // raw is a copy, so it can be scaled in place, and it must be in the order of the network's
    // inputs, not of the file's columns.
    const Scaling& scaling = *s.currentScaling;
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = scaling.inputs[i].apply(raw[i]);
    std::vector<float> out(scaling.outputCount());
    s.network->computeOutputs(raw.data(), out.data());
    return out;
  }
};

TEST_F(Predict, CsvRowsGetTheNetworksAnswersAndClassNames) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  auto session = loaded("trained.net", "xor-csv.wts");
  // The same two inputs in different dress: with and without targets, columns swapped, no header,
  // and another separator. inputAt undoes the swap when the expected answer is computed.
  const struct {
    const char* input;
    const char* header;           // of the output
    std::vector<size_t> inputAt;  // where a and b are in the row
  } cases[] = {
      {"a,b,result\r\n0,0,even\r\n0,1,odd\r\n1,0,odd\r\n1,1,even\r\n", "a,b,result", {0, 1}},
      {"a,b\n1,1\n0,1\n", "a,b", {0, 1}},
      {"b,a\n1,0\n0.25,0.75\n", "b,a", {1, 0}},  // found by their names
      {"0,1,odd\n1,1,even\n", "column1,column2,column3", {0, 1}},
      {"a;b\n0,5;1\n", "a;b", {0, 1}},  // semicolons, and with them decimal commas
  };
  for (const auto& c : cases) {
    write("in.csv", c.input);
    const Result r = predict("trained.net in.csv --output out.csv");
    ASSERT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_EQ(r.out, "");
    // The output must keep the separator of the input, so the one found in the expected header
    // splits both files.
    const char d = std::string(c.header).find(';') != std::string::npos ? ';' : ',';
    const std::vector<std::string> lines = split(slurp(path("out.csv")), '\n');
    const std::string extra = std::string(1, d) + "result=even" + d + "result=odd" + d + "predicted_result";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.header + extra);
    const std::vector<std::string> rows = split(c.input, '\n');
    // An input that begins with a digit has no header row, so its data starts at row 0 instead of
    // 1.
    const size_t first = std::isdigit(static_cast<unsigned char>(c.input[0])) ? 0 : 1;
    // The output has a header even where the input has none: 5 input lines with a header give 5,
    // and 2 without one give 3.
    ASSERT_EQ(lines.size(), rows.size() - first + 1) << c.input;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> in = split(rows[first + i - 1], d);
      const std::vector<std::string> out = split(lines[i], d);
      ASSERT_EQ(out.size(), in.size() + 3) << lines[i];
      std::vector<float> raw;
      for (size_t at : c.inputAt) {
        std::string f = in[at];
        // Turns the decimal comma of "0,5" into a point for strtof. In the comma-separated cases
        // the split has already removed the commas, so nothing changes there.
        std::replace(f.begin(), f.end(), ',', '.');
        raw.push_back(std::strtof(f.c_str(), nullptr));
      }
      const std::vector<float> expected = answer(*session, raw);
      for (size_t k = 0; k < in.size(); ++k) EXPECT_EQ(out[k], in[k]);  // as read
      for (size_t k = 0; k < 2; ++k)                                    // to the bit
        EXPECT_EQ(std::strtof(out[in.size() + k].c_str(), nullptr), expected[k]) << lines[i];
      // Output 0 belongs to "even" and output 1 to "odd"; equal outputs go to the first class.
      EXPECT_EQ(out.back(), expected[1] > expected[0] ? "odd" : "even");
    }
  }
}

TEST_F(Predict, NumericTargetsComeBackInTheDataUnits) {
  std::string data = "x,y\n";
  // Eleven points on a straight line, x from 0 to 100 and y from 500 to 800, so an answer still in
  // scaled units would stand out at once.
  for (int i = 0; i <= 10; ++i) data += std::to_string(i * 10) + "," + std::to_string(500 + i * 30) + "\n";
  write("line.csv", data);
  network("line.net", "[EPOCHS] 50\r\n[LAYERS] 3\r\n[LAYERDATA] 1 3 1\r\n[TRAININGFILE] line.csv\r\n");
  ASSERT_EQ(run("line.net --seed 3 --save-weights line.wts --save-network trained.net").status, 0);
  auto session = loaded("trained.net", "line.wts");
  // -20 lies outside the x range of the training data and 55 falls between two of its points.
  write("in.csv", "x\n-20\n55\n");
  const Result r = predict("trained.net in.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split(r.out, '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "x,predicted_y");
  const ColumnScale& y = session->currentScaling->targets[0].scale;
  // Without this the test could pass with undo having nothing to convert.
  ASSERT_TRUE(y.scaled);
  for (size_t i = 1; i < 3; ++i) {
    const std::vector<std::string> f = split(lines[i], ',');
    ASSERT_EQ(f.size(), 2u);
    const float expected = y.undo(answer(*session, {std::strtof(f[0].c_str(), nullptr)})[0]);
    EXPECT_EQ(std::strtof(f[1].c_str(), nullptr), expected) << lines[i];
    EXPECT_GT(expected, 100.0f);  // the data's units, not 0..1
  }
}

TEST_F(Predict, PatternFilesGiveTheOutputFileOfTest) {
  example("xor.net");
  example("xor.trn");
  example("xor.tst");
  ASSERT_EQ(run("xor.net --seed 2 --save-weights xor.wts --save-network trained.net").status, 0);
  auto session = loaded("trained.net", "xor.wts");
  ASSERT_TRUE(loadTesting(*session, full("xor.tst")));
  // The session writes the reference file once. Both inputs are held against it, so the training
  // and the test file must give the same answers in the same order.
  ASSERT_TRUE(testNetwork(*session, full("test.out")));
  for (const char* input : {"xor.tst", "xor.trn"}) {
    const Result r = predict(std::string("trained.net ") + input + " --output out.out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("out.out")), slurp(path("test.out"))) << input;
    // Standard output gets the same bytes.
    EXPECT_EQ(predict(std::string("trained.net ") + input).out, slurp(path("test.out"))) << input;
  }
}

TEST_F(Predict, ReportAndJsonOnTargets) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  Result r = predict("trained.net xor.csv --output out.csv --report");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("xor.csv set: 4 patterns"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("confusion matrix"), std::string::npos) << r.out;
  r = predict("trained.net xor.csv --output out.csv --report --json");
  ASSERT_EQ(r.status, 0) << r.err;
  // Parsing the whole of standard output also shows that nothing but the JSON document was written
  // there.
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["rows"], 4);
  EXPECT_EQ(doc["report"][0]["patterns"], 4);
  EXPECT_EQ(doc["report"][0]["confusion"].size(), 2u);
  // Without --output the answers have standard output; the report goes to standard error.
  r = predict("trained.net xor.csv --report");
  EXPECT_EQ(r.status, 0);
  // The report must not mix with the answers, since standard output may be going to a file or
  // another program.
  EXPECT_EQ(r.out.find("patterns"), std::string::npos);
  EXPECT_NE(r.err.find("xor.csv set: 4 patterns"), std::string::npos);
  // The classes by their names; a header in another order is read by its names, for the
  // answers and the report alike.
  write("turned.csv", "result,b,a\neven,0,0\nodd,1,0\nodd,0,1\neven,1,1\neven,1,0\n");
  r = predict("trained.net turned.csv --output out.csv --report --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto turned = nlohmann::json::parse(r.out)["report"][0];
  EXPECT_EQ(turned["class_names"], (nlohmann::json{"even", "odd"}));
  EXPECT_EQ(turned["by_class"][1]["class"], "odd");
  // The file has three "even" rows and two "odd" ones, and the supports must add up to all 5.
  EXPECT_EQ(turned["by_class"][0]["support"].get<int>() + turned["by_class"][1]["support"].get<int>(), 5);
  int agree = 0;
  // A line has the 3 input columns and 3 added ones, so f[0] is the target and f[5] the predicted
  // class. The header does not count as a match, because "result" differs from "predicted_result".
  for (const std::string& line : split(slurp(path("out.csv")), '\n'))
    if (const auto f = split(line, ','); f.size() == 6 && f[0] == f[5]) ++agree;
  EXPECT_EQ(turned["argmax_correct"], agree);
  r = predict("trained.net turned.csv --output out.csv --report");
  EXPECT_NE(r.out.find("           even    odd\n    even "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    macro average "), std::string::npos) << r.out;

  // With inputs but no targets there is nothing to report on; the run must stop and leave no
  // output behind.
  write("plain.csv", "a,b\n0,1\n");
  r = predict("trained.net plain.csv --output out2.csv --report");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corvalo-predict: error: --report needs target values; " + full("plain.csv") + " has none"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(path("out2.csv")));
}

TEST_F(Predict, BadRowsAreRefusedWithTheirLineOrSkipped) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  const struct {
    const char* input;
    const char* fault;
  } cases[] = {
      {"a,b,result\n0,0,even\n0,x,odd\n1,1,even\n", "line 3: column 2: \"x\" is not a number"},
      {"a,b,result\n0,0,even\n0,1\n1,1,even\n", "line 3: the row has 2 fields; the first row has 3"},
      {"a,b,result\n0,0,even\n\n1,1,maybe\n1,1,even\n", "line 4: column 3: unknown class name \"maybe\""},
      {"a,b,result\n0,0,even\n1,1e39,odd\n1,1,even\n", "line 3: column 2: \"1e39\" is out of range"},
  };
  for (const auto& c : cases) {
    write("in.csv", c.input);
    // Listed after in.csv is written, so a difference can come just from the run itself.
    const std::vector<std::string> before = filesIn(dir_);
    Result r = predict("trained.net in.csv --output out.csv");
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_NE(r.err.find("corvalo-predict: error: " + full("in.csv") + ", " + c.fault), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(dir_), before) << c.input;  // no output, no temporary
    r = predict("trained.net in.csv --output out.csv --skip-bad-rows");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: skipped 1 of 3 rows of " + full("in.csv")), std::string::npos) << r.err;
    EXPECT_EQ(split(slurp(path("out.csv")), '\n').size(), 3u) << c.input;  // header and two rows
    // A leftover out.csv would be in the next case's listing and hide an output written by a run
    // that should have failed.
    fs::remove(path("out.csv"));
  }
  write("bad.tst", "[INPUTS] 2\n0 0\n0 zero\n");
  example("xor.net");
  const Result r = predict("trained.net bad.tst --output out.out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(full("bad.tst") + ", line 3: \"zero\" is not a number"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("out.out")));
}

TEST_F(Predict, FailuresNameTheFileByItsFullPath) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  write("in.csv", "a,b\n0,1\n");
  // One input more than the trained network takes, for the last case below.
  write("three.tst", "[INPUTS] 3\n1 2 3\n");
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {"missing.net in.csv", "cannot read " + full("missing.net") + ": No such file or directory"},
      {"xor-csv.net in.csv", full("xor-csv.net") + " names no weights file ([WEIGHTSFILE]); give one with --weights"},
      {"xor-csv.net --weights gone.wts in.csv", "cannot read " + full("gone.wts") + ": No such file or directory"},
      {"trained.net missing.csv --output out.csv",
       "cannot read " + full("missing.csv") + ": No such file or directory"},
      {"trained.net in.csv --output no/out.csv", "cannot write " + full("no/out.csv")},
      {"trained.net three.tst --output out.csv", full("three.tst") + " has 3 inputs; the network 2"},
  };
  for (const auto& c : cases) {
    const Result r = predict(c.args);
    // These failures exit with 1, unlike a wrong command line, which exits with 2.
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find("corvalo-predict: error: " + c.error), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(path("out.csv"))) << c.args;
  }
  // The weights file given replaces the network file's; the answers are those weights'.
  EXPECT_EQ(predict("xor-csv.net --weights xor-csv.wts in.csv").out, predict("trained.net in.csv").out);
}

TEST_F(Predict, HelpVersionAndUsageErrors) {
  Result r = predict("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: corvalo-predict NETWORK.net"), std::string::npos);
  r = predict("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("corvalo-predict ") + CORVALO_VERSION + "\n");
  r = predict("only.net");
  // Status 2 marks a usage error, so a script can tell it from a run that failed with 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("corvalo-predict: error: a network file and an input file are needed"), std::string::npos);
}

// Starts corvalo-predict in the test's folder with its output to files there.
pid_t startPredict(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<const char*> argv = {CORVALO_PREDICT};
  // argv borrows the strings of args, which outlive the call to execv. The null pointer added next
  // ends the list, as execv requires.
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t child = fork();
  // From here to the end of the block the code runs in the child. _exit skips the exit handlers
  // and stdio buffers copied from the test process, and 99 and 98 tell a failed setup from a
  // failed start.
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("stdout.txt", "w", stdout) || !freopen("stderr.txt", "w", stderr))
      _exit(99);
    execv(CORVALO_PREDICT, const_cast<char* const*>(argv.data()));
    _exit(98);
  }
  // The parent goes on at once; the caller must wait for the child.
  return child;
}

TEST_F(Predict, InterruptedRunLeavesNoOutput) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  // Opening a pipe for writing blocks until a reader has opened it, so the open below returns once
  // the program has reached its input.
  ASSERT_EQ(mkfifo(path("in.csv").c_str(), 0600), 0);
  const pid_t child = startPredict(dir_, {"trained.net", "in.csv", "--output", "out.csv"});
  // The rows come slowly from a pipe: the run is surely under way when Ctrl-C comes.
  const int fd = open(path("in.csv").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string rows = "a,b\n0,1\n1,1\n";
  // Two full rows give the program something to work on, while the pipe stays open and no end of
  // input arrives.
  ASSERT_EQ(::write(fd, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
  // Time for the program to take up the rows before the signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // Closed after the wait on purpose: closing earlier would end the input and let the run finish
  // normally.
  close(fd);
  // The program must handle the signal and exit by itself; a process killed by SIGINT would fail
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(slurp(path("stderr.txt")).find("error: interrupted; " + full("out.csv") + " was not written"),
            std::string::npos)
      << slurp(path("stderr.txt"));
  // Looking for the name within each file name also catches a temporary built from it.
  for (const std::string& name : filesIn(dir_)) EXPECT_EQ(name.find("out.csv"), std::string::npos) << name;
}

// The peak resident memory of a run on `rows` rows that a pipe feeds it.
long peakKilobytes(const fs::path& dir, long rows) {
  // A second call finds the pipe of the first one, and mkfifo fails on a path that exists.
  fs::remove(dir / "in.csv");
  if (mkfifo((dir / "in.csv").c_str(), 0600) != 0) return -1;
  const pid_t child = startPredict(dir, {"trained.net", "in.csv", "--output", "out.csv"});
  std::FILE* feed = std::fopen((dir / "in.csv").c_str(), "w");
  if (!feed) return -1;
  std::fputs("a,b\n", feed);
  for (long i = 0; i < rows; ++i) std::fputs(i % 2 ? "0,1\n" : "1,1\n", feed);
  // Ends the input. Until then the program keeps waiting for rows, so this has to come before the
  // wait.
  std::fclose(feed);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, where getrusage would mix in the children waited for
  // earlier. On Linux ru_maxrss is in kilobytes.
  wait4(child, &status, 0, &usage);
  fs::remove(dir / "out.csv");  // the output is as large as the input
  // A run that failed gives -1, so its low memory use cannot pass for a good result.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Several batches of rows on 1 to 8 threads: the same bytes, the same rows skipped, and
// the same first bad row named when the run stops.
TEST_F(Predict, AnyNumberOfThreadsGivesTheSameAnswers) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  std::string csv = "a,b,result\n", tst = "[INPUTS] 2\n";
  for (int i = 0; i < 10000; ++i) {
    // The two cycles of 7 and 11 repeat together after 77 rows, so rows that change places would
    // show in the output. The values are multiples of 1/16 and survive the six decimals of
    // to_string exactly.
    const std::string a = std::to_string(i % 7 * 0.125), b = std::to_string(i % 11 * 0.0625);
    // The second column is bad at i = 3000, 6001 and 9002, so 3 of the 10000 rows are skipped. The
    // pattern file gets the good value everywhere.
    csv += a + "," + (i % 3001 == 3000 ? "x" : b) + "," + (i % 2 ? "odd" : "even") + "\n";
    tst += a + " " + b + "\n";
  }
  write("many.csv", csv);
  write("many.tst", tst);
  std::string csvFirst, tstFirst;
  for (const char* threads : {"1", "3", "8"}) {
    Result r = predict(std::string("trained.net many.csv --skip-bad-rows --output out.csv --threads ") + threads);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("skipped 3 of 10000 rows"), std::string::npos) << r.err;
    const std::string out = slurp(path("out.csv"));
    // One header and the 9997 rows that remain.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 9997);
    // The run on one thread comes first and sets the bytes the others must match.
    if (csvFirst.empty()) csvFirst = out;
    EXPECT_EQ(out, csvFirst) << threads;

    r = predict(std::string("trained.net many.tst --output out.out --threads ") + threads);
    ASSERT_EQ(r.status, 0) << r.err;
    if (tstFirst.empty()) tstFirst = slurp(path("out.out"));
    EXPECT_EQ(slurp(path("out.out")), tstFirst) << threads;

    r = predict(std::string("trained.net many.csv --output stopped.csv --threads ") + threads);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(full("many.csv") + ", line 3002: column 2: \"x\" is not a number"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("stopped.csv")));
  }
  // The pattern output has one line per pattern and no header.
  EXPECT_EQ(std::count(tstFirst.begin(), tstFirst.end(), '\n'), 10000);
}

TEST_F(Predict, MemoryDoesNotGrowWithTheInput) {
  ASSERT_NO_FATAL_FAILURE(trainXorCsv());
  // The small run measures what the program needs in any case, so the difference below is due to
  // the extra rows.
  const long small = peakKilobytes(dir_, 1000);
  const long large = peakKilobytes(dir_, 4000000);  // 16 MB of rows, 130 MB of answers
  // Rules out the -1 of a failed run, which would make the difference meaningless.
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  // The allowance is 8 MB, half the size of the large input, so a program that kept all the rows
  // or all the answers in memory would exceed it.
  EXPECT_LT(large - small, 8 * 1024) << small << " kB for 1000 rows, " << large << " kB for 4000000";
}

}  // namespace
}  // namespace corvalo::test
