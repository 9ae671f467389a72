// corvalo-train and corvalo-train16 on the same files: the 16-bit limits, and runs that
// differ exactly where Corvalo16's built-in method parameters differ from the settings.
#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"

namespace corvalo::test {
namespace {

// `count` patterns of `inputs` zeros and one target.
std::string patterns(int inputs, int count) {
  std::string text = "[INPUTS] " + std::to_string(inputs) + "\n[OUTPUTS] 1\n";
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < inputs; ++i) text += "0 ";
    text += std::to_string(p % 2) + "\n";
  }
  return text;
}

TEST_F(Cli, SixteenBitLimitsRefuseWhatCorvalo32Trains) {
  write("wide.trn", patterns(600, 2));
  write("many.trn", patterns(1, 10001));
  write("most.trn", patterns(1, 10000));
  network("wide.net", "[EPOCHS] 2\r\n[LAYERS] 3\r\n[LAYERDATA] 600 5 1\r\n[TRAININGFILE] wide.trn\r\n");
  network("many.net", "[EPOCHS] 2\r\n[TRAININGFILE] many.trn\r\n");
  network("most.net", "[EPOCHS] 2\r\n[TRAININGFILE] most.trn\r\n");
  const struct {
    const char* file;
    std::string message16;  // empty: Corvalo16 trains it too
  } cases[] = {
      {"wide.net", "corvalo-train16: error: Improper # of neurons in network file " + full("wide.net") +
                       " gives layer 0 600 neurons. The legal range is between 1 and 500\n"},
      {"many.net", "corvalo-train16: error: " + full("many.trn") +
                       " contains 10001 patterns. The legal range is between 1 and 10000\n"},
      {"most.net", ""},
  };
  for (const auto& c : cases) {
    const Result r32 = runProgram(CORVALO_TRAIN, std::string(c.file) + " --quiet");
    EXPECT_EQ(r32.status, 0) << c.file << "\n" << r32.err;
    EXPECT_EQ(summary(r32.out)["epochs"], "2") << c.file << "\n" << r32.out;

    const Result r16 = runProgram(CORVALO_TRAIN16, std::string(c.file) + " --quiet");
    if (c.message16.empty()) {
      EXPECT_EQ(r16.status, 0) << c.file << "\n" << r16.err;
      EXPECT_EQ(summary(r16.out)["epochs"], "2") << c.file << "\n" << r16.out;
      continue;
    }
    EXPECT_EQ(r16.status, 1) << c.file << "\n" << r16.err;
    EXPECT_NE(r16.err.find(c.message16), std::string::npos) << c.file << "\n" << r16.err;
    EXPECT_TRUE(r16.out.empty()) << c.file << "\n" << r16.out;
  }
}

// The same weights file, method and settings in both programs: identical runs when the
// settings hold Corvalo16's built-in values, different ones when they do not.
TEST_F(Cli, RunsDifferExactlyWhereTheBuiltInParametersDiffer) {
  for (const char* f : {"xor.trn"}) example(f);
  // Starting weights, and a network file that names them; no draws during the run.
  network("seed.net", "[TRAININGFILE] xor.trn\r\n[EPOCHS] 1\r\n");
  ASSERT_EQ(runProgram(CORVALO_TRAIN, "seed.net --quiet --seed 4 --save-weights start.wts").status, 0);
  const struct {
    const char* method;
    const char* setting;
    bool same;
  } cases[] = {
      {"DBD", "[DBDWTINC] 0.06", false},  // the default; Corvalo16 uses 0.065
      {"DBD", "[DBDWTINC] 0.065", true},
      {"DBD", "[DBDAVERAGE] 0.5\r\n[DBDWTINC] 0.065", false},
      {"RPROP", "", true},  // the defaults are the built-in values
      {"RPROP", "[RPROPWTINC] 1.5", false},
      {"RPROP", "[RPROPWTDEC] 0.3", false},
      // Every step starts at the initial step: the file's here, 0.001 in Corvalo16.
      {"RPROP", "[RPROPINIWT] 0.01", false},
      {"QUICKPROP", "[QUICKPROPMU] 1.75", true},
      {"QUICKPROP", "[QUICKPROPMU] 2.5", false},
      {"BATCH", "[DBDWTINC] 0.5\r\n[RPROPWTINC] 1.9\r\n[QUICKPROPMU] 9", true},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.method) + " " + c.setting;
    network("run.net", "[PREVSAT] 0\r\n[GAIN] 0.5\r\n[EPOCHS] 40\r\n[TOLERANCE] 0\r\n[ERRORMARGIN] 0\r\n" +
                           std::string(c.setting) + "\r\n[TRAININGFILE] xor.trn\r\n[WEIGHTSFILE] start.wts\r\n");
    const std::string args = "run.net --quiet --seed 4 --method " + std::string(c.method);
    const Result r32 = runProgram(CORVALO_TRAIN, args + " --save-weights end32.wts");
    const Result r16 = runProgram(CORVALO_TRAIN16, args + " --save-weights end16.wts");
    ASSERT_EQ(r32.status, 0) << label << "\n" << r32.err;
    ASSERT_EQ(r16.status, 0) << label << "\n" << r16.err;
    EXPECT_EQ(summary(r32.out)["epochs"], "40") << label << "\n" << r32.out;
    EXPECT_EQ(summary(r16.out)["epochs"], "40") << label << "\n" << r16.out;
    EXPECT_EQ(r32.out == r16.out, c.same) << label << "\n" << r32.out << r16.out;
    EXPECT_EQ(slurp(path("end32.wts")) == slurp(path("end16.wts")), c.same) << label;
  }
}

}  // namespace
}  // namespace corvalo::test
