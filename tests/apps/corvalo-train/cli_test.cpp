// A command-line trainer end to end: the real binary (corvalo-train or corvalo-train16)
// on the example files and on broken ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace corvalo::test {
namespace {

TEST_F(Cli, XorTrainsToAllCorrectWithRprop) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const Result r = run("xor.net --method RPROP --seed 1 --output xor.out --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto kv = summary(r.out);
  EXPECT_EQ(kv.at("stop"), "all-correct") << r.out;
  EXPECT_EQ(kv.at("percent"), "100.000000");
  EXPECT_EQ(lines(slurp(path("xor.out"))), 4u);
  EXPECT_TRUE(r.err.empty()) << r.err;  // --quiet: no progress line, no message
}

TEST_F(Cli, DigitsReachNinetyFivePercent) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  const Result r = run("digits.net --seed 5 --epochs 300 --output digits.out");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto kv = summary(r.out);
  EXPECT_GE(std::stod(kv.at("percent")), 95.0) << r.out;
  EXPECT_EQ(lines(slurp(path("digits.out"))), 1797u);
  // Standard error is a file here: no carriage returns or terminal codes piled up, a
  // plain line for the first epoch, one every 10 s (none in a run of a second, unless
  // a sanitizer slows it) and one for the last.
  EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << r.err;
  EXPECT_GE(lines(r.err), 2u) << r.err;
  EXPECT_EQ(r.err.rfind("epoch 1  rms ", 0), 0u) << r.err;
  const size_t last = r.err.rfind('\n', r.err.size() - 2) + 1;
  EXPECT_EQ(r.err.substr(last, 21 + summary(r.out).at("rms").size()),
            "epoch 300  rms " + summary(r.out).at("rms") + "  max ")
      << r.err;
}

TEST_F(Cli, SaveHistoryWritesTheRecordedEntries) {
  example("xor.trn");
  // No margin and no tolerance: the run goes to its epoch limit.
  network("slow.net",
          "[ERRORMARGIN] 0\r\n[TOLERANCE] 0\r\n[LAYERS] 3\r\n[LAYERDATA] 2 3 1\r\n"
          "[TRAININGFILE] xor.trn\r\n");
  // 300 epochs fill the history once: entries then stand for every fourth epoch.
  const Result r = run("slow.net --quiet --seed 3 --method BATCH --epochs 300 --save-history h.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(summary(r.out).at("epochs"), "300") << r.out;
  std::istringstream csv(slurp(path("h.csv")));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "epoch,training_error\r");
  std::vector<long> epochs;
  while (std::getline(csv, line)) epochs.push_back(std::stol(line.substr(0, line.find(','))));
  // 62 entries kept by the compression at 250 (epochs 1, 5, ..., 245), then one every 4
  // epochs from the next multiple of 4: 253, 257, ..., 297.
  ASSERT_EQ(epochs.size(), 74u);
  EXPECT_EQ(epochs[0], 1);
  EXPECT_EQ(epochs[1], 5);
  EXPECT_EQ(epochs[61], 245);
  EXPECT_EQ(epochs[62], 253);
  EXPECT_EQ(epochs.back(), 297);

  const Result bad = run("slow.net --quiet --seed 3 --epochs 5 --save-history no/such/h.csv");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("h.csv"), std::string::npos) << bad.err;
}

TEST_F(Cli, SameSeedGivesIdenticalFiles) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  for (const char* run_ : {"a", "b"}) {
    const std::string s = run_;
    const Result r = run("xor.net --quiet --seed 9 --epochs 200 --save-weights " + s + ".wts --output " + s +
                         ".out --save-network " + s + ".net");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(slurp(path("a.wts")), slurp(path("b.wts")));
  EXPECT_EQ(slurp(path("a.out")), slurp(path("b.out")));
  EXPECT_FALSE(slurp(path("a.wts")).empty());

  // A run that starts from a weights file needs no seed to repeat itself.
  for (const char* run_ : {"c", "d"}) {
    const std::string s = run_;
    const Result r = run("a.net --quiet --epochs 50 --output " + s + ".out --save-weights " + s + ".wts");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(slurp(path("c.wts")), slurp(path("d.wts")));
  EXPECT_EQ(slurp(path("c.out")), slurp(path("d.out")));
  EXPECT_NE(slurp(path("c.wts")), slurp(path("a.wts")));  // it did train further
}

// Without --seed, two runs started together draw different weights; the seed that each
// shows repeats it. Weights from a file come from no seed.
TEST_F(Cli, TheSummaryShowsTheSeedThatRepeatsTheRun) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const std::string one = quote(CORVALO_TRAIN) + " xor.net --quiet --epochs 20 --save-weights ";
  const std::string both =
      "cd " + quote(path(".").string()) + " && (" + one + "a.wts > a.txt & " + one + "b.wts > b.txt & wait)";
  ASSERT_EQ(std::system(both.c_str()), 0);
  const std::string first = slurp(path("a.txt"));
  auto a = summary(first), b = summary(slurp(path("b.txt")));
  ASSERT_EQ(a.count("seed"), 1u) << first;
  ASSERT_EQ(b.count("seed"), 1u);
  EXPECT_NE(a.at("seed"), b.at("seed"));
  EXPECT_NE(slurp(path("a.wts")), slurp(path("b.wts")));
  Result r = run("xor.net --quiet --epochs 20 --save-weights c.wts --seed " + a.at("seed"));
  EXPECT_EQ(r.out, first);
  EXPECT_EQ(slurp(path("c.wts")), slurp(path("a.wts")));
  r = run("xor.net --quiet --epochs 1 --json --seed 77");
  EXPECT_EQ(nlohmann::json::parse(r.out)["summary"]["seed"], 77) << r.out;

  write("from.net", "[PLOTMEM] 0\r\n[TRAININGFILE] xor.trn\r\n[WEIGHTSFILE] a.wts\r\n");
  r = run("from.net --quiet --epochs 1 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(nlohmann::json::parse(r.out)["summary"].contains("seed")) << r.out;
}

TEST_F(Cli, ARunThatEndsCollapsedSaysSo) {
  example("xor.trn");
  write("flat.wts", "[layers] 3\n[layersizes] 2 3 1\n0 0 -50\n0 0 -50\n0 0 -50\n0 0 0 -50\n");
  network("flat.net", "[EPOCHS] 2\r\n[TRAININGFILE] xor.trn\r\n[WEIGHTSFILE] flat.wts\r\n");
  Result r = run("flat.net --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(summary(r.out).at("warning"), "collapsed") << r.out;
  r = run("flat.net --quiet --json --report");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["summary"]["warning"], "collapsed") << r.out;
  EXPECT_EQ(doc["report"][0]["collapsed"], true) << r.out;
  // On a set whose error is not a number (a target of 1e20) the same outputs do not count.
  write("far.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 1e20\n0 1 1\n1 0 1\n1 1 0\n");
  r = run("flat.net --quiet --json --report --report-set far.trn");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto far = nlohmann::json::parse(r.out)["report"][1];
  EXPECT_TRUE(far["rms"].is_null()) << r.out;
  EXPECT_EQ(far["collapsed"], false) << r.out;
  // A run that learns says nothing of the kind.
  for (const char* f : {"xor.net", "xor.tst"}) example(f);
  r = run("xor.net --quiet --seed 3");
  EXPECT_EQ(summary(r.out).at("stop"), "all-correct") << r.out;
  EXPECT_EQ(summary(r.out).count("warning"), 0u) << r.out;
}

// A saved network file opens again from any working folder: the data files in its
// folder are stored relative to it, the others by their absolute names.
TEST_F(Cli, ASavedNetworkFileOpensFromAnyFolder) {
  fs::create_directories(path("exx"));
  fs::create_directories(path("other"));
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"})
    fs::copy_file(fs::path(CORVALO_EXAMPLES_DIR) / f, path("exx") / f);
  Result r = run("exx/xor.net --quiet --epochs 2 --save-network exx/xor2.net");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string beside = slurp(path("exx/xor2.net"));
  EXPECT_NE(beside.find("[TRAININGFILE] xor.trn\r\n"), std::string::npos) << beside;
  EXPECT_NE(beside.find("[TESTFILE] xor.tst\r\n"), std::string::npos) << beside;
  r = run("xor.net --quiet --epochs 2 --save-network ../other/xor3.net", "exx");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string elsewhere = slurp(path("other/xor3.net"));
  const std::string data = fs::canonical(path("exx")).string();
  EXPECT_NE(elsewhere.find("[TRAININGFILE] " + data + "/xor.trn\r\n"), std::string::npos) << elsewhere;

  const struct {
    const char* folder;
    const char* args;
  } opens[] = {{".", "exx/xor2.net"},   {"exx", "xor2.net"},   {"other", "../exx/xor2.net"},
               {".", "other/xor3.net"}, {"other", "xor3.net"}, {"exx", "../other/xor3.net"}};
  for (const auto& o : opens) {
    r = run(std::string(o.args) + " --quiet --epochs 1 --output result.out", o.folder);
    EXPECT_EQ(r.status, 0) << o.folder << " " << o.args << "\n" << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(lines(slurp(path(o.folder) / "result.out")), 4u) << "the testing file was loaded";
  }
}

// A network file with two hidden layers trains and saves with both.
TEST_F(Cli, ANetworkFileKeepsItsHiddenLayers) {
  example("xor.trn");
  network("deep.net", "[LAYERS] 4\r\n[LAYERDATA] 2 3 3 1\r\n[TRAININGFILE] xor.trn\r\n");
  const Result r = run("deep.net --quiet --epochs 3 --save-network deep2.net --save-weights deep.wts");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(slurp(path("deep2.net")).find("[LAYERS] 4\t"), std::string::npos);
  EXPECT_NE(slurp(path("deep.wts")).find("[layersizes] 2 3 3 1\r\n"), std::string::npos);
}

TEST_F(Cli, BadFilesGiveTheirMessageAndStatusOne) {
  const std::string xorData = "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n";
  write("good.trn", xorData);
  write("noheader.trn", "2 1\n0 0 0\n");
  write("toomany.trn", "[INPUTS] 0\n[OUTPUTS] 1\n");
  write("bad.tst", "[INPUTS] 3\n0 0 0\n");
  write("short.wts", "[layers]  3\r\n[layersizes] 2 5 1\r\n0.5 0.25\r\n");
  network("missing.net", "[TRAININGFILE] nothere.trn\r\n");
  network("noheader.net", "[TRAININGFILE] noheader.trn\r\n");
  network("toomany.net", "[TRAININGFILE] toomany.trn\r\n");
  network("badtest.net", "[TRAININGFILE] good.trn\r\n[TESTFILE] bad.tst\r\n");
  network("shortweights.net", "[TRAININGFILE] good.trn\r\n[WEIGHTSFILE] short.wts\r\n");
  // Legal topologies too big for any machine's memory: from a weights file, and at Train.
  write("big.wts", "[layers]  3\r\n[layersizes] 1000000 1000000 1000000\r\n");
  network("bigweights.net", "[TRAININGFILE] good.trn\r\n[WEIGHTSFILE] big.wts\r\n");
  network("bignet.net", "[LAYERS] 4\r\n[LAYERDATA] 2 1000000 1000000 1\r\n[TRAININGFILE] good.trn\r\n");
  // A loop of symbolic links is a file that cannot be read, not a missing one.
  fs::create_symlink("loop2.trn", path("loop.trn"));
  fs::create_symlink("loop.trn", path("loop2.trn"));
  network("loop.net", "[TRAININGFILE] loop.trn\r\n");
  network("epochs.net", "[TRAININGFILE] good.trn\r\n[EPOCHS] 1e3\r\n");
  // A name of 5000 characters (the system's limit is 4096) is shown by its start and its end.
  const std::string longName = std::string(5000, 'n') + ".trn";
  network("long.net", "[TRAININGFILE] " + longName + "\r\n");
  const struct {
    const char* args;
    std::string message;
  } cases[] = {
      {"absent.net", "Could not read file " + full("absent.net") + "! (No such file or directory)"},
      {"missing.net", std::string(CORVALO_TRAIN_NAME) + ": error: Cannot find file " + full("nothere.trn") + "!"},
      {"noheader.net", "File missing header '[INPUTS] size'"},
      {"toomany.net", "contains 0 inputs."},
      {"badtest.net", "Number of inputs differs from loaded network"},
      {"shortweights.net", "error: Truncated weights data file " + full("short.wts") +
                               "! It ends after 2 of the 21 values of its 2-5-1 network Weights NOT loaded\n" +
                               CORVALO_TRAIN_NAME + ": warning: Could not read file " + full("short.wts") + "!\n"},
      {"loop.net", "Could not read file " + full("loop.trn") + "! (Too many levels of symbolic links)"},
      {"epochs.net", "error: Invalid network file " + full("epochs.net") +
                         "! Line 5: the value '1e3' of [EPOCHS] is not a whole number\n"},
      {"long.net", "Could not read file " + (full("") + std::string(200, 'n')).substr(0, 118) + "..." +
                       std::string(115, 'n') + ".trn! (File name too long)\n"},
      // Corvalo16 refuses these sizes before it counts their memory.
      {"bigweights.net",
       CORVALO_TRAIN_16 ? "big.wts contains 1000000 inputs." : "A 1000000-1000000-1000000 network needs"},
      {"bignet.net", CORVALO_TRAIN_16 ? "gives layer 1 1000000 neurons." : "A 2-1000000-1000000-1 network needs"},
      {"missing.net --quiet", "Cannot find file " + full("nothere.trn") + "!"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

// An output target that cannot be written was found only after the whole run; it fails
// the trainer before the first epoch now, naming the file and the system's reason.
TEST_F(Cli, UnwritableTargetsFailBeforeTheFirstEpoch) {
  write("good.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  write("good.tst", "[INPUTS] 2\n0 0\n");
  network("ok.net", "[TRAININGFILE] good.trn\r\n[TESTFILE] good.tst\r\n[EPOCHS] 3\r\n");
  fs::create_directories(path("adir"));
  const Result r = run("ok.net --quiet --save-weights no/such/dir/w.wts --output adir --save-history no/h.csv");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << "nothing was trained: " << r.out;
  EXPECT_NE(r.err.find(std::string(CORVALO_TRAIN_NAME) + ": error: --save-weights " + full("no/such/dir/w.wts") +
                       " cannot be written (No such file or directory)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(std::string(CORVALO_TRAIN_NAME) + ": error: --output " + full("adir") +
                       " cannot be written (Is a directory)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(std::string(CORVALO_TRAIN_NAME) + ": error: --save-history " + full("no/h.csv") +
                       " cannot be written (No such file or directory)\n"),
            std::string::npos)
      << r.err;
}

// The trainer once wrote one kind of file into the path given for another: without a
// testing set, the --output name went to the network file's dialog.
TEST_F(Cli, ASaveOptionNeverWritesAnotherKindOfFile) {
  write("good.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  network("f1.net", "[TRAININGFILE] good.trn\r\n[EPOCHS] 3\r\n");
  Result r = run("f1.net --quiet --output f1.out --save-network f2.net");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(std::string(CORVALO_TRAIN_NAME) + ": error: --output " + full("f1.out") + ": " + full("f1.net") +
                       " names no testing file that could be loaded"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(path("f1.out")));
  EXPECT_FALSE(fs::exists(path("f2.net")));

  // Two options naming one file would write one kind over the other: a usage error.
  write("keep.wts", "keep");
  r = run("f1.net --quiet --save-weights keep.wts --save-network ./keep.wts");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("--save-weights and --save-network name the same file"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path("keep.wts")), "keep");
}

// An output named after an input overwrote it with status 0 (xor.net --output xor.trn),
// and a file written beside an output (the C header, the scale file) was not compared
// at all: every such pair is a usage error before anything is trained or written.
TEST_F(Cli, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst", "xor-csv.net", "xor.csv"}) example(f);
  ASSERT_EQ(run("xor.net --seed 1 --epochs 3 --quiet --save-weights w.wts").status, 0);
  network("w.net", "[LAYERS] 3\r\n[LAYERDATA] 2 3 1\r\n[TRAININGFILE] xor.trn\r\n[WEIGHTSFILE] w.wts\r\n");
  ASSERT_EQ(run("xor-csv.net --seed 1 --epochs 3 --quiet --save-network s.net").status, 0);
  ASSERT_TRUE(fs::exists(path("s.scale")));
  fs::create_hard_link(path("xor.trn"), path("link.trn"));
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"xor.net --output xor.trn",
       "--output and the training file of " + full("xor.net") + " name the same file " + full("xor.trn")},
      {"xor.net --save-history link.trn",
       "--save-history and the training file of " + full("xor.net") + " name the same file " + full("link.trn")},
      {"xor.net --save-history xor.tst",
       "--save-history and the testing file of " + full("xor.net") + " name the same file " + full("xor.tst")},
      {"w.net --save-weights ./w.wts",
       "--save-weights and the weights file of " + full("w.net") + " name the same file " + full("w.wts")},
      {"s.net --save-weights s.scale",
       "--save-weights and the scale file of " + full("s.net") + " name the same file " + full("s.scale")},
      {"xor.net --save-weights xor.net", "--save-weights and the network file name the same file xor.net"},
      {"xor.net --save-weights xor.trn --report-set ./xor.trn",
       "--save-weights and --report-set name the same file xor.trn"},
      {"xor.net --save-weights m.h --export-c m.c",
       "--save-weights and --export-c (its header) name the same file m.h"},
      {"xor.net --save-network n.net --save-weights n.scale",
       "--save-weights and --save-network (its scale file) name the same file n.scale"},
  };
  std::map<fs::path, std::string> before;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() != ".txt") before[e.path()] = slurp(e.path());  // not the run's own output
  for (const auto& c : cases) {
    const Result r = run(c.args + " --seed 1 --quiet");
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;  // nothing was trained
    EXPECT_NE(r.err.find(std::string(CORVALO_TRAIN_NAME) + ": error: " + c.message + "\n"), std::string::npos)
        << c.args << "\n"
        << r.err;
    for (const auto& [file, text] : before) EXPECT_EQ(slurp(file), text) << c.args << ": " << file;
    for (const char* made : {"m.h", "m.c", "n.net", "n.scale"}) EXPECT_FALSE(fs::exists(path(made))) << c.args;
  }
}

// Out-of-range values of a network file were refused by the panel at Train and used
// all the same ([TOLERANCE] 1e999 even gave "epochs=0 rms= max= ..." and status 0).
TEST_F(Cli, AValueOutsideItsRangeFailsTheRunWithOneMessage) {
  write("good.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"[GAIN] 500", "[GAIN] the value 500. The legal range is between 0.000001 and 100.0"},
      {"[TOLERANCE] 2", "[TOLERANCE] the value 2. The legal range is between 0.0 and 1.0"},
      {"[TOLERANCE] 1e999", "[TOLERANCE] the value 1e999. The legal range is between 0.0 and 1.0"},
      {"[MINWEIGHTS] 1e999", "[MINWEIGHTS] the value 1e999. The legal range is between -1000000.0 and 1000000.0"},
  };
  for (const auto& c : cases) {
    network("bad.net", std::string("[TRAININGFILE] good.trn\r\n") + c.line + "\r\n");
    write("keep.wts", "keep");
    const Result r = run("bad.net --quiet --save-weights keep.wts");
    EXPECT_EQ(r.status, 1) << c.line << "\n" << r.err;
    EXPECT_EQ(r.err, std::string(CORVALO_TRAIN_NAME) + ": error: Improper value in network file " + full("bad.net") +
                         " gives " + c.message + "\n")
        << c.line;
    EXPECT_TRUE(r.out.empty()) << c.line << ": " << r.out;
    EXPECT_EQ(slurp(path("keep.wts")), "keep") << c.line;
  }
}

// A device made the readers spin for ever and a FIFO blocked the open; both, and a
// directory, are refused at once with the read message and the reason.
TEST_F(Cli, SpecialFilesAreRefusedAtOnce) {
  write("good.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_directories(path("folder.trn"));
  const struct {
    std::string lines;
    std::string file;
    const char* reason;
  } cases[] = {
      {"[TRAININGFILE] /dev/zero", "/dev/zero", "not a regular file"},
      {"[TRAININGFILE] pipe", full("pipe"), "not a regular file"},
      {"[TRAININGFILE] folder.trn", full("folder.trn"), "Is a directory"},
      {"[TRAININGFILE] good.trn\r\n[WEIGHTSFILE] /dev/zero", "/dev/zero", "not a regular file"},
      {"[TRAININGFILE] good.trn\r\n[TESTFILE] pipe", full("pipe"), "not a regular file"},
  };
  for (const auto& c : cases) {
    network("special.net", c.lines + "\r\n");
    const Result r = run("special.net --quiet");
    EXPECT_EQ(r.status, 1) << c.lines << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(CORVALO_TRAIN_NAME) + ": warning: Could not read file " + c.file + "! (" +
                         c.reason + ")\n"),
              std::string::npos)
        << c.lines << "\n"
        << r.err;
  }
}

// A diverged run reported stop=tolerance and status 0; its weights are not numbers, so
// nothing is saved over the files the user had.
TEST_F(Cli, ADivergedRunStopsOnNanAndSavesNothing) {
  write("inf.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 1e999\n0 1 1\n1 0 1\n1 1 0\n");
  write("inf.net", "[PLOTMEM] 0\r\n[TRAININGFILE] inf.trn\r\n");
  write("keep.wts", "keep");
  const Result r = run("inf.net --quiet --save-weights keep.wts --save-network inf2.net");
  EXPECT_EQ(r.status, 1) << r.err;
  const auto kv = summary(r.out);
  EXPECT_EQ(kv.at("stop"), "nan") << r.out;
  EXPECT_EQ(kv.at("rms"), "nan") << r.out;
  EXPECT_NE(r.err.find("--save-weights " + full("keep.wts") + " was not saved: the run diverged"), std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(path("keep.wts")), "keep");
  EXPECT_FALSE(fs::exists(path("inf2.net")));
  // Outputs that are not numbers did not collapse: the warning means nothing here.
  EXPECT_EQ(kv.count("warning"), 0u) << r.out;
}

// An infinite RMS error ran to the epoch limit before it was called a divergence.
TEST_F(Cli, AnInfiniteErrorStopsAtTheFirstEpoch) {
  write("far.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 1e20\n0 1 1\n1 0 1\n1 1 0\n");
  write("far.net", "[PLOTMEM] 0\r\n[EPOCHS] 5000\r\n[TRAININGFILE] far.trn\r\n");
  const Result r = run("far.net --quiet --save-weights far.wts");
  EXPECT_EQ(r.status, 1) << r.err;
  const auto kv = summary(r.out);
  EXPECT_EQ(kv.at("epochs"), "1") << r.out;
  EXPECT_EQ(kv.at("stop"), "inf") << r.out;
  EXPECT_NE(r.err.find("the run diverged: the RMS error is inf"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("far.wts")));
  EXPECT_EQ(kv.count("warning"), 0u) << r.out;
  const Result j = run("far.net --quiet --json --report");
  EXPECT_EQ(j.status, 1) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(doc["summary"]["stop"], "inf") << j.out;
  EXPECT_FALSE(doc["summary"].contains("warning")) << j.out;
}

TEST_F(Cli, CrossValidationOfOnePatternIsRefused) {
  write("one.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 1 1\n");
  write("one.net", "[PLOTMEM] 1\r\n[TRAININGFILE] one.trn\r\n");
  const Result r = run("one.net --quiet");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("error: Cross-validation holds out the only pattern of the training set"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("training could not start"), std::string::npos) << r.err;
}

// SIGTERM and SIGHUP (a scheduler, a closed ssh connection) killed the run: no summary,
// no weights, no history. Each stops it as Ctrl-C does. A hangup often comes twice, from
// the terminal and from the shell that passes it on: that is one stop, not two.
TEST_F(Cli, AStopSignalEndsTheRunAfterTheCurrentEpoch) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  const struct {
    int signal;
    bool alsoFromAnother;  // the same signal from a process other than the parent
    const char* stop;
  } cases[] = {{SIGINT, false, "interrupted"}, {SIGTERM, false, "terminated"}, {SIGHUP, true, "terminated"}};
  for (const auto& c : cases) {
    fs::remove(path("stopped.wts"));
    fs::remove(path("stopped.csv"));
    const pid_t child = start(
        {"digits.net", "--epochs", "2000000000", "--save-weights", "stopped.wts", "--save-history", "stopped.csv"});
    ASSERT_TRUE(waitForEpochs()) << slurp(path("stderr.txt"));
    kill(child, c.signal);
    if (c.alsoFromAnother) {
      ASSERT_EQ(std::system(("kill -" + std::to_string(c.signal) + " " + std::to_string(child)).c_str()), 0);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << c.stop << ": ended by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(path("stderr.txt"));
    const auto kv = summary(slurp(path("stdout.txt")));
    EXPECT_EQ(kv.at("stop"), c.stop);
    EXPECT_GT(std::stoul(kv.at("epochs")), 0u);
    EXPECT_FALSE(slurp(path("stopped.wts")).empty()) << c.stop << ": the weights were saved";
    EXPECT_EQ(slurp(path("stopped.csv")).rfind("epoch,training_error,testing_error\r\n1,", 0), 0u) << c.stop;
  }
}

// A second signal ends the program at once, also in the middle of a save, and the save's
// hidden temporary (9 MB of weights here) goes with it; the previous file stays.
TEST_F(Cli, ASecondSignalEndsAtOnceAndLeavesNoTemporary) {
  example("xor.trn");
  network("big.net",
          "[LAYERS] 7\r\n[LAYERDATA] 2 500 500 500 500 500 1\r\n[TRAININGFILE] xor.trn\r\n"
          "[TOLERANCE] 0\r\n[ERRORMARGIN] 0\r\n");
  write("big.wts", "previous");
  const pid_t child = start({"big.net", "--epochs", "2000000000", "--save-weights", "big.wts"});
  ASSERT_TRUE(waitForEpochs()) << slurp(path("stderr.txt"));
  kill(child, SIGTERM);
  const fs::path temporary = path(".big.wts.corvalo.tmp");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(temporary) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(fs::exists(temporary)) << "the save began";
  kill(child, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  ASSERT_TRUE(WIFSIGNALED(raw)) << "the save was not cut short: status " << WEXITSTATUS(raw);
  EXPECT_EQ(WTERMSIG(raw), SIGTERM);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(slurp(path("big.wts")), "previous");
}

// The trials of --trials ran as child processes, which a SIGTERM to their parent
// orphaned to train on to their epoch limit. They run in the program itself, on threads:
// a stop signal ends them after their epoch, with their lines and the table, and there is
// no process to outlive it.
TEST_F(Cli, TrialsEndWithTheProgram) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  const pid_t trainer = start({"digits.net", "--trials", "4", "--jobs", "2", "--epochs", "2000000000"});
  const std::string proc = "/proc/" + std::to_string(trainer);
  // Two trials on threads of their own (each with the threads of its run).
  auto threads = [&] {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc + "/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (threads() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(threads(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // beyond their loading
  EXPECT_EQ(slurp(proc + "/task/" + std::to_string(trainer) + "/children"), "") << "a trial is a process";
  kill(trainer, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(trainer, &raw, 0), trainer);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(path("stderr.txt"));
  const std::string out = slurp(path("stdout.txt"));
  EXPECT_NE(out.find("         1 "), std::string::npos) << out;
  EXPECT_NE(out.find("  terminated "), std::string::npos) << out;
  EXPECT_EQ(out.find("  trials"), out.rfind("  trials")) << out;
  EXPECT_NE(out.find("2 of the 4 trials asked ran; the stop signal started none of the other 2\n"), std::string::npos)
      << out;
}

// The check before the trials loads the training file once; a SIGTERM during that load
// killed the program (status 143, no table, no JSON).
TEST_F(Cli, AStopSignalDuringTheCheckOfTheTrialsStartsNoneAndGivesTheTable) {
  if (CORVALO_TRAIN_16) GTEST_SKIP() << "10000 patterns at most: no load lasts long enough (the code is shared)";
  std::string rows = "a,b,r\n";
  for (int i = 0; i < 1000000; ++i) rows += "0.1234,0.5678,0.9012\n";
  write("long.csv", rows);
  network("long.net", "[LAYERDATA] 2 2 1\r\n[TRAININGFILE] long.csv\r\n[EPOCHS] 1\r\n");
  setenv("CORVALO_THREADS", "1", 1);  // a load of about a second here
  const pid_t trainer = start({"long.net", "--trials", "2", "--jobs", "1", "--json"});
  unsetenv("CORVALO_THREADS");
  // As soon as the handler is in place, else (before it was, during the load) at 0.3 s.
  auto caught = [&] {
    std::istringstream in(slurp("/proc/" + std::to_string(trainer) + "/status"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!caught() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(trainer, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(trainer, &raw, 0), trainer);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(path("stderr.txt"));
  const nlohmann::json doc = nlohmann::json::parse(slurp(path("stdout.txt")), nullptr, false);
  ASSERT_TRUE(doc.is_object()) << slurp(path("stdout.txt"));
  EXPECT_TRUE(doc["table"].is_object()) << doc.dump();
  EXPECT_EQ(doc["table"]["trials"], 0) << doc.dump();
  EXPECT_EQ(doc["table"]["asked"], 2) << doc.dump();
}

// A stop signal during the loads ended the run with epochs=0 and still saved: untrained
// weights over the file that held a trained model. Nothing is saved, and each option says so.
TEST_F(Cli, AStopSignalBeforeTheFirstEpochEndedSavesNothing) {
  if (CORVALO_TRAIN_16) GTEST_SKIP() << "10000 patterns at most: no load lasts long enough (the code is shared)";
  std::string rows = "a,b,r\n";
  for (int i = 0; i < 1000000; ++i) rows += "0.1234,0.5678,0.9012\n";
  write("long.csv", rows);
  network("long.net", "[LAYERDATA] 2 2 1\r\n[TRAININGFILE] long.csv\r\n[EPOCHS] 1000\r\n");
  const char* kept[][2] = {{"--save-weights", "kept.wts"},
                           {"--save-network", "kept.net"},
                           {"--save-history", "kept.csv"},
                           {"--export-onnx", "kept.onnx"},
                           {"--export-c", "kept.c"}};
  std::vector<std::string> args = {"long.net"};
  for (const auto& k : kept) {
    write(k[1], "trained");
    args.insert(args.end(), {k[0], k[1]});
  }
  setenv("CORVALO_THREADS", "1", 1);  // a load of about a second here
  const pid_t trainer = start(args);
  unsetenv("CORVALO_THREADS");
  // Once the handler is in place: the load follows.
  auto caught = [&] {
    std::istringstream in(slurp("/proc/" + std::to_string(trainer) + "/status"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!caught() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(caught());
  kill(trainer, SIGTERM);
  int raw = 0;
  ASSERT_EQ(waitpid(trainer, &raw, 0), trainer);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  const std::string err = slurp(path("stderr.txt"));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << err;
  const auto kv = summary(slurp(path("stdout.txt")));
  ASSERT_EQ(kv.at("epochs"), "0") << "the signal came after the load";
  EXPECT_EQ(kv.at("stop"), "terminated");
  for (const auto& k : kept) {
    EXPECT_EQ(slurp(path(k[1])), "trained") << k[0];
    EXPECT_NE(err.find(std::string(k[0]) + " " + full(k[1]) +
                       " was not saved: the run was stopped before its first epoch ended\n"),
              std::string::npos)
        << err;
  }
  EXPECT_FALSE(fs::exists(path("kept.h"))) << "the C export's header";
}

TEST_F(Cli, ExportsAfterTheRunAndAFailedWriteGivesStatusOne) {
  example("xor.net");
  example("xor.trn");
  example("xor.tst");
  const Result r = run("xor.net --seed 5 --quiet --export-onnx xor.onnx --export-c xor.c");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(slurp(path("xor.onnx")).empty());
  EXPECT_NE(slurp(path("xor.c")).find("void xor_run(const float *input, float *output)"), std::string::npos);
  EXPECT_NE(slurp(path("xor.h")).find("void xor_run(const float *input, float *output);"), std::string::npos);

  // Unwritable targets, the C export's header among them, and a C file named like its
  // header are refused before the run: nothing is trained or saved.
  fs::create_directory(path("folder.h"));
  const struct {
    const char* args;
    const char* message;
  } refused[] = {
      {"--export-onnx missing/xor.onnx", "/missing/xor.onnx cannot be written"},
      {"--export-c folder.c", "/folder.h cannot be written (Is a directory)"},
      {"--export-c net.h", "/net.h: a C source file needs a name that does not end in \".h\""},
  };
  for (const auto& c : refused) {
    const Result r = run(std::string("xor.net --seed 5 --quiet --save-weights refused.wts ") + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    const std::string option(c.args, std::string_view(c.args).find(' '));
    EXPECT_NE(r.err.find(": error: " + option + " /"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("refused.wts"))) << c.args << ": the run went ahead";
  }
  EXPECT_FALSE(fs::exists(path("net.h")));
  EXPECT_FALSE(fs::exists(path("folder.c")));
}

TEST_F(Cli, DigitsAsCsvTrainAsTheirTrainingFileDo) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  // The same numbers as CSV, with the ten target columns named in the network file.
  std::istringstream trn(slurp(path("digits.trn")));
  std::string token, csv = "\"pixel 1, top left\"";
  for (int k = 2; k <= 64; ++k) csv += ",pixel " + std::to_string(k);
  for (int k = 0; k < 10; ++k) csv += ",is " + std::to_string(k);
  for (int i = 0; i < 4; ++i) trn >> token;
  for (int n = 0; trn >> token; ++n) csv += (n % 74 == 0 ? "\n" : ",") + token;
  write("digits.csv", csv + "\n");
  std::string net = slurp(path("digits.net"));
  net.replace(net.find("digits.trn"), 10, "digits.csv");
  write("digits-csv.net", net + "[TARGETCOLUMNS] 65 66 67 68 69 70 71 72 73 74\r\n");

  const Result a = run("digits.net --seed 9 --epochs 20 --quiet --save-weights a.wts --output a.out");
  const Result b = run("digits-csv.net --seed 9 --epochs 20 --quiet --save-weights b.wts --output b.out");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(slurp(path("a.wts")), slurp(path("b.wts")));
  EXPECT_EQ(slurp(path("a.out")), slurp(path("b.out")));

  write("bad.csv", "x,y,t\n0,1,1\n0,1\n");
  net.replace(net.find("digits.csv"), 10, "bad.csv");
  write("bad.net", net);
  const Result bad = run("bad.net --quiet");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.csv! Line 3, column 3: the row ends after 2 fields"), std::string::npos) << bad.err;
}

// A CORVALO_THREADS that is no thread count is named once and the run goes on (on every
// core); Corvalo16 has no threads to count and says nothing.
TEST_F(Cli, ABadThreadsVariableIsNamedAndIgnored) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const char* before = std::getenv("CORVALO_THREADS");
  const std::string kept = before ? before : "";
  for (const std::string value : {"abc", "0", "100000", "3"}) {
    SCOPED_TRACE(value);
    setenv("CORVALO_THREADS", value.c_str(), 1);
    const Result r = run("xor.net --quiet --seed 1 --epochs 5");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string warning = std::string(CORVALO_TRAIN_NAME) + ": warning: CORVALO_THREADS=" + value +
                                " is not a thread count from 1 to 256; every core is used\n";
    if (CORVALO_TRAIN_16 || value == "3")
      EXPECT_EQ(r.err.find("CORVALO_THREADS"), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, warning);
  }
  if (before)
    setenv("CORVALO_THREADS", kept.c_str(), 1);
  else
    unsetenv("CORVALO_THREADS");
}

// A usage error printed the whole help, and an option given twice kept its last value.
TEST_F(Cli, AUsageErrorIsOneLineAndAHint) {
  const std::string name = CORVALO_TRAIN_NAME;
  const struct {
    const char* args;
    std::string message;
  } cases[] = {
      {"", "no network file"},
      {"--epochs", "--epochs needs a value"},
      {"x.net --method sgd", "unknown method sgd"},
      {"x.net --bogus", "unknown option --bogus"},
      {"x.net --export-onnx", "--export-onnx needs a value"},
      {"x.net --save-weights a.wts --save-weights b.wts", "--save-weights is given twice"},
      {"x.net --epochs 5 --epochs 6", "--epochs is given twice"},
      {"x.net -q --quiet", "--quiet is given twice"},
      // A forgotten file name took the next option as the name and wrote that file.
      {"x.net --save-weights --quiet", "--save-weights needs a file name, not the option --quiet"},
      {"x.net --output -q", "--output needs a file name, not the option -q"},
      {"x.net --report-set --patience", "--report-set needs a file name, not the option --patience"},
      // Merging trains nothing: these were dropped without a word.
      {"--merge-trials m.json --seed 3", "--seed does nothing with --merge-trials"},
      {"--merge-trials m.json --save-history h.csv", "--save-history does nothing with --merge-trials"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, name + ": error: " + c.message + "\nRun '" + name + " --help' for the options.\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  for (const char* file : {"a.wts", "b.wts", "--quiet", "-q", "h.csv"}) EXPECT_FALSE(fs::exists(path(file))) << file;
  // A script that asked for JSON gets its object.
  const Result json = run("x.net --json --threads 0");
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"({"error": {"message": "--threads takes a whole number from 1 to 256",
                                                "file": null, "status": 2}})"));

  const Result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--save-weights FILE"), std::string::npos);
  const Result version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, CORVALO_TRAIN_NAME " " CORVALO_VERSION "\n");
}

// The man page listed 6 options and no exit status of a diverged run: it is written from
// the table of --help, so it has every option the help has.
TEST_F(Cli, TheManPageHasEveryOptionOfTheHelp) {
  const std::string page = slurp(fs::path(CORVALO_MAN_DIR) / (std::string(CORVALO_TRAIN_NAME) + ".1"));
  ASSERT_FALSE(page.empty());
  const Result help = run("--help");
  std::istringstream in(help.out);
  std::string line;
  size_t options = 0;
  while (std::getline(in, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word && word[0] == '-') {
      if (word.back() == ',') word.pop_back();
      std::string troff;
      for (char c : word) troff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find("\\fB" + troff + "\\fR"), std::string::npos) << word;
      ++options;
    }
  }
  EXPECT_GE(options, 23u) << help.out;
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n"}) EXPECT_NE(page.find(status), std::string::npos) << status;
  EXPECT_NE(page.find("the run diverged"), std::string::npos);
  // A scheduler's SIGTERM and a closed session's SIGHUP end a run as Ctrl-C does.
  EXPECT_NE(help.out.find("Ctrl-C, SIGTERM or SIGHUP"), std::string::npos);
  EXPECT_NE(page.find("Ctrl\\-C, SIGTERM or SIGHUP"), std::string::npos);
  EXPECT_NE(help.out.find("standard output"), std::string::npos);
  EXPECT_NE(page.find("whatever \\-\\-seed is"), std::string::npos);  // what cross-validation holds out
  // groff has no warning about it.
  if (std::system("command -v groff >/dev/null") == 0) {
    const std::string cmd = "groff -man -ww -z " +
                            quote((fs::path(CORVALO_MAN_DIR) / (std::string(CORVALO_TRAIN_NAME) + ".1")).string()) +
                            " 2>" + quote(path("groff.txt").string());
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(path("groff.txt")), "");
  }
}

// With --json a failed run printed nothing on standard output.
TEST_F(Cli, JsonGivesAnErrorObjectWhenTheRunFails) {
  for (const char* f : {"xor.trn", "xor.tst"}) example(f);
  network("missing.net", "[TRAININGFILE] nothere.trn\r\n");
  write("inf.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 1e999\n0 1 1\n1 0 1\n1 1 0\n");
  write("inf.net", "[PLOTMEM] 0\r\n[TRAININGFILE] inf.trn\r\n");
  network("ok.net", "[TRAININGFILE] xor.trn\r\n[EPOCHS] 3\r\n");
  const struct {
    const char* args;
    std::string message;
    std::string file;  // empty: null
  } cases[] = {
      {"absent.net", "Could not read file " + full("absent.net") + "! (No such file or directory)", full("absent.net")},
      {"missing.net", "Cannot find file " + full("nothere.trn") + "!", full("nothere.trn")},
      {"ok.net --save-weights no/w.wts",
       "--save-weights " + full("no/w.wts") + " cannot be written (No such file or directory)", full("no/w.wts")},
      {"inf.net", "the run diverged: the RMS error is nan", ""},
  };
  for (const auto& c : cases) {
    const Result r = run(std::string(c.args) + " --json --quiet");
    EXPECT_EQ(r.status, 1) << c.args;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << c.args << ": " << r.out;
    const nlohmann::json file = c.file.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.file);
    EXPECT_EQ(doc["error"], nlohmann::json({{"message", c.message}, {"file", file}, {"status", 1}})) << c.args;
    EXPECT_EQ(doc.contains("summary"), std::string(c.args) == "inf.net") << c.args;
  }
}

// On a full disk the summary, the table or the JSON was lost with status 0.
TEST_F(Cli, AnOutputThatCannotBeWrittenToStandardOutputFailsTheRun) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  write("m.json", R"({"trials": [{"seed": 1, "epochs": 5, "stop": "tolerance", "rms": 0.1}]})");
  // The system's reason follows when the failed write is the last one.
  const std::string expected = std::string(CORVALO_TRAIN_NAME) + ": error: cannot write standard output";
  for (const char* args : {"xor.net --seed 1 --quiet", "xor.net --seed 1 --quiet --json", "xor.net --trials 2 --jobs 1",
                           "--merge-trials m.json", "--help"}) {
    const std::string cmd = "cd " + quote(dir_.string()) + " && timeout 60 " + quote(CORVALO_TRAIN) + " " + args +
                            " >/dev/full 2>" + quote(path("stderr.txt").string());
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << args;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << args;
    const std::string err = slurp(path("stderr.txt"));
    EXPECT_EQ(err.substr(0, expected.size()), expected) << args << ": " << err;
    EXPECT_EQ(lines(err), 1u) << args << ": " << err;
  }
}

// --trials 20 on an empty training file told its two-line error once per job, each with
// "the trial with seed N gave no result"; a missing network file once per job.
TEST_F(Cli, TrialsTellAProblemOfEveryTrialOnceBeforeTheFirst) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  write("empty.trn", "");
  network("empty.net", "[TRAININGFILE] empty.trn\r\n");
  const std::string name = CORVALO_TRAIN_NAME;
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"empty.net --trials 20 --jobs 4", name + ": error: Invalid Training data file " + full("empty.trn") +
                                             "! File missing header '[INPUTS] size'\n" + name +
                                             ": warning: Could not read file " + full("empty.trn") + "!\n"},
      {"absent.net --trials 20 --jobs 4",
       name + ": warning: Could not read file " + full("absent.net") + "! (No such file or directory)\n"},
      // A warning that every trial would give is told once, and the trials run.
      {"xor.net --trials 6 --jobs 3 --keep-best",
       name + ": warning: keep-best and patience act only under cross-validation ([PLOTMEM] 1 in " + full("xor.net") +
           ")\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.err, c.err) << c.args;
    const bool runs = std::string(c.args).find("xor.net") == 0;
    EXPECT_EQ(r.status, runs ? 0 : 1) << c.args;
    EXPECT_EQ(r.out.empty(), !runs) << c.args << ": " << r.out;
  }
  const Result json = run("absent.net --trials 3 --json");
  EXPECT_EQ(nlohmann::json::parse(json.out)["error"]["file"], full("absent.net")) << json.out;

  // Under cross-validation each trial's JSON holds its held-out error.
  network("cv.net", "[TRAININGFILE] xor.trn\r\n[PLOTMEM] 1\r\n[EPOCHS] 3\r\n");
  const Result cv = run("cv.net --trials 2 --json");
  ASSERT_EQ(cv.status, 0) << cv.err;
  const nlohmann::json trials = nlohmann::json::parse(cv.out)["trials"];
  ASSERT_EQ(trials.size(), 2u) << cv.out;
  for (const auto& t : trials) EXPECT_TRUE(t["testing_rms"].is_number()) << cv.out;
}

// --merge-trials left a string rms out of the mean, cut a seed to 32 bits (then took it
// for a repeated one), wrapped a large epoch count and took a negative rms and any stop.
TEST_F(Cli, MergeTrialsRefusesAFieldNoTrialGives) {
  const std::string good = R"({"seed": 7, "epochs": 12, "stop": "tolerance", "rms": 0.1})";
  const struct {
    const char* entry;
    std::string problem;
  } cases[] = {
      {R"({"seed": 1, "epochs": 5, "stop": "epochs", "rms": "0.5"})",
       R"("rms" is "0.5", not a number of at least 0 (or null))"},
      {R"({"seed": 4294967297, "epochs": 5, "stop": "epochs", "rms": 0.5})",
       R"("seed" is 4294967297, not a whole number from 0 to 4294967295)"},
      {R"({"seed": 1, "epochs": 99999999999, "stop": "epochs", "rms": 0.5})",
       R"("epochs" is 99999999999, not a whole number from 0 to 2000000000)"},
      {R"({"seed": 1, "epochs": 5, "stop": "epochs", "rms": -0.5})",
       R"("rms" is -0.5, not a number of at least 0 (or null))"},
      {R"({"seed": 1, "epochs": 5, "stop": "bogus", "rms": 0.5})",
       R"("stop" is "bogus", not a stop token of the trainer)"},
      {R"({"seed": 1, "epochs": 5, "stop": "nan", "rms": null, "testing_rms": -1})",
       R"("testing_rms" is -1, not a number of at least 0 (or null))"},
      {R"({"seed": 1, "stop": "nan", "rms": null})", R"(has no "epochs")"},
  };
  for (const auto& c : cases) {
    write("m.json", R"({"trials": [)" + good + ", " + c.entry + "]}");
    const Result r = run("--merge-trials m.json");
    EXPECT_EQ(r.status, 1) << c.entry;
    EXPECT_EQ(r.err, std::string(CORVALO_TRAIN_NAME) + ": error: m.json: trial 2: " + c.problem + "\n") << c.entry;
    EXPECT_EQ(r.out, "") << c.entry;
  }
  // What trials give is taken: a diverged trial's null rms, every stop token.
  write("m.json", R"({"trials": [)" + good + R"(, {"seed": 8, "epochs": 2000000000, "stop": "nan", "rms": null},
                      {"seed": 4294967295, "epochs": 0, "stop": "interrupted", "rms": 0, "testing_rms": 0.5}]})");
  const Result r = run("--merge-trials m.json --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["table"]["trials"], 3) << r.out;
}

// ---- keep-best, patience, report, trials

TEST_F(Cli, KeepBestWithPatienceEndsWithTheWeightsOfTheBestEpoch) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  const Result r = run("digits.net --seed 7 --epochs 400 --keep-best --patience 15 --quiet --save-weights best.wts");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto kv = summary(r.out);
  ASSERT_EQ(kv.at("stop"), "patience") << r.out;
  const unsigned long best = std::stoul(kv.at("best_epoch"));
  EXPECT_EQ(std::stoul(kv.at("epochs")), best + 15);
  EXPECT_EQ(kv.at("testing_rms"), kv.at("best_testing_rms"));

  // The same seed stopped at the best epoch writes the same weights.
  const Result stopped = run("digits.net --seed 7 --epochs " + std::to_string(best) + " --quiet --save-weights at.wts");
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  const auto at = summary(stopped.out);
  EXPECT_EQ(at.at("stop"), "epochs");
  EXPECT_EQ(at.at("rms"), kv.at("rms"));
  EXPECT_EQ(at.at("best_epoch"), kv.at("best_epoch"));
  EXPECT_EQ(slurp(path("at.wts")), slurp(path("best.wts")));
}

TEST_F(Cli, KeepBestWithoutCrossValidationSaysItDoesNothing) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const Result r = run("xor.net --seed 1 --keep-best --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("only under cross-validation"), std::string::npos) << r.err;
  EXPECT_EQ(summary(r.out).count("best_epoch"), 0u);
}

// The value after `label` on the first line of `text` at or after `from` that has it.
std::string valueAfter(const std::string& text, const std::string& label, size_t from = 0) {
  const size_t at = text.find(label, from);
  if (at == std::string::npos) return "";
  std::istringstream in(text.substr(at + label.size()));
  std::string v;
  in >> v;
  return v;
}

TEST_F(Cli, ReportJsonHoldsTheNumbersOfTheText) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  const std::string args = "digits.net --seed 3 --epochs 20 --quiet --report-set digits.trn";
  const Result text = run(args);
  const Result json = run(args + " --json");
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);

  const auto kv = summary(text.out.substr(0, text.out.find('\n')));
  for (const char* key : {"rms", "max", "percent", "testing_rms", "best_testing_rms"})
    EXPECT_EQ(doc["summary"][key].get<double>(), std::stod(kv.at(key))) << key;
  for (const char* key : {"epochs", "correct", "best_epoch"})
    EXPECT_EQ(doc["summary"][key].get<unsigned long>(), std::stoul(kv.at(key))) << key;
  EXPECT_EQ(doc["summary"]["stop"], kv.at("stop"));

  const auto& report = doc["report"];
  ASSERT_EQ(report.size(), 3u);
  const char* names[] = {"training", "held-out", "digits.trn"};
  const unsigned sizes[] = {1617, 180, 1797};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const auto& set = report[i];
    EXPECT_EQ(set["name"], names[i]);
    EXPECT_EQ(set["patterns"], sizes[i]);
    const size_t from = text.out.find(std::string(names[i]) + " set: ");
    ASSERT_NE(from, std::string::npos) << text.out;
    EXPECT_EQ(set["rms"].get<double>(), std::stod(valueAfter(text.out, "rms error ", from)));
    EXPECT_EQ(set["correct"].get<unsigned>(), std::stoul(valueAfter(text.out, "correct ", from)));
    ASSERT_TRUE(set["one_hot"].get<bool>());
    EXPECT_EQ(set["argmax_correct"].get<unsigned>(), std::stoul(valueAfter(text.out, "accuracy ", from)));
    // The matrix: ten rows of ten counts after the column numbers, summing to the set.
    std::istringstream rows(text.out.substr(text.out.find("answered class)", from)));
    std::string skip;
    std::getline(rows, skip);
    std::getline(rows, skip);
    unsigned total = 0;
    for (unsigned t = 0; t < 10; ++t) {
      unsigned label = 99;
      rows >> label;
      EXPECT_EQ(label, t);
      for (unsigned a = 0; a < 10; ++a) {
        unsigned n = 0;
        rows >> n;
        EXPECT_EQ(set["confusion"][t][a].get<unsigned>(), n) << t << " " << a;
        total += n;
      }
    }
    EXPECT_EQ(total, sizes[i]);
  }
  // The labelled set is the whole training file: its counts are those of both parts.
  EXPECT_EQ(report[2]["correct"].get<unsigned>(),
            report[0]["correct"].get<unsigned>() + report[1]["correct"].get<unsigned>());
}

// A report set of another shape was found only after the whole run.
TEST_F(Cli, AReportSetOfAnotherShapeIsRefusedBeforeTheRun) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  write("three.trn", "[INPUTS] 3\n[OUTPUTS] 1\n0 0 0 1\n");
  const Result r = run("xor.net --seed 1 --quiet --report-set three.trn --save-weights w.wts");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("three.trn has 3 inputs and 1 outputs; the network 2 and 1"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");  // no run
  EXPECT_FALSE(fs::exists(path("w.wts")));
}

// On a network trained from CSV, a .trn report set met the network without its scaling
// (held-out accuracy 66.7 % where the testing set gave 93.3 %), and a CSV one failed after
// the whole run with "File missing header '[INPUTS] size'". Both are read through the
// network's scaling and classes, before the run, and leave the run as it was.
TEST_F(Cli, AReportSetIsReadThroughTheNetworksScaling) {
  // Three classes of four measurements far outside 0..1, as in the iris data.
  const char* names[] = {"setosa", "versicolor", "virginica"};
  const float centres[3][4] = {{5.0f, 3.4f, 1.5f, 0.2f}, {5.9f, 2.8f, 4.3f, 1.3f}, {6.6f, 3.0f, 5.6f, 2.0f}};
  std::string csv = "sl,sw,pl,pw,species\n", trn = "[INPUTS] 4\n[OUTPUTS] 3\n";
  for (int i = 0; i < 90; ++i) {
    const int k = (i * 7) % 3;  // "versicolor" comes first in the file, the network's second class
    for (int j = 0; j < 4; ++j) {
      const std::string v = std::to_string(centres[k][j] + 0.1f * static_cast<float>((i * (j + 3)) % 7 - 3));
      csv += v + ",";
      trn += v + " ";
    }
    csv += std::string(names[k]) + "\n";
    for (int c = 0; c < 3; ++c) trn += c == k ? "1 " : "0 ";
    trn += "\n";
  }
  write("flowers.csv", csv);
  write("flowers.trn", trn);
  // Trained on the classes in another order, with a weights file and shuffled patterns:
  // the draws of a run that reading the report set must not move.
  std::string sorted = "sl,sw,pl,pw,species\n";
  for (const char* n : names)
    for (size_t from = csv.find('\n') + 1; from < csv.size(); from = csv.find('\n', from) + 1) {
      const std::string row = csv.substr(from, csv.find('\n', from) - from);
      if (row.substr(row.rfind(',') + 1) == n) sorted += row + "\n";
    }
  write("sorted.csv", sorted);
  network("flowers.net",
          "[PLOTMEM] 1\r\n[LAYERS] 3\r\n[LAYERDATA] 4 5 3\r\n[TRAININGFILE] sorted.csv\r\n[EPOCHS] 40\r\n");
  ASSERT_EQ(run("flowers.net --seed 2 --quiet --save-network start.net --save-weights start.wts").status, 0);
  std::string net = slurp(path("start.net"));
  net.replace(net.find("RPROP"), 5, "SHUFFLE");
  write("start.net", net);

  const Result alone = run("start.net --seed 2 --quiet --report --json");
  ASSERT_EQ(alone.status, 0) << alone.err;
  const nlohmann::json a = nlohmann::json::parse(alone.out);
  ASSERT_EQ(a["report"].size(), 2u);  // training and held-out
  const unsigned correct = a["report"][0]["correct"].get<unsigned>() + a["report"][1]["correct"].get<unsigned>();
  const unsigned argmax =
      a["report"][0]["argmax_correct"].get<unsigned>() + a["report"][1]["argmax_correct"].get<unsigned>();
  for (const char* set : {"flowers.csv", "flowers.trn", "sorted.csv"}) {
    const Result r = run("start.net --seed 2 --quiet --json --report-set " + std::string(set));
    ASSERT_EQ(r.status, 0) << set << ": " << r.err;
    const nlohmann::json b = nlohmann::json::parse(r.out);
    EXPECT_EQ(b["summary"], a["summary"]) << set;
    ASSERT_EQ(b["report"].size(), 3u) << set;
    const auto& report = b["report"][2];
    EXPECT_EQ(report["patterns"], 90u) << set;
    EXPECT_EQ(report["correct"].get<unsigned>(), correct) << set;
    EXPECT_EQ(report["argmax_correct"].get<unsigned>(), argmax) << set;
    EXPECT_EQ(report["confusion"][1][1].get<unsigned>() + report["confusion"][1][0].get<unsigned>() +
                  report["confusion"][1][2].get<unsigned>(),
              30u)
        << set << ": versicolor is the second class";
  }

  write("bird.csv", "sl,sw,pl,pw,species\n5,3,1.5,0.2,setosa\n5,3,1.5,0.2,bird\n");
  const Result bird = run("start.net --seed 2 --quiet --report-set bird.csv --save-weights w.wts");
  EXPECT_EQ(bird.status, 1);
  EXPECT_EQ(bird.out, "");  // no run
  EXPECT_NE(bird.err.find("Invalid CSV file " + full("bird.csv") +
                          "! Line 3, column 5: \"bird\" is not one of the network's classes"),
            std::string::npos)
      << bird.err;
  EXPECT_FALSE(fs::exists(path("w.wts")));
}

// A report set that cannot be read was found only after the whole run, and the message
// gave no reason: it is checked with the output targets, before the first epoch.
TEST_F(Cli, AReportSetThatCannotBeReadFailsBeforeTheRun) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  fs::create_directories(path("folder.trn"));
  const struct {
    std::string file;
    std::string named;
    const char* reason;
  } cases[] = {
      {"missing.trn", full("missing.trn"), "No such file or directory"},
      {"folder.trn", full("folder.trn"), "Is a directory"},
      {"/dev/zero", "/dev/zero", "not a regular file"},
  };
  for (const auto& c : cases) {
    const Result r = run("xor.net --seed 1 --quiet --report-set " + c.file);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;  // no run, no summary
    EXPECT_EQ(r.err, std::string(CORVALO_TRAIN_NAME) + ": error: --report-set " + c.named + " cannot be read (" +
                         c.reason + ")\n")
        << c.file;
  }
}

TEST_F(Cli, TrialsGiveTheSameTableWhateverRunsAtOnce) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const Result one = run("xor.net --trials 16 --seed 3 --jobs 1");
  const Result eight = run("xor.net --trials 16 --seed 3 --jobs 8");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(eight.status, 0) << eight.err;
  EXPECT_EQ(one.out, eight.out);
  EXPECT_EQ(lines(one.out), 1u + 16u + 1u + 2u);  // header, trials, gap, table

  // Each trial is the run its seed gives alone.
  const Result alone = run("xor.net --seed 10 --quiet");
  const auto kv = summary(alone.out);
  std::istringstream in(one.out);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string seed, epochs, stop, rms;
    fields >> seed >> epochs >> stop >> rms;
    if (seed != "10") continue;
    found = true;
    EXPECT_EQ(epochs, kv.at("epochs"));
    EXPECT_EQ(stop, kv.at("stop"));
    EXPECT_EQ(rms, kv.at("rms"));
  }
  EXPECT_TRUE(found) << one.out;

  // Two halves run apart and merged give the table of the whole.
  ASSERT_EQ(run("xor.net --trials 9 --seed 3 --json").status, 0);
  std::rename(path("stdout.txt").c_str(), path("a.json").c_str());
  ASSERT_EQ(run("xor.net --trials 7 --seed 12 --json").status, 0);
  std::rename(path("stdout.txt").c_str(), path("b.json").c_str());
  const Result merged = run("--merge-trials a.json b.json");
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, one.out.substr(one.out.rfind("  trials")));
  const nlohmann::json a = nlohmann::json::parse(slurp(path("a.json")));
  EXPECT_EQ(a["trials"].size(), 9u);
  EXPECT_EQ(a["trials"][0]["seed"], 3);

  write("bad.json", "{\"summary\": {}}");
  const Result bad = run("--merge-trials a.json bad.json");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.json holds no trials"), std::string::npos) << bad.err;
}

// /dev/zero filled the memory (gigabytes within seconds), a FIFO waited for a writer and
// a directory was said to hold no trials: each is refused at once with its reason.
// A file that is no JSON was said to hold no trials, as if it were written without --trials.
TEST_F(Cli, MergeTrialsSaysWhereAFileStopsBeingJson) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {R"({"trials": [{"seed": 1, "epochs": 5, "stop": "tolerance", "rms": NaN}]})",
       "is no valid JSON at line 1, column 66"},
      {"{\"trials\": [\n{\"seed\": 1,", "is no valid JSON at line 2, column 12"},
      {"", "is no valid JSON at line 1, column 1"},
      {R"({"trials": [{"seed": 1, "epochs": 5, "stop": "tolerance", "rms": 1e999}]})", "holds a number out of range"},
      {R"({"summary": {"epochs": 5}})", "holds no trials (write it with --trials N --json)"},
  };
  for (const auto& c : cases) {
    write("m.json", c.text);
    const Result r = run("--merge-trials m.json");
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.err, std::string(CORVALO_TRAIN_NAME) + ": error: m.json " + c.problem + "\n") << c.text;
  }
}

TEST_F(Cli, MergeTrialsTakesRegularFilesOnly) {
  ASSERT_EQ(mkfifo(path("pipe.json").c_str(), 0600), 0);
  fs::create_directories(path("folder.json"));
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {"/dev/zero", "not a regular file"},
      {"pipe.json", "not a regular file"},
      {"folder.json", "Is a directory"},
      {"missing.json", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const Result r = run("--merge-trials " + c.file);
    EXPECT_EQ(r.status, 1) << c.file << "\n" << r.err;
    EXPECT_EQ(r.err, std::string(CORVALO_TRAIN_NAME) + ": error: cannot read " + c.file + ": " + c.reason + "\n")
        << c.file;
  }
}

}  // namespace
}  // namespace corvalo::test
