// corvalo-train end to end: the real binary on the example files and on broken ones.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The status stays -1 unless the command exited by itself, so it cannot be mistaken for an exit
// code.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that does not exist reads as an empty string, without an error. The Ctrl-C test relies on
// this while it waits for output; comparisons of two files need a separate check that they are not
// empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes one shell word of a text: inside single quotes only the quote itself is special, so it's
// becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test its own folder, named after the process id and the test, so that test processes
// running side by side do not share files. SetUp clears what an earlier process with the same id
// may have left, and TearDown removes the folder even after a failed assertion.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvalo_cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs corvalo-train from inside the temporary folder.
  Result run(const std::string& args) {
    // The arguments are put in unquoted, so the shell splits them and a test must quote whatever
    // needs it. Each run overwrites stdout.txt and stderr.txt, which is why their contents are
    // copied into the Result.
    const std::string cmd = "cd " + quote(dir_.string()) + " && " + quote(CORVALO_TRAIN) + " " +
                            args + " >stdout.txt 2>stderr.txt";
    Result r;
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code; WEXITSTATUS has a meaning only where
    // WIFEXITED holds.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir_ / "stdout.txt");
    r.err = slurp(dir_ / "stderr.txt");
    return r;
  }
  fs::path path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Copies an example file into the temporary folder.
  void example(const std::string& name) {
    // copy_file throws if the target is already there, so a test can copy an example only once
    // under its name.
    fs::copy_file(fs::path(CORVALO_EXAMPLES_DIR) / name, dir_ / name);
  }
  // A network file naming the given data files, with the settings the examples use.
  void network(const std::string& name, const std::string& lines) {
    // The caller's lines come last, so a test can give a key again: the history test follows the
    // 0.4 margin here with [ERRORMARGIN] 0.
    write(name, "[TRAINING] RPROP\r\n[PLOTMEM] 0\r\n[ERRORMARGIN] 0.4\r\n" + lines);
  }

  fs::path dir_;
};

// The key=value pairs of the summary line.
std::map<std::string, std::string> summary(const std::string& out) {
  std::map<std::string, std::string> kv;
  std::istringstream in(out);
  std::string pair;
  while (in >> pair) {
    const auto eq = pair.find('=');
    // Splits at the first '=', so a value may hold more of them; words without one are skipped,
    // and a repeated key keeps its last value.
    if (eq != std::string::npos) kv[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return kv;
}

// Counts newlines, so a last line without one is not counted and a header line is.
size_t lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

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
  // A lower bound rather than an exact figure, though the seed is fixed: what matters is that the
  // network learns the digits.
  EXPECT_GE(std::stod(kv.at("percent")), 95.0) << r.out;
  EXPECT_EQ(lines(slurp(path("digits.out"))), 1797u);
  EXPECT_NE(r.err.find("epoch "), std::string::npos);  // the progress line
}

TEST_F(Cli, SaveHistoryWritesTheRecordedEntries) {
  example("xor.trn");
  // No margin and no tolerance: the run goes to its epoch limit.
  network("slow.net", "[ERRORMARGIN] 0\r\n[TOLERANCE] 0\r\n[LAYERS] 3\r\n[LAYERDATA] 2 3 1\r\n"
                      "[TRAININGFILE] xor.trn\r\n");
  // 300 epochs fill the history once: entries then stand for every fourth epoch.
  const Result r = run("slow.net --quiet --seed 3 --method BATCH --epochs 300 --save-history h.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(summary(r.out).at("epochs"), "300") << r.out;
  std::istringstream csv(slurp(path("h.csv")));
  std::string line;
  std::getline(csv, line);
  // getline removes only the newline; the \r left over shows that the file has CRLF line ends.
  EXPECT_EQ(line, "epoch,training_error\r");
  std::vector<long> epochs;
  while (std::getline(csv, line)) epochs.push_back(std::stol(line.substr(0, line.find(','))));
  // 62 entries kept by the compression at 250 (epochs 1, 5, ..., 245), then one every 4
  // epochs from the next multiple of 4: 253, 257, ..., 297.
  ASSERT_EQ(epochs.size(), 74u);
  // Entry i of the first 62 is epoch 1 + 4 * i, so entry 61 is 245. The next is 253, a step of 8,
  // and from there to 297 come 12 entries: 62 + 12 = 74.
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
    const Result r = run("xor.net --quiet --seed 9 --epochs 200 --save-weights " + s +
                         ".wts --output " + s + ".out --save-network " + s + ".net");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(slurp(path("a.wts")), slurp(path("b.wts")));
  EXPECT_EQ(slurp(path("a.out")), slurp(path("b.out")));
  // Two missing files would also compare equal above, since both read as empty.
  EXPECT_FALSE(slurp(path("a.wts")).empty());

  // A run that starts from a weights file needs no seed to repeat itself.
  for (const char* run_ : {"c", "d"}) {
    const std::string s = run_;
    // Starts from the a.net that the first loop saved, so the order of the loops matters. No
    // --seed is given, and c and d must still agree.
    const Result r = run("a.net --quiet --epochs 50 --output " + s + ".out --save-weights " + s +
                         ".wts");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(slurp(path("c.wts")), slurp(path("d.wts")));
  EXPECT_EQ(slurp(path("c.out")), slurp(path("d.out")));
  EXPECT_NE(slurp(path("c.wts")), slurp(path("a.wts")));  // it did train further
}

TEST_F(Cli, BadFilesGiveTheirMessageAndStatusOne) {
  // A valid data set beside the broken files, so that the bad test file and the bad weights file
  // are reached after training data that loads.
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
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"absent.net", "Could not read file absent.net!"},
      {"missing.net", "Cannot find file nothere.trn!"},
      {"noheader.net", "File missing header '[INPUTS] size'"},
      {"toomany.net", "contains 0 inputs."},
      {"badtest.net", "Number of inputs differs from loaded network"},
      {"shortweights.net", "Incompatible network topology"},
      {"missing.net --quiet", "Cannot find file nothere.trn!"},
  };
  // missing.net runs with and without --quiet: the option silences progress, not errors.
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  // A file that cannot be written.
  network("ok.net", "[TRAININGFILE] good.trn\r\n[EPOCHS] 3\r\n");
  const Result r = run("ok.net --quiet --save-weights no/such/dir/w.wts");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Could not write file w.wts!"), std::string::npos) << r.err;
  // The summary is still printed with status 1: the training itself finished, and only the saving
  // failed.
  EXPECT_NE(r.out.find("stop=epochs"), std::string::npos) << r.out;
}

TEST_F(Cli, CtrlCEndsTheRunAfterTheCurrentEpoch) {
  for (const char* f : {"digits.net", "digits.trn", "digits.tst"}) example(f);
  const std::string out = path("stdout.txt").string();
  const std::string err = path("stderr.txt").string();
  // run() would block until the program ends and gives no process id to signal, so this test
  // starts the program itself.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so it never returns into the test framework or runs the
    // parent's cleanup. Status 99 means the folder or the redirections failed, 98 that the program
    // could not be started.
    if (chdir(dir_.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(99);
    // execl keeps the process id, so the signal below reaches corvalo-train directly, with no
    // shell between. The epoch limit is far too high to be reached first.
    execl(CORVALO_TRAIN, CORVALO_TRAIN, "digits.net", "--epochs", "2000000000", "--save-weights",
          "stopped.wts", static_cast<char*>(nullptr));
    _exit(98);
  }
  // Interrupt once the progress line shows that epochs are running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The file may not exist yet, which reads as empty and keeps the loop waiting. At the deadline
  // the signal is sent anyway, so a program that shows no progress does not hold the test here.
  while (slurp(err).find("epoch ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(child, SIGINT);
  int raw = 0;
  ASSERT_EQ(waitpid(child, &raw, 0), child);
  // SIGINT's default action would end the process by signal and make this false; a normal exit
  // shows that the program handled it.
  ASSERT_TRUE(WIFEXITED(raw)) << "the process did not end normally";
  EXPECT_EQ(WEXITSTATUS(raw), 0) << slurp(err);
  const auto kv = summary(slurp(out));
  EXPECT_EQ(kv.at("stop"), "interrupted");
  EXPECT_GT(std::stoul(kv.at("epochs")), 0u);
  EXPECT_FALSE(slurp(path("stopped.wts")).empty()) << "the run ended normally and saved";
}

TEST_F(Cli, UsageErrorsGiveStatusTwoAndTheUsage) {
  // x.net does not exist, yet the status is 2 and not the 1 of an unreadable file: the options are
  // checked before the network is read.
  for (const char* args : {"", "--epochs", "x.net --method sgd", "x.net --bogus"}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("usage: corvalo-train NETWORK.net [options]"), std::string::npos) << args;
  }
  // Help that was asked for is no error: it goes to standard output with status 0.
  const Result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--save-weights FILE"), std::string::npos);
}

}  // namespace
