// Training and testing data files through the headless panel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace corvalo::test {
namespace {

using Pattern = std::vector<float>;

// Each pattern of a set as one vector (inputs, then outputs).
std::vector<Pattern> patternsOf(const PatternSet& set, int32_t nIn, int32_t nOut) {
  // With nOut 0 the outputs are not looked at, which is how the testing sets are compared: their
  // output vectors are room for results and hold nothing from the file.
  std::vector<Pattern> out;
  for (uint32_t p = 0; p < set.count; ++p) {
    Pattern v(set.inputs[p], set.inputs[p] + nIn);
    if (nOut > 0) v.insert(v.end(), set.outputs[p], set.outputs[p] + nOut);
    out.push_back(v);
  }
  return out;
}

// A training load shuffles its patterns, so comparisons that are not about the order sort both
// sides first. Inputs and outputs are in one vector, so a pattern whose output came from another
// pattern still shows as a difference.
std::vector<Pattern> sorted(std::vector<Pattern> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class TrainingFile : public PanelTest {};

TEST_F(TrainingFile, LoadsXor) {
  markPanel();
  // markPanel has just enabled the buttons. Train is switched off again, in the panel and in the
  // toolbar, so that finding it enabled afterwards proves the load did it.
  panel->enable(Id::Train, false);
  panel->toolbarEnable(Id::Train, false);
  ASSERT_TRUE(readTrainingFile(session, dir.write("xor.trn", kXorTraining)));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(trainingSet.count, 4u);
  // The sort makes this independent of the seed; the shuffle's order has its own tests below.
  EXPECT_EQ(sorted(patternsOf(trainingSet, 2, 1)), sorted({{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}}));
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_EQ(text(Id::TrainingPatterns), "Patterns: 4");
  EXPECT_TRUE(enabled(Id::Train));
  EXPECT_TRUE(panel->toolbarIsEnabled(Id::Train));
  EXPECT_EQ(settings.layerCount, 3);
  EXPECT_EQ(settings.layerSizes[0], 2);
  EXPECT_EQ(settings.layerSizes[1], 5) << "hidden sizes are not touched";
  EXPECT_EQ(settings.layerSizes[2], 1);
  EXPECT_EQ(text(Id::Inputs), "2");
  EXPECT_EQ(text(Id::Outputs), "1");
  EXPECT_EQ(text(Id::TrainingFileDisplay), "mark") << "the panel shows the title";
  expectCursorRestored();
}

TEST_F(TrainingFile, ShufflesOnceWithTheProgramGenerator) {
  // 10 patterns numbered by their first input; the order after loading is the file order
  // with pattern k swapped with pattern r mod 10 for k = 0..9, r the next draws.
  std::string content = "[INPUTS] 1\n[OUTPUTS] 1\n";
  // The output is ten times the input, so a shuffle that moved inputs without their outputs would
  // show in the loop at the end.
  for (int p = 0; p < 10; ++p) content += std::to_string(p) + " " + std::to_string(p * 10) + "\n";
  // The generator is seeded twice with the same number: this time for the draws that work out the
  // expected order, and again before the load so that it meets the same draws. An additional draw
  // anywhere in the load before the shuffle would break the match.
  session.random.seed(77);
  std::array<int, 10> expected;
  for (int p = 0; p < 10; ++p) expected[p] = p;
  for (int k = 0; k < 10; ++k) std::swap(expected[k], expected[session.random.draw() % 10]);
  session.random.seed(77);
  ASSERT_TRUE(readTrainingFile(session, dir.write("ten.trn", content)));
  ASSERT_EQ(trainingSet.count, 10u);
  for (int p = 0; p < 10; ++p) {
    EXPECT_EQ(trainingSet.inputs[p][0], static_cast<float>(expected[p])) << p;
    EXPECT_EQ(trainingSet.outputs[p][0], trainingSet.inputs[p][0] * 10) << "vectors move together";
  }
  // If the seed happened to give back the file order, the checks above would also pass without a
  // shuffle; this rules that out.
  EXPECT_NE(expected, (std::array<int, 10>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Above 32768 patterns the shuffle after a load reaches every position: patterns from
// the end of the file reach the tail that cross-validation holds out. (With r mod count
// the last patterns of the file went below position 32768 and seldom came back.)
TEST_F(TrainingFile, TheShuffleOfALargeSetReachesEveryPosition) {
  // Positions 32768 to 39999 are 7232 places, and the file's last 1000 patterns are those with
  // inputs 39000 to 39999. The test counts how many of these patterns end up in those places; the
  // limit of 100 lies well between the two figures in the message, so it does not hang on one
  // seed.
  constexpr int kCount = 40000;
  std::string content = "[INPUTS] 1\n[OUTPUTS] 1\n";
  for (int p = 0; p < kCount; ++p) content += std::to_string(p) + " 0\n";
  ASSERT_TRUE(readTrainingFile(session, dir.write("large.trn", content)));
  ASSERT_EQ(trainingSet.count, static_cast<uint32_t>(kCount));
  int lateInHighPositions = 0;
  // The comparison adds 1 or 0. Whole numbers of this size are exact in a float, so the pattern
  // number survives the reading unchanged.
  for (int q = 32768; q < kCount; ++q) lateInHighPositions += trainingSet.inputs[q][0] >= 39000.0f;
  EXPECT_GT(lateInHighPositions, 100) << "of the file's last 1000; about 220 expected, 15 before";
}

// A set too large for the swaps of its pointer lists to stay in the cache is shuffled
// by pattern numbers: the same draws must give the same order as the swaps of the lists.
TEST_F(TrainingFile, ALargeSetIsShuffledInTheOrderOfTheDraws) {
  constexpr int kCount = 70001;
  std::string content = "[INPUTS] 1\n[OUTPUTS] 1\n";
  for (int p = 0; p < kCount; ++p) content += std::to_string(p) + " " + std::to_string(-p) + "\n";
  // A generator of its own replays the draws, so the session's needs seeding only once, just
  // before the load. Both must start from the same seed.
  Random draws;
  draws.seed(5);
  std::vector<int> expected(kCount);
  for (int p = 0; p < kCount; ++p) expected[p] = p;
  // This is the plain form of the shuffle: position k is swapped with a drawn position of the
  // whole range, for k from the first to the last. The loader may reach the order in another way,
  // but it has to use one wideDraw per position, in this sequence.
  for (int k = 0; k < kCount; ++k) std::swap(expected[k], expected[draws.wideDraw(kCount)]);
  session.random.seed(5);
  ASSERT_TRUE(readTrainingFile(session, dir.write("numbered.trn", content)));
  ASSERT_EQ(trainingSet.count, static_cast<uint32_t>(kCount));
  // Differences are counted and checked once, so a wrong order fails with one number and not with
  // up to 70001 messages. For pattern 0 the output 0 is compared with -0, which are equal as
  // floats.
  int misplaced = 0, apart = 0;
  for (int p = 0; p < kCount; ++p) {
    misplaced += trainingSet.inputs[p][0] != static_cast<float>(expected[p]);
    apart += trainingSet.outputs[p][0] != -trainingSet.inputs[p][0];
  }
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(apart, 0) << "vectors move together";
}

TEST_F(TrainingFile, LayerCountComesFromTheHiddenLayerField) {
  // The layer count is the field's number plus the input and output layers: 2 gives 4, with the
  // outputs at index 3. In the second half an empty field gives 2 layers, and the outputs move to
  // index 1.
  panel->setText(Id::HiddenLayers, "2");
  ASSERT_TRUE(readTrainingFile(session, dir.write("a.trn", "[INPUTS] 3\n[OUTPUTS] 2\n1 2 3 4 5")));
  EXPECT_EQ(settings.layerCount, 4);
  EXPECT_EQ(settings.layerSizes[0], 3);
  EXPECT_EQ(settings.layerSizes[3], 2);
  // A field without a number counts as 0 hidden layers.
  panel->setText(Id::HiddenLayers, "");
  ASSERT_TRUE(readTrainingFile(session, dir.write("b.trn", "[INPUTS] 3\n[OUTPUTS] 2\n1 2 3 4 5")));
  EXPECT_EQ(settings.layerCount, 2);
  EXPECT_EQ(settings.layerSizes[1], 2);
}

// What a successful load makes of unusual but valid files.
TEST_F(TrainingFile, AcceptedForms) {
  // An empty patterns list means that the values are not compared and the count must be 2; the
  // case with leading zeros uses this.
  struct Case {
    const char* name;
    std::string content;
    int32_t nIn, nOut;
    std::vector<Pattern> patterns;  // sorted
  };
  // Some cases sit on a limit. The long number is "-2.5" and 45 zeros, which is exactly the 49
  // characters allowed, and 1e999 is a well-formed number too big for a float, so it is taken as
  // infinity while the word inf is refused in the tests of malformed files. Blank lines and
  // punctuation only separate: "1,2,", a tab, 3 and "4;5%6" are two patterns of three values.
  const std::vector<Case> cases = {
      {"lower-case headers", "[inputs] 1\n[outputs] 1\n1 2\n", 1, 1, {{1, 2}}},
      {"word goes on after the bracket", "[INPUTS]xyz 1\n[OUTPUTS]abc\t1\n1 2", 1, 1, {{1, 2}}},
      // Sizes are decimal: 010 is ten (it was eight, read as octal).
      {"leading zeros",
       "[INPUTS] 010\n[OUTPUTS] 01\n" +
           [] {
             std::string v;
             // Ten inputs and one output make 11 values a pattern, so 22 ones are two patterns.
             for (int i = 0; i < 22; ++i) v += "1 ";
             return v;
           }(),
       10,
       1,
       {}},
      {"a sign, a separator", "[INPUTS] +2\n[OUTPUTS] 1%\n1 2 3", 2, 1, {{1, 2, 3}}},
      {"CR LF", "[INPUTS] 2\r\n[OUTPUTS] 1\r\n0 1 1\r\n1 1 0\r\n", 2, 1, {{0, 1, 1}, {1, 1, 0}}},
      {"CR only", "[INPUTS] 2\r[OUTPUTS] 1\r0 1 1\r1 1 0\r", 2, 1, {{0, 1, 1}, {1, 1, 0}}},
      {"commas, tabs, blank lines", "[INPUTS] 2\n[OUTPUTS] 1\n1,2,\t3\n\n\n4;5%6", 2, 1, {{1, 2, 3}, {4, 5, 6}}},
      {"punctuation separates", "[INPUTS] 2\n[OUTPUTS] 1\n(1) [2]/3", 2, 1, {{1, 2, 3}}},
      {"a number of 49 characters",
       "[INPUTS] 1\n[OUTPUTS] 1\n-2.5" + std::string(45, '0') + " 1e999",
       1,
       1,
       {{-2.5f, INFINITY}}},
      {"no line end at the end", "[INPUTS] 1\n[OUTPUTS] 1\n5 6", 1, 1, {{5, 6}}},
      {"a UTF-8 byte order mark",
       "\xEF\xBB\xBF[INPUTS] 2\r\n[OUTPUTS] 1\r\n0 1 1\r\n1 1 0\r\n",
       2,
       1,
       {{0, 1, 1}, {1, 1, 0}}},
      {"a header word longer than its buffer",
       "[INPUTS]" + std::string(300, 'x') + " 1\n[OUTPUTS] 1\n5 6",
       1,
       1,
       {{5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so messages of an earlier case would otherwise fail the later
    // ones too.
    hp.messages.clear();
    ASSERT_TRUE(readTrainingFile(session, dir.write("t.trn", c.content)));
    EXPECT_TRUE(hp.messages.empty());
    EXPECT_EQ(settings.inputCount(), c.nIn);
    EXPECT_EQ(settings.outputCount(), c.nOut);
    if (c.patterns.empty()) {
      EXPECT_EQ(trainingSet.count, 2u);
    } else {
      EXPECT_EQ(sorted(patternsOf(trainingSet, c.nIn, c.nOut)), sorted(c.patterns));
    }
  }
}

// The literal is split after \x7f because the E that follows is a hexadecimal digit and would be
// taken into the escape. It contains zero bytes, so the case below builds its string with an
// explicit length, less the terminator; from a plain pointer it would end at the first zero.
const char kGarbage[] =
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\xff\xfe\n\0[INPUTS] 2";

TEST_F(TrainingFile, MalformedFiles) {
  // The expected texts show the order of the checks: the [INPUTS] header and its size, then the
  // [OUTPUTS] header and its size, then the values. A file with faults in several places is
  // reported for the earliest stage, and one message is shown per load.
  const char* header1 = "Invalid Training data file t.trn!\nFile missing header '[INPUTS] size'";
  const char* header2 = "Invalid Training data file t.trn!\nFile missing header '[OUTPUTS] size'";
  const std::string data = "Invalid Training data file t.trn!\n";
  struct Case {
    const char* name;
    std::string content;
    std::string text;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {"empty file", "", header1, "Error"},
      {"comment before the header", "% xor\n[INPUTS] 2\n[OUTPUTS] 1\n0 0 0", header1, "Error"},
      {"size on the next line", "[INPUTS]\n2\n[OUTPUTS] 1\n0 0 0", header1, "Error"},
      {"size on the next line after CR", "[INPUTS]\r2\r[OUTPUTS] 1\r0 0 0", header1, "Error"},
      {"only a comment after the header", "[INPUTS] % two\n[OUTPUTS] 1\n0 0 0", header1, "Error"},
      {"not a pattern file", "[OUTPUTS] 1\n[INPUTS] 2\n", header1, "Error"},
      {"binary garbage", std::string(kGarbage, sizeof kGarbage - 1), header1, "Error"},
      {"inputs 0", "[INPUTS] 0\n[OUTPUTS] 1\n1 1", "t.trn contains 0 inputs.\nThe legal range is between 1 and 1000000",
       "Invalid # of inputs"},
      // A size that is no decimal whole number was read as 0, 8 (010) or 16 (0x10).
      {"inputs not a number", "[INPUTS] two\n[OUTPUTS] 1\n1 1",
       data + "Line 1: the value 'two' of [INPUTS] is not a whole number", "Error"},
      {"inputs in hexadecimal", "[INPUTS] 0x10\n[OUTPUTS] 1\n1 1",
       data + "Line 1: the value '0x10' of [INPUTS] is not a whole number", "Error"},
      {"outputs with a fraction", "\n[INPUTS] 2\r\n[OUTPUTS] 1.5\n1 1",
       data + "Line 3: the value '1.5' of [OUTPUTS] is not a whole number", "Error"},
      {"outputs glued to a word", "[INPUTS] 2\n[OUTPUTS] 1x 0 0 0",
       data + "Line 2: the value '1x' of [OUTPUTS] is not a whole number", "Error"},
      {"the size file ends", "[INPUTS] ", "t.trn contains 0 inputs.\nThe legal range is between 1 and 1000000",
       "Invalid # of inputs"},
      {"inputs negative", "[INPUTS] -3\n[OUTPUTS] 1\n1 1",
       "t.trn contains -3 inputs.\nThe legal range is between 1 and 1000000", "Invalid # of inputs"},
      {"inputs too many", "[INPUTS] 1000001\n[OUTPUTS] 1\n1 1",
       "t.trn contains 1000001 inputs.\nThe legal range is between 1 and 1000000", "Invalid # of inputs"},
      {"second header missing", "[INPUTS] 2\n0 0 0\n", header2, "Error"},
      {"second header misspelt", "[INPUTS] 2\n[OUTPUT] 1\n0 0 0\n", header2, "Error"},
      {"outputs size on the next line", "[INPUTS] 2\n[OUTPUTS]\n1\n0 0 0\n", header2, "Error"},
      {"truncated in the second header", "[INPUTS] 2\n[OUTP", header2, "Error"},
      {"truncated after the first header", "[INPUTS] 2\n", header2, "Error"},
      {"outputs 0", "[INPUTS] 2\n[OUTPUTS] 0\n1 1",
       "t.trn contains 0 outputs.\nThe legal range is between 1 and 1000000", "Invalid # of outputs"},
      {"outputs too many", "[INPUTS] 2\n[OUTPUTS] 2000000\n1 1",
       "t.trn contains 2000000 outputs.\nThe legal range is between 1 and 1000000", "Invalid # of outputs"},
      {"fewer values than one pattern", "[INPUTS] 2\n[OUTPUTS] 1\n0 1",
       "t.trn contains 0 patterns.\nThe legal range is between 1 and 2000000000", "Invalid # of patterns"},
      {"no values", "[INPUTS] 2\n[OUTPUTS] 1\n",
       "t.trn contains 0 patterns.\nThe legal range is between 1 and 2000000000", "Invalid # of patterns"},
      {"letters only", "[INPUTS] 1\n[OUTPUTS] 1\nabc",
       "t.trn contains 0 patterns.\nThe legal range is between 1 and 2000000000", "Invalid # of patterns"},
      // Values that shifted the patterns after them, or were cut, or dropped without a word.
      {"nan", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 nan 1\n1 0 1\n1 1 0\n", data + "Line 4: 'nan' is not a number",
       "Error"},
      {"inf", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 -inf\n1 1 0\n", data + "Line 5: '-inf' is not a number",
       "Error"},
      {"a word", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 x 1\n1 0 1\n1 1 0\n", data + "Line 4: 'x' is not a number",
       "Error"},
      {"a word with an e", "[INPUTS] 1\n[OUTPUTS] 1\n1 pattern 2 3\n", data + "Line 3: 'pattern' is not a number",
       "Error"},
      {"a malformed number", "[INPUTS] 1\n[OUTPUTS] 1\n1\n1.2.3\n", data + "Line 4: '1.2.3' is not a number", "Error"},
      {"a number longer than 49 characters", "[INPUTS] 1\n[OUTPUTS] 1\n1\r\n" + std::string(60, '1') + "\r\n",
       data + "Line 4: '" + std::string(49, '1') + "...' is longer than the 49 characters of a number", "Error"},
      {"a short row", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1\n1 0 1\n1 1 0\n",
       data + "Line 4 holds 2 values where a pattern has 3", "Error"},
      {"a long row", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1 1\n1 0 1\n",
       data + "Line 4 holds 4 values where a pattern has 3", "Error"},
      {"a partial last pattern", "[INPUTS] 2\n[OUTPUTS] 1\n1 2 3 4 5 6\n7 8 9 10",
       data + "Line 4: the last pattern has 1 of its 3 values", "Error"},
      {"a bad token after the last whole pattern", "[INPUTS] 2\n[OUTPUTS] 1\n1 2 3 4 5 6\n7 x",
       data + "Line 4: 'x' is not a number", "Error"},
      // After a byte order mark the lines are still counted from the file's start.
      {"a mark, then a word", "\xEF\xBB\xBF[INPUTS] 1\n[OUTPUTS] 1\nx\n\n\n1\n", data + "Line 3: 'x' is not a number",
       "Error"},
      {"a mark, then a short row", "\xEF\xBB\xBF[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1\n1 0 1\n",
       data + "Line 4 holds 2 values where a pattern has 3", "Error"},
      {"a mark, then a partial last pattern", "\xEF\xBB\xBF[INPUTS] 1\n[OUTPUTS] 1\n1 2 3\n\n\n",
       data + "Line 3: the last pattern has 1 of its 2 values", "Error"},
      {"a mark inside the file",
       "[INPUTS] 1\n[OUTPUTS] 1\n1 \xEF\xBB\xBF"
       "2\n",
       data + "Line 3: '\xEF\xBB\xBF"
              "2' is not a number",
       "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A loaded set before, to see that a failed load leaves it empty.
    ASSERT_TRUE(readTrainingFile(session, dir.write("good.trn", kXorTraining)));
    markPanel();
    // The good load also moved the cursor, so both histories are emptied here and the checks below
    // judge the failing load alone.
    hp.messages.clear();
    hp.cursorHistory.clear();
    EXPECT_FALSE(readTrainingFile(session, dir.write("t.trn", c.content)));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.owner, owner);
    EXPECT_EQ(m.buttons, MessageButtons::Ok);
    EXPECT_EQ(trainingSet.count, 0u);
    // The vectors must be gone too: a count of 0 over an old pointer would leave a set that looks
    // loaded to code testing the pointer.
    EXPECT_EQ(trainingSet.inputs, nullptr);
    EXPECT_FALSE(flags.trainingLoaded);
    EXPECT_EQ(text(Id::TrainingPatterns), "");
    EXPECT_EQ(text(Id::TrainingFileDisplay), "");
    EXPECT_FALSE(enabled(Id::Train));
    EXPECT_FALSE(enabled(Id::Stop));
    // The toolbar's buttons follow the panel's (they stayed enabled after a size out of
    // range, with nothing to train).
    EXPECT_FALSE(panel->toolbarIsEnabled(Id::Train));
    EXPECT_FALSE(panel->toolbarIsEnabled(Id::Stop));
    EXPECT_EQ(text(Id::WeightsFileDisplay), "mark") << "same sizes: weights untouched";
    expectCursorRestored();
  }
}

// A file that cannot be opened leaves no training data, as a refused one, but without a
// message of its own: the caller tells "Could not read file". (The flag used to stay set
// over the released set: the panel showed the old count and a Train button with nothing
// to train.)
TEST_F(TrainingFile, UnopenableFileLeavesNoTrainingDataAndNoMessage) {
  ASSERT_TRUE(readTrainingFile(session, dir.write("good.trn", kXorTraining)));
  markPanel();
  hp.cursorHistory.clear();
  // With one hidden layer in the field there are three layers, so indexes 0 and 2 are the inputs
  // and outputs. No header was read from the missing file, so both must come out unchanged.
  const int32_t sizes[] = {settings.layerSizes[0], settings.layerSizes[2]};
  EXPECT_FALSE(readTrainingFile(session, dir.path("missing.trn")));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(trainingSet.count, 0u);
  EXPECT_FALSE(flags.trainingLoaded);
  for (int id : {Id::TrainingFileDisplay, Id::TrainingPatterns}) EXPECT_EQ(text(id), "");
  EXPECT_FALSE(enabled(Id::Train));
  EXPECT_EQ(text(Id::WeightsFileDisplay), "mark");
  EXPECT_EQ(settings.layerSizes[0], sizes[0]);
  EXPECT_EQ(settings.layerSizes[2], sizes[1]);
  expectCursorRestored();
}

// Loaded weights and testing data for a 2-?-1 topology, with a network.
class Reconcile : public PanelTest {
 protected:
  // The base SetUp comes first because it makes the window and the platform that the loads use.
  // The sizes have to be stored before the network is built and the testing file is checked
  // against them. No weights file is read, so its flag and both names are set by hand, and before
  // markPanel, which gives the name "mark" only to files that have none.
  void SetUp() override {
    PanelTest::SetUp();
    setTopology({2, 3, 1});
    buildNetwork();
    ASSERT_TRUE(readTestingFile(session, dir.write("x.tst", kXorTesting)));
    flags.weightsReady = true;
    settings.weightsFile = "/some/x.wts";
    settings.testFile = "/some/x.tst";
    markPanel();
  }
  // The displays held "mark" before the load, so finding the file names in them shows that the
  // panel was drawn again from the session, with the directory left off.
  void expectKept() {
    EXPECT_NE(network, nullptr);
    EXPECT_TRUE(flags.weightsReady);
    EXPECT_TRUE(flags.testingLoaded);
    EXPECT_EQ(settings.weightsFile, "/some/x.wts");
    EXPECT_EQ(settings.testFile, "/some/x.tst");
    EXPECT_EQ(text(Id::WeightsFileDisplay), "x.wts");
    EXPECT_EQ(text(Id::TestingFileDisplay), "x.tst");
    EXPECT_TRUE(enabled(Id::SaveWeights));
    EXPECT_TRUE(enabled(Id::Test));
  }
  // Network, weights and testing data go together, since each of them depends on the layer sizes.
  // Names, displays and buttons are checked as well, so nothing on the panel still offers data
  // that was released.
  void expectCleared() {
    EXPECT_EQ(network, nullptr);
    EXPECT_FALSE(flags.weightsReady);
    EXPECT_FALSE(flags.testingLoaded);
    EXPECT_EQ(settings.weightsFile, "");
    EXPECT_EQ(settings.testFile, "");
    EXPECT_EQ(text(Id::WeightsFileDisplay), "");
    EXPECT_EQ(text(Id::TestingFileDisplay), "");
    EXPECT_EQ(text(Id::TestingPatterns), "");
    EXPECT_FALSE(enabled(Id::SaveWeights));
    EXPECT_FALSE(enabled(Id::Test));
  }
};

TEST_F(Reconcile, SameSizesKeepNetworkWeightsAndTesting) {
  // The address is compared, since a network built anew with the same sizes would have lost its
  // weights and still pass expectKept.
  NeuralNet* before = network.get();
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  expectKept();
  EXPECT_EQ(network.get(), before);
  EXPECT_EQ(settings.layerSizes[1], 3);
}

TEST_F(Reconcile, OtherInputCountClearsEvenWhenTheLoadFails) {
  // A pattern here needs 3 + 1 = 4 values and the file has 2, so the load fails for having 0
  // patterns. By then the sizes have been accepted and the data of the old sizes dropped.
  EXPECT_FALSE(readTrainingFile(session, dir.write("y.trn", "[INPUTS] 3\n[OUTPUTS] 1\n1 2")));
  expectCleared();
  EXPECT_EQ(settings.layerSizes[0], 3) << "the new sizes stay in effect";
}

TEST_F(Reconcile, OtherOutputCountClears) {
  // Four values at 2 + 2 a pattern are one whole pattern, so this load succeeds and differs from
  // the fixture in the output count alone.
  ASSERT_TRUE(readTrainingFile(session, dir.write("y.trn", "[INPUTS] 2\n[OUTPUTS] 2\n1 2 3 4")));
  expectCleared();
  EXPECT_EQ(settings.outputCount(), 2);
}

TEST_F(Reconcile, WithoutNetworkTheFlagsDecide) {
  // The weights and testing flags stay set without a network, so the change from 2 inputs to 1
  // must still clear what they stand for.
  network.reset();
  ASSERT_TRUE(readTrainingFile(session, dir.write("y.trn", "[INPUTS] 1\n[OUTPUTS] 1\n1 2")));
  expectCleared();
}

TEST_F(Reconcile, ANetworkOfOtherSizesThanTheSettingsGoes) {
  // The settings say 2-3-1 but the network was built for 4-3-1.
  settings.layerSizes[0] = 4;
  // The network is built while the settings say 4, then the settings go back to 2. File and
  // settings now agree, so a check of the settings alone would keep a network that reads four
  // inputs from vectors of two.
  buildNetwork();
  settings.layerSizes[0] = 2;
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  EXPECT_EQ(network, nullptr);
}

TEST_F(Reconcile, HeaderFailuresComeBeforeAnyChange) {
  // The [OUTPUTS] size is missing from its line, so the load stops before the 3 inputs already
  // read from the first header take effect.
  EXPECT_FALSE(readTrainingFile(session, dir.write("y.trn", "[INPUTS] 3\n[OUTPUTS]\n1")));
  expectKept();
  EXPECT_EQ(settings.layerSizes[0], 2);
}

// A file refused for its values is refused as a whole: the network, the weights and the
// testing set of other sizes stay.
TEST_F(Reconcile, ValuesThatAreRefusedChangeNothingButTheSet) {
  // Both lists begin with what the sizes ask for: the first has a bad token as fourth value, the
  // second a whole pattern of 4 and one value left over. Unlike the file with too few values for
  // one pattern above, these must leave the old sizes in place.
  for (const char* values : {"1 2 3 nan", "1 2 3 4 5"}) {
    SCOPED_TRACE(values);
    EXPECT_FALSE(readTrainingFile(session, dir.write("y.trn", std::string("[INPUTS] 3\n[OUTPUTS] 1\n") + values)));
    expectKept();
    EXPECT_EQ(settings.layerSizes[0], 2);
    EXPECT_EQ(text(Id::Inputs), "2") << "the panel too";
  }
}

// About 7 MB of patterns of 3 inputs and 2 outputs: several progress reports per pass.
std::string bigTrainingFile() {
  std::string text = "[INPUTS] 3\n[OUTPUTS] 2\n";
  for (int p = 0; p < 300000; ++p) text += "0.25 " + std::to_string(p % 17) + " -1.5 0 1\n";
  return text;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

TEST_F(Reconcile, CancelInEitherPassLeavesEverythingAsItWas) {
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  markPanel();
  // The copy serves to compare the pointer and the count. The values are taken out separately,
  // because a cancelled load that wrote into the same vectors would keep the pointer and pass that
  // check.
  const PatternSet before = trainingSet;
  const std::vector<Pattern> values = patternsOf(trainingSet, 2, 1);
  const NeuralNet* net = network.get();
  const std::string big = dir.write("big.trn", bigTrainingFile());
  // Update 1 comes from the counting pass, update 7 from the reading pass.
  for (size_t cancelAt : {1u, 7u}) {
    SCOPED_TRACE(cancelAt);
    hp.progressUpdates.clear();
    hp.cursorHistory.clear();
    hp.cancelProgressAt = cancelAt;
    EXPECT_FALSE(readTrainingFile(session, big));
    // A cancelled load returns false and shows no message, just as a file that cannot be opened;
    // loadCancelled is what tells the two apart.
    EXPECT_TRUE(loadCancelled(session));
    // Updates are numbered from 0, so a cancel at update 1 leaves 2 in the list and one at update
    // 7 leaves 8. A longer list would mean that the load went on after Cancel.
    ASSERT_EQ(hp.progressUpdates.size(), cancelAt + 1) << "the load ends at Cancel";
    EXPECT_TRUE(startsWith(hp.progressUpdates.back().text, cancelAt == 1 ? "Counting" : "Reading"));
    EXPECT_TRUE(hp.messages.empty());
    EXPECT_EQ(trainingSet.inputs, before.inputs);
    EXPECT_EQ(trainingSet.count, before.count);
    EXPECT_EQ(patternsOf(trainingSet, 2, 1), values);
    EXPECT_EQ(text(Id::TrainingPatterns), "Patterns: 4");
    EXPECT_EQ(text(Id::Inputs), "2");
    EXPECT_EQ(network.get(), net);
    EXPECT_EQ(settings.layerSizes[0], 2);
    EXPECT_EQ(settings.layerSizes[2], 1);
    expectKept();
    expectCursorRestored();
  }
  // The next load is not taken for cancelled.
  hp.cancelProgressAt.reset();
  // The same file now runs to its end. Its 3 inputs and 2 outputs differ from the 2 and 1 in
  // effect, so what the cancelled loads kept is cleared this time.
  EXPECT_TRUE(loadFile(session, FileKind::TrainingData, big));
  EXPECT_FALSE(loadCancelled(session));
  EXPECT_EQ(trainingSet.count, 300000u);
  expectCleared();
}

// Each pass has its own percentage, of what its line counts: the file's bytes while
// counting, the patterns while reading ("N of M" is at N / M).
TEST_F(TrainingFile, ProgressIsReportedInOrder) {
  // Each update is recognised by its text: one that gives both numbers of the reading line belongs
  // to the second pass, and anything else must be a counting line. Once reading has begun, a
  // counting line is an error.
  const std::string big = dir.write("big.trn", bigTrainingFile());
  ASSERT_TRUE(readTrainingFile(session, big));
  const std::vector<ProgressUpdate>& updates = hp.progressUpdates;
  ASSERT_GE(updates.size(), 8u);
  int lastPercent = 0;
  unsigned long long lastPatterns = 0;
  bool reading = false;
  size_t counting = 0;
  for (const ProgressUpdate& u : updates) {
    SCOPED_TRACE(u.text);
    EXPECT_EQ(u.caption, "Loading big.trn");
    EXPECT_LE(u.percent, 100);
    unsigned long long patterns = 0, total = 0;
    if (std::sscanf(u.text.c_str(), "Reading patterns: %llu of %llu", &patterns, &total) == 2) {
      // The first reading update starts from zero again in both figures; compared with the end of
      // the counting pass it would seem to go backwards.
      if (!reading) lastPatterns = lastPercent = 0;  // the second pass counts again
      reading = true;
      EXPECT_EQ(total, 300000u);
      EXPECT_GT(patterns, lastPatterns);
      // Whole-number division cuts the fraction off: 100000 of 300000 patterns is 33 percent.
      EXPECT_EQ(u.percent, static_cast<int>(patterns * 100 / total));
    } else {
      ASSERT_EQ(std::sscanf(u.text.c_str(), "Counting patterns: %llu", &patterns), 1);
      EXPECT_FALSE(reading) << "the counting pass comes first";
      EXPECT_GT(patterns, lastPatterns);
      ++counting;
    }
    // The pattern number must rise with each update, but the percentage may repeat, since two
    // updates can fall within the same whole percent.
    EXPECT_GE(u.percent, lastPercent);
    lastPercent = u.percent;
    lastPatterns = patterns;
  }
  EXPECT_GE(counting, 3u);
  EXPECT_TRUE(reading);
  // The counting updates come first in the list, so the one at counting - 1 is the last of that
  // pass.
  EXPECT_GT(updates[counting - 1].percent, 80) << "counting ends near the file's end";
  EXPECT_GT(updates.back().percent, 80);
}

class TestingFile : public PanelTest {};

TEST_F(TestingFile, LoadsInFileOrder) {
  // No training file is loaded here, so the sizes come from this call: the 2 must match the file's
  // [INPUTS], and the 3 becomes the length of each output vector.
  setTopology({2, 2, 3});
  markPanel();
  panel->enable(Id::Test, false);
  ASSERT_TRUE(readTestingFile(session, dir.write("x.tst", kXorTesting)));
  EXPECT_TRUE(hp.messages.empty());
  ASSERT_EQ(testingSet.count, 4u);
  // This comparison is not sorted, because a testing set is not shuffled: the output file has a
  // line per pattern, and its lines must follow those of the testing file.
  EXPECT_EQ(patternsOf(testingSet, 2, 0), (std::vector<Pattern>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(testingSet.outputLength, 3) << "room for the network's outputs";
  EXPECT_TRUE(flags.testingLoaded);
  EXPECT_TRUE(enabled(Id::Test));
  EXPECT_EQ(text(Id::TestingPatterns), "Patterns: 4");
  expectCursorRestored();
}

TEST_F(TestingFile, MalformedFiles) {
  const char* header = "Invalid Testing data file t.tst!\nFile missing header '[INPUTS] size'";
  const char* differs = "Invalid Testing data file t.tst!\nNumber of inputs differs from loaded network";
  const char* none = "t.tst contains 0 patterns.\nThe legal range is between 0 and 2000000000";
  const std::string data = "Invalid Testing data file t.tst!\n";
  struct Case {
    const char* name;
    std::string content;
    std::string text;
    std::string caption;
  };
  // Without [OUTPUTS] a pattern is its inputs alone, so 0 0 0 1 1 is two patterns and 1 value of a
  // third. With [OUTPUTS] 1 the targets belong to the row, so "0 1" is short by one of 3 values
  // although it would do for the 2 inputs. A bad target header refuses the file even though its
  // targets are not kept.
  const std::vector<Case> cases = {
      {"empty", "", header, "Error"},
      {"size on the next line", "[INPUTS]\n2\n0 0", header, "Error"},
      {"training header", "[OUTPUTS] 2\n0 0", header, "Error"},
      {"garbage", "\x01\x02\x03\xff", header, "Error"},
      {"other input count", "[INPUTS] 3\n0 0 0", differs, "Error"},
      {"input count no number", "[INPUTS] x\n0 0 0", data + "Line 1: the value 'x' of [INPUTS] is not a whole number",
       "Error"},
      {"input count in octal", "[INPUTS] 02.\n0 0 0",
       data + "Line 1: the value '02.' of [INPUTS] is not a whole number", "Error"},
      {"target count no number", "[INPUTS] 2\n[OUTPUTS] one\n0 0 0\n",
       data + "Line 2: the value 'one' of [OUTPUTS] is not a whole number", "Error"},
      {"no values", "[INPUTS] 2\n", none, "Illegal # of patterns"},
      {"less than a pattern", "[INPUTS] 2\n7", none, "Illegal # of patterns"},
      {"nan", "[INPUTS] 2\n0 0\nnan 1\n1 0\n", data + "Line 3: 'nan' is not a number", "Error"},
      {"a short row", "[INPUTS] 2\n0 0\n0\n1 0\n", data + "Line 3 holds 1 value where a pattern has 2", "Error"},
      {"a partial last pattern", "[INPUTS] 2\n0 0 0 1 1", data + "Line 2: the last pattern has 1 of its 2 values",
       "Error"},
      {"targets without a size", "[INPUTS] 2\n[OUTPUTS]\n0 0 0\n", data + "File missing header '[OUTPUTS] size'",
       "Error"},
      {"no targets", "[INPUTS] 2\n[OUTPUTS] 0\n0 0\n",
       "t.tst contains 0 outputs.\nThe legal range is between 1 and 1000000", "Invalid # of outputs"},
      {"a short row of a training file", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1\n1 0 1\n",
       data + "Line 4 holds 2 values where a pattern has 3", "Error"},
  };
  setTopology({2, 2, 1});
  // The training set is loaded once for the whole loop. It gives the later checks something to
  // lose: Train has to stay enabled and the input size 2 while the testing file is refused.
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(readTestingFile(session, dir.write("good.tst", kXorTesting)));
    markPanel();
    hp.messages.clear();
    hp.cursorHistory.clear();
    EXPECT_FALSE(readTestingFile(session, dir.write("t.tst", c.content)));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(testingSet.count, 0u);
    EXPECT_FALSE(flags.testingLoaded);
    EXPECT_EQ(text(Id::TestingFileDisplay), "");
    EXPECT_EQ(text(Id::TestingPatterns), "");
    EXPECT_FALSE(enabled(Id::Test));
    EXPECT_TRUE(enabled(Id::Train)) << "only the testing controls change";
    EXPECT_EQ(settings.layerSizes[0], 2);
    expectCursorRestored();
  }
}

// A training file chosen as testing data gives its inputs; its targets are skipped,
// whatever their number (once they were read as inputs: 6 patterns of XOR instead of 4).
TEST_F(TestingFile, ATrainingFileGivesItsInputs) {
  setTopology({2, 2, 1});
  // The second round has 3 targets against the network's one output: the count in the file says
  // how many values to skip and need not match the network.
  for (const char* outputs : {"1", "3"}) {
    SCOPED_TRACE(outputs);
    std::string content = std::string("[INPUTS] 2\n[outputs] ") + outputs + "\n";
    for (int p = 0; p < 4; ++p) {
      content += std::to_string(p) + " " + std::to_string(p * 10);
      // The targets are 0.5, a value that no input has, so a target taken for an input shows up in
      // the comparison. With three of them the second line is "1 10 0.5 0.5 0.5" and must give 1
      // and 10.
      for (int t = 0; t < std::stoi(outputs); ++t) content += " 0.5";
      content += "\n";
    }
    hp.messages.clear();
    ASSERT_TRUE(readTestingFile(session, dir.write("x.trn", content)));
    EXPECT_TRUE(hp.messages.empty());
    EXPECT_EQ(patternsOf(testingSet, 2, 0), (std::vector<Pattern>{{0, 0}, {1, 10}, {2, 20}, {3, 30}}));
    EXPECT_EQ(testingSet.outputLength, 1) << "room for the network's outputs";
    EXPECT_EQ(text(Id::TestingPatterns), "Patterns: 4");
  }
  // A bracket that is no [OUTPUTS] is no number either.
  EXPECT_FALSE(readTestingFile(session, dir.write("y.tst", "[INPUTS] 2\n[TARGETS] 1\n0 0\n")));
  EXPECT_EQ(hp.messages.back().text, "Invalid Testing data file y.tst!\nLine 2: 'TARGETS' is not a number");
}

// As Notepad or Excel save them, with a byte order mark: with and without targets.
TEST_F(TestingFile, AByteOrderMarkIsSkipped) {
  setTopology({2, 2, 1});
  // The second text has a target of 5 in each row. Both must give the same two patterns, so the
  // mark hides neither the first header nor the one for the targets.
  for (const char* content :
       {"\xEF\xBB\xBF[INPUTS] 2\r\n0 0\r\n1 10\r\n", "\xEF\xBB\xBF[INPUTS] 2\r\n[OUTPUTS] 1\r\n0 0 5\r\n1 10 5\r\n"}) {
    SCOPED_TRACE(content);
    hp.messages.clear();
    ASSERT_TRUE(readTestingFile(session, dir.write("m.tst", content)));
    EXPECT_TRUE(hp.messages.empty());
    EXPECT_EQ(patternsOf(testingSet, 2, 0), (std::vector<Pattern>{{0, 0}, {1, 10}}));
  }
}

// As for a training file: no testing data stay, and the caller tells why.
TEST_F(TestingFile, UnopenableFileLeavesNoTestingDataAndNoMessage) {
  setTopology({2, 2, 1});
  ASSERT_TRUE(readTestingFile(session, dir.write("good.tst", kXorTesting)));
  markPanel();
  // The path is in the test's directory but was never written, so opening fails while a good set
  // is loaded, which must not survive as if it came from the new file.
  EXPECT_FALSE(readTestingFile(session, dir.path("missing.tst")));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(testingSet.count, 0u);
  EXPECT_FALSE(flags.testingLoaded);
  EXPECT_EQ(text(Id::TestingPatterns), "");
  EXPECT_FALSE(enabled(Id::Test));
}

TEST_F(TestingFile, CancelKeepsThePreviousSet) {
  setTopology({3, 2, 1});
  ASSERT_TRUE(readTestingFile(session, dir.write("small.tst", "[INPUTS] 3\n1 2 3\n")));
  markPanel();
  // The old pointer is kept to show that the set itself stays in place and is not released and
  // read again.
  float* const* inputs = testingSet.inputs;
  std::string big = "[INPUTS] 3\n";
  // The rows have the 3 inputs that the settings ask for, so Cancel is the one thing that stops
  // this load. Their number makes the load long enough to reach the update at which it is
  // cancelled.
  for (int p = 0; p < 400000; ++p) big += "0.5 7 -2\n";
  hp.cancelProgressAt = 4;
  EXPECT_FALSE(readTestingFile(session, dir.write("big.tst", big)));
  EXPECT_TRUE(loadCancelled(session));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(testingSet.inputs, inputs);
  ASSERT_EQ(testingSet.count, 1u);
  EXPECT_EQ(patternsOf(testingSet, 3, 0), (std::vector<Pattern>{{1, 2, 3}}));
  EXPECT_TRUE(flags.testingLoaded);
  EXPECT_EQ(text(Id::TestingPatterns), "Patterns: 1");
}

TEST_F(TestingFile, SizesBelowOneInTheSettingsLoadNothing) {
  // A network file can leave 0 inputs in the settings.
  setTopology({0, 2, 1});
  EXPECT_FALSE(readTestingFile(session, dir.write("t.tst", "[INPUTS] 0\n1 2 3")));
  EXPECT_EQ(onlyMessage().caption, "Illegal # of patterns");
}

TEST_F(TrainingFile, DispatchByKind) {
  const std::string trn = dir.write("x.trn", kXorTraining);
  EXPECT_TRUE(loadFile(session, FileKind::TrainingData, trn));
  setTopology({2, 2, 1});
  EXPECT_TRUE(loadFile(session, FileKind::TestingData, dir.write("x.tst", kXorTesting)));
  EXPECT_EQ(testingSet.count, 4u);
  // Kinds without a reader or writer touch no file.
  const std::string out = dir.path("x.out");
  EXPECT_FALSE(loadFile(session, FileKind::Output, out));
  EXPECT_FALSE(saveFile(session, FileKind::TrainingData, out));
  EXPECT_FALSE(saveFile(session, FileKind::TestingData, out));
  // The same kind is tried on a file that exists, which must keep its content: opening it for
  // writing would already have emptied it. These refusals give false and show no message.
  EXPECT_FALSE(saveFile(session, FileKind::TrainingData, trn));
  EXPECT_EQ(readAll(trn), kXorTraining);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(hp.messages.empty());
}

}  // namespace
}  // namespace corvalo::test
