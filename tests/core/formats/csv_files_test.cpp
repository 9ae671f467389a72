// CSV files as the program loads them: what a load changes, what a refused file leaves,
// the scaling through testing, the output file and the scale file, and the digits data
// as CSV training to the same weights as its training file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/random.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/text_writer.h"
#include "core/session/csv_files.h"
#include "panel_fixture.h"

namespace corvalo::test {
namespace {

// The tests of this fixture call the loaders and writers on the session of the base fixture and
// then look at what is left in settings, flags, the pattern sets, currentScaling, and the recorded
// messages and panel texts.
class CsvFiles : public PanelTest {
 protected:
  void TearDown() override {
    // The scaling is dropped first because forgetScaling works on the session, which belongs to
    // the base fixture and must still be in place.
    forgetScaling(session);
    PanelTest::TearDown();
  }
};

// Checks the sizes a file implies: the two number columns become inputs, and the text column makes
// one output for each distinct label. The upper-case extension is still taken as CSV.
TEST_F(CsvFiles, ATrainingFileSetsTheSizesAndShowsItsPatterns) {
  // Puts known texts on the panel beforehand, so that a display the load updates can be told from
  // one it leaves alone.
  markPanel();
  const std::string path = dir.write("iris.CSV",
                                     "length,width,species\n5.1,3.5,setosa\n7.0,3.2,versicolor\n"
                                     "6.3,3.3,virginica\n4.9,3.0,setosa\n");
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, path));
  EXPECT_EQ(settings.inputCount(), 2);
  EXPECT_EQ(settings.outputCount(), 3);
  EXPECT_EQ(text(Id::Inputs), "2");
  EXPECT_EQ(text(Id::Outputs), "3");
  EXPECT_EQ(text(Id::TrainingPatterns), "Patterns: 4");
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_TRUE(enabled(Id::Train));
  ASSERT_TRUE(currentScaling);
  // setosa stands in rows 1 and 4 but is listed once, which is why four patterns give three
  // outputs.
  EXPECT_EQ(currentScaling->targets[0].labels, (std::vector<std::string>{"setosa", "versicolor", "virginica"}));
  expectCursorRestored();
}

TEST_F(CsvFiles, ARefusedFileChangesNothingThatIsLoaded) {
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("xor.trn", kXorTraining)));
  ASSERT_TRUE(loadFile(session, FileKind::TestingData, dir.write("xor.tst", kXorTesting)));
  buildNetwork();
  // Set by hand, since nothing is trained here; the check after the refused load needs a flag that
  // could be lost.
  flags.weightsReady = true;
  markPanel();
  // The addresses are kept as well as the counts: a set or network that was freed and built again
  // with equal sizes would pass a comparison of counts alone.
  const NeuralNet* before = network.get();
  float** inputs = trainingSet.inputs;

  // Another shape, and a fault on line 3: the sizes must not change either.
  ASSERT_FALSE(loadFile(session, FileKind::TrainingData, dir.write("bad.csv", "a,b,c,t\n1,2,3,4\n1,x,3,4\n")));
  EXPECT_EQ(onlyMessage().text, "Invalid CSV file bad.csv!\nLine 3, column 2: \"x\" is not a number");
  EXPECT_EQ(onlyMessage().caption, "Error");
  EXPECT_EQ(network.get(), before);
  EXPECT_EQ(trainingSet.inputs, inputs);
  EXPECT_EQ(trainingSet.count, 4u);
  // bad.csv would have given three inputs; 2 is still the XOR set's size.
  EXPECT_EQ(settings.inputCount(), 2);
  EXPECT_TRUE(flags.trainingLoaded && flags.testingLoaded && flags.weightsReady);
  EXPECT_EQ(text(Id::TrainingFileDisplay), "mark");
  for (int id : {Id::TrainingPatterns, Id::TestingPatterns}) EXPECT_EQ(text(id), "Patterns: 4");
  for (int id : {Id::Train, Id::Test, Id::SaveWeights}) EXPECT_TRUE(enabled(id));

  // The first refusal's message is removed so that onlyMessage can look at the second one alone.
  hp.messages.clear();
  ASSERT_FALSE(loadFile(session, FileKind::TestingData, dir.write("bad2.csv", "0,1\n0\n")));
  EXPECT_EQ(onlyMessage().text,
            "Invalid CSV file bad2.csv!\nLine 2, column 2: the row ends after 1 fields; "
            "the first row has 2");
  EXPECT_EQ(testingSet.count, 4u);
  EXPECT_TRUE(flags.testingLoaded);
}

// About 6 MB: a read in parts, a report after every megabyte.
std::string bigCsv() {
  // Semicolons separate the fields and the comma in 0,5 is a decimal comma. Read as a separator,
  // that comma would give the rows two fields under a header of one.
  std::string text = "a;b;r\n";
  for (int p = 0; p < 400000; ++p) text += std::to_string(p % 101) + ";0,5;" + std::to_string(p % 2) + "\n";
  return text;
}

TEST_F(CsvFiles, ALargeFileShowsItsProgressAndCanBeCancelled) {
  const std::string path = dir.write("big.csv", bigCsv());
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, path));
  const std::vector<ProgressUpdate>& updates = hp.progressUpdates;
  ASSERT_GE(updates.size(), 4u);
  // Starts below 0 so that a first report of 0 percent still counts as an increase. The pattern
  // count starts at 0 instead, so even the first report must name at least one pattern.
  int lastPercent = -1;
  unsigned long long lastPatterns = 0;
  for (const ProgressUpdate& u : updates) {
    SCOPED_TRACE(u.text);
    EXPECT_EQ(u.caption, "Loading big.csv");
    unsigned long long patterns = 0;
    // sscanf returns the number of conversions, so 1 means that the fixed wording matched up to
    // the number and the number was read.
    ASSERT_EQ(std::sscanf(u.text.c_str(), "Reading patterns: %llu", &patterns), 1);
    EXPECT_GT(patterns, lastPatterns);
    EXPECT_GT(u.percent, lastPercent);
    lastPatterns = patterns;
    lastPercent = u.percent;
  }
  // An upper bound only: the reports must not claim more rows than the file has, but the last one
  // need not name them all.
  EXPECT_LE(lastPatterns, 400000u);
  EXPECT_EQ(lastPercent, 100);

  // Cancel leaves the loaded set, its scaling and the panel.
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("small.csv", "x,t\n1,0\n3,1\n")));
  markPanel();
  hp.progressUpdates.clear();
  // Reports are numbered from 0, so 1 answers the second one with Cancel. That is why exactly two
  // updates are recorded below, and why the later value 0 stops the read at its first report.
  hp.cancelProgressAt = 1;
  EXPECT_FALSE(loadFile(session, FileKind::TrainingData, path));
  // A cancelled load and a refused one both return false; loadCancelled tells them apart, and a
  // cancelled one shows no message.
  EXPECT_TRUE(loadCancelled(session));
  EXPECT_EQ(hp.progressUpdates.size(), 2u) << "the read ends at Cancel";
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(trainingSet.count, 2u);
  EXPECT_EQ(settings.inputCount(), 1);
  EXPECT_EQ(text(Id::TrainingPatterns), "Patterns: 2");
  ASSERT_TRUE(currentScaling);
  // Two columns belong to small.csv; big.csv has three, so its scaling did not replace the loaded
  // one.
  EXPECT_EQ(currentScaling->columns, 2u);
  // The settings still hold the single input of small.csv. With two inputs and one output the
  // three columns of big.csv fit, which leaves Cancel as the reason for the false result.
  setTopology({2, 2, 1});
  hp.progressUpdates.clear();
  hp.cancelProgressAt = 0;
  EXPECT_FALSE(readCsvTestingFile(session, path));
  EXPECT_TRUE(loadCancelled(session)) << "testing data too";
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_FALSE(flags.testingLoaded);
  // Cleared rather than set to 0, because 0 would cancel at the first report.
  hp.cancelProgressAt.reset();
}

// Follows one scaling from the training file to the testing inputs and back out through the output
// file. x spans 10 to 30 and price 100 to 300, and q.csv brings only the input column, without
// targets.
TEST_F(CsvFiles, TestingDataIsScaledAndTheOutputFileGivesTargetsInTheirUnits) {
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("t.csv", "x,price\n10,100\n30,300\n20,250\n")));
  ASSERT_TRUE(loadFile(session, FileKind::TestingData, dir.write("q.csv", "x\n20\n40\n")));
  EXPECT_EQ(text(Id::TestingPatterns), "Patterns: 2");
  EXPECT_EQ(testingSet.inputs[0][0], 0.5f);
  // Testing values use the range of the training data and are not clamped to it: (20 - 10) / 20 is
  // 0.5, while (40 - 10) / 20 is 1.5.
  EXPECT_EQ(testingSet.inputs[1][0], 1.5f);
  buildNetwork();

  const std::string out = dir.path("q.out");
  ASSERT_TRUE(writeOutputFile(session, out));
  std::string expected;
  for (float x : {0.5f, 1.5f}) {
    float y = 0.0f;
    network->computeOutputs(&x, &y);
    // The min-max scaling undone for price: the range 200 times the output, plus the minimum 100.
    // It is computed in double and rounded to float once, because the file is compared as text and
    // another order of rounding could change a last digit.
    expected += formatGeneral(static_cast<float>(static_cast<double>(y) * 200.0 + 100.0)) + " \r\n";
  }
  EXPECT_EQ(readAll(out), expected);

  // A training file of the other format ends the scaling: the CSV testing set goes.
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("u.trn", "[INPUTS] 1\n[OUTPUTS] 1\n0 0\n1 1\n")));
  // The new training set has no scaling, so testing patterns scaled by the old one would no longer
  // match it; they are dropped together with the scaling.
  EXPECT_FALSE(currentScaling);
  EXPECT_FALSE(flags.testingLoaded);
}

TEST_F(CsvFiles, TheScaleFileTravelsWithTheNetworkFile) {
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("t.csv", "x,y,label\n1,2,cat\n3,4,dog\n")));
  // A copy, because forgetScaling below discards currentScaling before the comparison.
  const Scaling saved = *currentScaling;
  EXPECT_EQ(saved.names, (std::vector<std::string>{"x", "y", "label"})) << "the header's names travel too";
  const std::string net = dir.path("n.net");
  ASSERT_TRUE(saveFile(session, FileKind::Network, net));
  // The scale file takes the network file's name with another extension. The text is matched with
  // its line breaks and indentation, so a change of the JSON layout fails here too.
  EXPECT_NE(readAll(dir.path("n.scale")).find("\"labels\": [\n        \"cat\",\n        \"dog\"\n      ]"),
            std::string::npos);

  // With the scaling gone from the session, the one found after the load can only have come from
  // n.scale.
  forgetScaling(session);
  ASSERT_TRUE(loadFile(session, FileKind::Network, net));
  ASSERT_TRUE(currentScaling);
  EXPECT_EQ(*currentScaling, saved);

  // Overwrites the scale file with valid JSON that describes no inputs. The network itself must
  // still load; only the scaling is left out, and the message says why.
  dir.write("n.scale",
            "{\"format\": \"corvalo-scale\", \"version\": 1, \"columns\": 2, \"inputs\": [], \"targets\": []}");
  ASSERT_TRUE(loadFile(session, FileKind::Network, net));
  EXPECT_FALSE(currentScaling);
  EXPECT_EQ(onlyMessage().text, "Invalid scale file n.scale!\n\"inputs\" is empty");

  // Saved without a scaling, the network leaves no scale file that would not fit it.
  ASSERT_TRUE(saveFile(session, FileKind::Network, net));
  // The n.scale written above is still in the directory at this point, so the save has to remove
  // it, not merely skip writing one.
  EXPECT_FALSE(std::filesystem::exists(dir.path("n.scale")));
}

// Linear outputs learn standardised targets (zero mean, unit variance); the output file
// and the scale file give them back in the data's units. Other units keep min-max and
// the scale file of before.
TEST_F(CsvFiles, LinearTargetsAreStandardisedAndUndoneInTheOutputFile) {
  // Must be set before the load, which picks the kind of target scaling by the output activation.
  settings.outputActivation = OutputActivation::Linear;
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("t.csv", "x,price\n10,100\n30,300\n20,250\n")));
  const double mean = 650.0 / 3.0;
  // The sum is divided by the row count 3, not by 2. The deviations are about -116.7, 83.3 and
  // 33.3, their squares add up to about 21667, and the root of a third of that is about 84.98.
  const double sd =
      std::sqrt(((100 - mean) * (100 - mean) + (300 - mean) * (300 - mean) + (250 - mean) * (250 - mean)) / 3.0);
  ASSERT_TRUE(currentScaling);
  const ColumnScale& y = currentScaling->targets[0].scale;
  EXPECT_TRUE(y.scaled && y.standardized);
  EXPECT_DOUBLE_EQ(y.mean, mean);
  EXPECT_DOUBLE_EQ(y.sd, sd);
  EXPECT_EQ(currentScaling->inputs[0], (ColumnScale{10, 30, true})) << "inputs stay min-max";
  float sum = 0.0f;
  for (uint32_t p = 0; p < trainingSet.count; ++p) {
    // The load may store the rows in another order, so the row is recognised by its input. Undoing
    // the scaling of x gives exactly 10, 30 or 20 from 0, 1 or 0.5, and with it the raw price.
    const float x = trainingSet.inputs[p][0] * 20.0f + 10.0f;
    const double raw = x == 10.0f ? 100 : x == 30.0f ? 300 : 250;
    EXPECT_EQ(trainingSet.outputs[p][0], static_cast<float>((raw - mean) / sd));
    sum += trainingSet.outputs[p][0];
  }
  // Standardised values add up to zero; the tolerance covers the rounding of each target to float.
  EXPECT_NEAR(sum, 0.0f, 1e-6f);

  ASSERT_TRUE(loadFile(session, FileKind::TestingData, dir.write("q.csv", "x\n20\n40\n")));
  buildNetwork();
  const std::string out = dir.path("q.out");
  ASSERT_TRUE(writeOutputFile(session, out));
  std::string expected;
  for (float x : {0.5f, 1.5f}) {
    float v = 0.0f;
    network->computeOutputs(&x, &v);
    // The inverse for a standardised target is output times sd plus mean, again in double with one
    // rounding to float, as the text comparison requires.
    expected += formatGeneral(static_cast<float>(static_cast<double>(v) * sd + mean)) + " \r\n";
  }
  EXPECT_EQ(readAll(out), expected);

  const std::string net = dir.path("n.net");
  ASSERT_TRUE(saveFile(session, FileKind::Network, net));
  const std::string scaleText = readAll(dir.path("n.scale"));
  // Version 2 marks a file that carries mean and sd; a scaling with min-max targets is still
  // written as version 1, as the end of this test checks.
  EXPECT_NE(scaleText.find("\"version\": 2"), std::string::npos) << scaleText;
  EXPECT_NE(scaleText.find("\"sd\": "), std::string::npos) << scaleText;
  const Scaling saved = *currentScaling;
  forgetScaling(session);
  ASSERT_TRUE(loadFile(session, FileKind::Network, net));
  ASSERT_TRUE(currentScaling);
  EXPECT_EQ(*currentScaling, saved);

  // A standardised target in a scale file has both figures and an sd above 0.
  const std::string v2 =
      "{\"format\": \"corvalo-scale\", \"version\": 2, \"columns\": 2, \"inputs\": [{\"column\": 1, "
      "\"min\": 0, \"max\": 1, \"scaled\": false}], \"targets\": [{\"column\": 2, \"min\": 1, "
      "\"max\": 5, \"scaled\": true, \"mean\": 3";
  // Each tail completes the unfinished JSON in v2. An empty fault means that the file must be
  // read.
  const struct {
    std::string tail, fault;
  } cases[] = {{", \"sd\": 2}]}", ""},
               {", \"sd\": 0}]}", "\"targets[0].sd\" is not above 0"},
               {"}]}", "\"targets[0].sd\" is missing"}};
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Scaling> s = readScaleFile(dir.write("v2.scale", v2 + c.tail), error);
    EXPECT_EQ(error, c.fault);
    if (s) {
      // This figure shows which pair is used: by mean and sd, 0.5 * 2 + 3 is 4, whereas the min
      // and max of 1 and 5 would give 3.
      EXPECT_EQ(s->targets[0].scale.toData(0.5), 4.0);
    }
  }

  // [SCALING] NONE: the targets as they are.
  settings.csvScaling = CsvScaling::None;
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.path("t.csv")));
  EXPECT_FALSE(currentScaling->targets[0].scale.scaled);
  // The sum does not depend on the order of the patterns: 100, 300 and 250 unscaled make 650,
  // which float holds exactly.
  EXPECT_EQ(trainingSet.outputs[0][0] + trainingSet.outputs[1][0] + trainingSet.outputs[2][0], 650.0f);
  settings.csvScaling = CsvScaling::MinMax;

  // Sigmoid outputs: min-max, and a scale file of version 1 as before.
  settings.outputActivation = OutputActivation::Sigmoid;
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.path("t.csv")));
  EXPECT_EQ(currentScaling->targets[0].scale, (ColumnScale{100, 300, true}));
  EXPECT_NE(scalingJson(*currentScaling).find("\"version\": 1,"), std::string::npos);
}

// Softmax outputs take the classes of their one target column, numbers or not.
TEST_F(CsvFiles, SoftmaxTargetsAreOneHotOfTheClassColumn) {
  // With softmax the numbers 3 and 5 are taken as class labels, not as quantities. Two distinct
  // values therefore make two outputs, where another activation would leave one numeric target.
  settings.outputActivation = OutputActivation::Softmax;
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("d.csv", "x,digit\n0.1,3\n0.2,5\n0.3,3\n")));
  ASSERT_TRUE(currentScaling);
  EXPECT_EQ(currentScaling->targets[0].labels, (std::vector<std::string>{"3", "5"}));
  // An ASSERT, because the copy below takes two floats from every pattern.
  ASSERT_EQ(trainingSet.outputLength, 2);
  std::vector<std::vector<float>> targets;
  for (uint32_t p = 0; p < trainingSet.count; ++p)
    targets.emplace_back(trainingSet.outputs[p], trainingSet.outputs[p] + 2);
  // Sorted because the order of the patterns is not fixed. Class 3 occurs twice and is the first
  // output, hence {1, 0} twice and {0, 1} once.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::vector<float>>{{0, 1}, {1, 0}, {1, 0}}));

  // Two target columns cannot both be the class column. The message points at column 3, the second
  // one named.
  settings.targetColumns = {2, 3};
  EXPECT_FALSE(loadFile(session, FileKind::TrainingData, dir.write("e.csv", "x,a,b\n0.1,1,0\n0.2,0,1\n")));
  EXPECT_EQ(hp.messages.back().text,
            "Invalid CSV file e.csv!\nLine 1, column 3: a SOFTMAX network takes one class column as its target; "
            "the network file names 2");
  EXPECT_EQ(trainingSet.outputLength, 2) << "the refused file changed nothing";
}

// A broken scale file is refused with the field (or the place) that is wrong.
TEST_F(CsvFiles, AScaleFileFaultNamesTheField) {
  // The line breaks and spaces matter: the cases below expect errors at exact lines and columns of
  // this text.
  const std::string good =
      "{\"format\": \"corvalo-scale\", \"version\": 1, \"columns\": 3,\n"
      " \"inputs\": [{\"column\": 1, \"min\": 0, \"max\": 2, \"scaled\": true},\n"
      "            {\"column\": 2, \"min\": 0, \"max\": 1, \"scaled\": false}],\n"
      " \"targets\": [{\"column\": 3, \"labels\": [\"a\", \"b\"]}]}\n";
  // One edit of the valid text: the first occurrence of from becomes to. An empty fault means that
  // the result must still be read.
  struct ScaleCase {
    std::string from, to, fault;
  };
  const ScaleCase cases[] = {
      {"", "", ""},
      {"\"version\": 1", "\"version\" 1", "the file is no valid JSON at line 1, column 39"},
      {"\"max\": 2", "\"max\": 2e999", "the file holds a number out of range at line 2, column 48"},
      {"\"min\": 0, \"max\": 2", "\"min\": \"0\", \"max\": 2", "\"inputs[0].min\" is a string; a number is expected"},
      {", \"scaled\": false", "", "\"inputs[1].scaled\" is missing"},
      {"\"column\": 3", "\"column\": 4", "\"targets[0].column\" is 4; a whole number from 1 to 3 is expected"},
      {"\"column\": 3", "\"column\": 2", "\"targets[0].column\" is 2, a column named before"},
      {"\"b\"", "7", "\"targets[0].labels[1]\" is a number; a string is expected"},
      {"\"corvalo-scale\"", "\"other\"", "\"format\" is \"other\"; a Corvalo scale file has \"corvalo-scale\""},
      {"\"version\": 1", "\"version\": -1", "\"version\" is -1; a whole number from 1 to 2 is expected"},
      {"\"columns\": 3,", "\"columns\": 3, \"names\": [\"a\", \"b\", \"c\"],", ""},
      {"\"columns\": 3,", "\"columns\": 3, \"names\": [\"a\", \"b\"],", "\"names\" has 2 names for 3 columns"},
      {"\"columns\": 3,", "\"columns\": 3, \"names\": [\"a\", 2, \"c\"],",
       "\"names[1]\" is a number; a string is expected"},
      {"\"columns\": 3,", "\"columns\": 3, \"names\": {},", "\"names\" is an object; an array is expected"},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = good;
    // The first case has nothing to replace and reads the text unchanged, which proves that the
    // faults below come from the edits.
    if (!c.from.empty()) {
      // Guards the table itself: if the valid text is reworded, a case that no longer finds its
      // place fails here.
      ASSERT_NE(text.find(c.from), std::string::npos);
      text.replace(text.find(c.from), c.from.size(), c.to);
    }
    std::string error;
    const std::optional<Scaling> s = readScaleFile(dir.write("s.scale", text), error);
    EXPECT_EQ(error, c.fault);
    // A scaling is returned exactly when there is no error text, so a caller never gets half of a
    // broken file.
    EXPECT_EQ(s.has_value(), c.fault.empty());
  }
  std::string error;
  // Valid JSON of the wrong kind at the top level, where there is no field to name.
  EXPECT_FALSE(readScaleFile(dir.write("a.scale", "[1, 2]"), error));
  EXPECT_EQ(error, "the file is an array; an object is expected");
}

TEST_F(CsvFiles, TargetColumnsAreWrittenOnlyWhenChosen) {
  const std::string net = dir.path("n.net");
  ASSERT_TRUE(writeNetworkFile(session.settings, net));
  EXPECT_EQ(readAll(net).find("TARGETCOLUMNS"), std::string::npos);

  settings.targetColumns = {5, 6};
  ASSERT_TRUE(writeNetworkFile(session.settings, net));
  const std::string text = readAll(net);
  // The key goes after the last regular one, so a file without chosen columns ends with [TESTFILE]
  // as before.
  const std::string last = "[TESTFILE] \r\n[TARGETCOLUMNS] 5 6 \t%target columns of CSV data\r\n";
  // The sizes are unsigned; with a shorter text the subtraction below would wrap around.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);

  // Returns the settings to their defaults, so that 5 and 6 can only come from the file.
  resetSettings(session.settings, session.flags);
  ASSERT_TRUE(readNetworkFile(session, net));
  EXPECT_EQ(settings.targetColumns, (std::vector<int32_t>{5, 6}));

  // Column 0 is reported but does not refuse the file. The second key then replaces the whole
  // list, so the valid 3 of the first line is gone as well.
  ASSERT_TRUE(readNetworkFile(session, dir.write("m.net", "[targetcolumns] 0 3 % comment\n[TARGETCOLUMNS] 7\n")));
  EXPECT_EQ(onlyMessage().text,
            "Improper target column in network file\nm.net names column 0.\n"
            "Columns are numbered from 1 to 2000000");
  EXPECT_EQ(settings.targetColumns, (std::vector<int32_t>{7})) << "the later key wins";
}

TEST_F(CsvFiles, ClassColumnsAreWrittenOnlyWhenNamed) {
  const std::string net = dir.path("n.net");
  settings.targetColumns = {3};
  ASSERT_TRUE(writeNetworkFile(session.settings, net));
  const std::string without = readAll(net);
  EXPECT_EQ(without.find("CLASSCOLUMNS"), std::string::npos);

  settings.classColumns = {"digit", "3"};
  ASSERT_TRUE(writeNetworkFile(session.settings, net));
  // Compared with the whole earlier text: naming class columns adds one line at the end and
  // changes nothing before it.
  EXPECT_EQ(readAll(net), without + "[CLASSCOLUMNS] digit 3 \t%class label columns of CSV data\r\n");
  resetSettings(session.settings, session.flags);
  ASSERT_TRUE(readNetworkFile(session, net));
  EXPECT_EQ(settings.classColumns, (std::vector<std::string>{"digit", "3"}));

  // Mixes what the reader has to accept: a key in another case, a comment after the values, tabs
  // as separators, a CR before the line feed, and a last line without an end.
  ASSERT_TRUE(readNetworkFile(
      session, dir.write("m.net", "[classColumns] a b % comment\n[CLASSCOLUMNS]\tkind\tx\r\n[GAIN] 0.5")));
  EXPECT_EQ(settings.classColumns, (std::vector<std::string>{"kind", "x"})) << "the later key wins";
  EXPECT_EQ(settings.gain, 0.5f);
  ASSERT_TRUE(readNetworkFile(session, dir.write("e.net", "[CLASSCOLUMNS] % none\n[CLASSCOLUMNS] last")));
  EXPECT_EQ(settings.classColumns, (std::vector<std::string>{"last"}));
  // A key without values gives an empty list, not the list left by the previous read.
  ASSERT_TRUE(readNetworkFile(session, dir.write("c.net", "[CLASSCOLUMNS]\n")));
  EXPECT_TRUE(settings.classColumns.empty());
  EXPECT_TRUE(hp.messages.empty());
}

TEST_F(CsvFiles, IgnoredColumnsAndScalingAreWrittenOnlyWhenChosen) {
  const std::string net = dir.path("n.net");
  settings.classColumns = {"kind"};
  ASSERT_TRUE(writeNetworkFile(session.settings, net));
  const std::string without = readAll(net);

  settings.ignoredColumns = {1, 4};
  settings.csvScaling = CsvScaling::None;
  ASSERT_TRUE(writeNetworkFile(session.settings, net));
  // Fixes the order of the optional lines: class columns, then ignored columns, then scaling.
  EXPECT_EQ(readAll(net), without +
                              "[IGNOREDCOLUMNS] 1 4 \t%ignored columns of CSV data\r\n"
                              "[SCALING] NONE\t\t%scaling of CSV data\r\n");
  resetSettings(session.settings, session.flags);
  ASSERT_TRUE(readNetworkFile(session, net));
  EXPECT_EQ(settings.ignoredColumns, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(settings.csvScaling, CsvScaling::None);

  // Read by the rules of the other keys: any case, a later key wins, no value the default.
  ASSERT_TRUE(readNetworkFile(session, dir.write("m.net", "[ignoredcolumns] 0 3\n[Scaling] minmax\n")));
  EXPECT_EQ(onlyMessage().text,
            "Improper ignored column in network file\nm.net names column 0.\n"
            "Columns are numbered from 1 to 2000000");
  EXPECT_EQ(settings.ignoredColumns, (std::vector<int32_t>{3}));
  EXPECT_EQ(settings.csvScaling, CsvScaling::MinMax);
  // A key followed only by a comment has no value, so it takes the default and undoes the NONE of
  // the line before.
  ASSERT_TRUE(readNetworkFile(session, dir.write("e.net", "[SCALING] none\n[SCALING] %default\n[IGNOREDCOLUMNS]\n")));
  EXPECT_EQ(settings.csvScaling, CsvScaling::MinMax);
  EXPECT_TRUE(settings.ignoredColumns.empty());
  hp.messages.clear();
  settings.gain = 0.25f;
  EXPECT_FALSE(readNetworkFile(session, dir.write("b.net", "[GAIN] 0.5\n[SCALING] ZSCORE\n")));
  EXPECT_EQ(onlyMessage().text,
            "Invalid network file b.net!\nLine 2: the value 'ZSCORE' of [SCALING] is none of "
            "MINMAX and NONE");
  EXPECT_EQ(settings.gain, 0.25f) << "a refused file changes nothing";
}

// A network file's own CSV training file must give its input and output layers; the
// Training Data button takes the sizes from the data as always.
TEST_F(CsvFiles, ANetworkFilesTrainingFileMustFitItsLayers) {
  const std::string digits = dir.write("d.csv", "a,b,digit\n0,1,3\n1,0,7\n1,1,3\n");
  // A topology as a network file would give it, with the class columns it names; the same data
  // file is used for every case.
  struct SizeCase {
    const char* name;
    std::vector<int32_t> topology;
    std::vector<std::string> classColumns;
    std::string fault;  // empty: loads
  };
  // The last column of d.csv is the target. Its values 3, 7, 3 make one output as numbers but two
  // as declared class labels, so neither reading fits ten outputs and only the second fits two.
  const SizeCase cases[] = {
      {"a numeric label column for ten outputs",
       {2, 4, 10},
       {},
       "The network file gives the output layer 10 neurons; the targets of the file make 1 output.\n"
       "A numeric target column holds class labels when [CLASSCOLUMNS] names it"},
      {"declared class labels, too few of them",
       {2, 4, 10},
       {"digit"},
       "The network file gives the output layer 10 neurons; the targets of the file make 2 outputs"},
      {"declared class labels that fit", {2, 4, 2}, {"digit"}, ""},
      {"another input count",
       {3, 4, 1},
       {},
       "The network file gives the input layer 3 neurons; the file has 2 input columns"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    hp.messages.clear();
    // Empties what the case before may have loaded, so that a count of 0 after a refusal means
    // that nothing was stored.
    releasePatterns(trainingSet);
    flags.trainingLoaded = false;
    setTopology(c.topology);
    settings.classColumns = c.classColumns;
    // With Settings the layer sizes are binding and the data has to match them; the call with
    // Panel after the loop lets the data replace them.
    const bool loaded = loadTrainingFile(session, digits, HiddenLayersFrom::Settings);
    EXPECT_EQ(loaded, c.fault.empty());
    if (!c.fault.empty()) {
      EXPECT_EQ(onlyMessage().text, "Invalid CSV file d.csv!\n" + c.fault);
      EXPECT_EQ(trainingSet.count, 0u);
      EXPECT_FALSE(flags.trainingLoaded);
      // Index 2 is the output layer of these three-layer networks; a refused file must not change
      // it.
      EXPECT_EQ(settings.layerSizes[2], c.topology[2]);
    } else {
      EXPECT_EQ(trainingSet.count, 3u);
    }
  }
  setTopology({3, 4, 10});
  settings.classColumns.clear();
  ASSERT_TRUE(loadTrainingFile(session, digits, HiddenLayersFrom::Panel));
  // The settings asked for 3 inputs and 10 outputs; the file's two input columns and one numeric
  // target win.
  EXPECT_EQ(settings.inputCount(), 2);
  EXPECT_EQ(settings.outputCount(), 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVALO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature test has an #if of its own because a preprocessor without it could not parse
// the call, even behind a defined() in the same condition.
#define CORVALO_SANITIZED 1
#endif
#endif

#ifndef CORVALO_SANITIZED
// Virtual memory in use now, from /proc.
long long addressSpaceInUse() {
  std::ifstream in("/proc/self/status");
  std::string key;
  // Reads word by word, so the name of a line and its value arrive one after the other; the value
  // of VmSize is given in kB.
  while (in >> key) {
    if (key == "VmSize:") {
      long long kb;
      in >> kb;
      return kb * 1024;
    }
  }
  // Tells the caller that no figure was found; the child then gives up with status 3 instead of
  // setting a limit.
  return -1;
}

// Runs `body` in a child whose address space may grow by `room` bytes: its exit status.
int underAddressLimit(long long room, const std::function<int()>& body) {
  // fork copies the stdio buffers, so text still waiting in them could come out twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const long long used = addressSpaceInUse();
    struct rlimit limit;
    // RLIMIT_AS limits the whole address space, not its growth, so the room is added to what the
    // child already uses. Setting the hard limit too keeps the child from raising it again.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(used + room);
    if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    try {
      // _exit ends the child without destructors or exit handlers, so it neither goes on with the
      // parent's tests nor cleans up what the parent still uses.
      _exit(body());
    } catch (...) {
      // An exception that escapes the body, such as a failed allocation, becomes a status of its
      // own and never reaches the test framework in the child.
      _exit(10);
    }
  }
  int status = 0;
  // Exit statuses run from 0 to 255, so the negative results for a failed fork or a killed child
  // cannot be mistaken for one.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;  // a crash
  return WEXITSTATUS(status);
}
#endif

// They took the out-of-memory exit, which ends the program over one data file: rows that
// do not fit are refused by their count, the sets stay, and the count named does fit.
// They took the out-of-memory exit, which ends the program over one data file: rows that
// do not fit are refused by their count, the sets stay, and the count named does fit.
TEST_F(CsvFiles, RowsBeyondTheMemoryLeftAreRefusedByTheirCount) {
#ifdef CORVALO_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves the address space this test limits";
#else
  constexpr int kRows = 300000;  // about 40 MB as patterns, a 1.8 MB file
  std::string content = "a,b,t\n";
  for (int i = 0; i < kRows; ++i) content += "1,2,0\n";
  const std::string big = dir.write("big.csv", content);
  content.clear();
  // clear alone keeps the capacity; this asks for the memory back before the fork, so that the
  // child need not start with it.
  content.shrink_to_fit();
  // The first child writes this file and the second loads it: a file outlives the process, while
  // nothing the child changes in memory reaches the parent.
  const std::string fitting = dir.path("fitting.csv");
  ASSERT_TRUE(loadFile(session, FileKind::TrainingData, dir.write("xor.trn", kXorTraining)));
  ASSERT_TRUE(loadFile(session, FileKind::TestingData, dir.write("xor.tst", kXorTesting)));
  buildNetwork();
  hp.messages.clear();

  // The parent sees only the exit status, so each check in the child returns a number of its own
  // that tells which one failed; 0 means that all held.
  const int refused = underAddressLimit(24 << 20, [&] {
    const NeuralNet* net = network.get();
    float** training = trainingSet.inputs;
    float** testing = testingSet.inputs;
    if (loadFile(session, FileKind::TrainingData, big) || loadFile(session, FileKind::TestingData, big)) return 4;
    if (hp.messages.size() != 2 || hp.messages[0].caption != "Invalid # of patterns" ||
        hp.messages[1].caption != "Illegal # of patterns")
      return 5;
    const std::string head = "big.csv contains 300000 patterns.\nThe legal range is between 1 and ";
    const std::string tail = "\n(no more fit into the memory this program can obtain)";
    for (const ShownMessage& m : hp.messages)
      if (m.text.compare(0, head.size(), head) != 0 || m.text.size() <= head.size() + tail.size() ||
          m.text.compare(m.text.size() - tail.size(), tail.size(), tail) != 0)
        return 6;
    // The number follows the fixed beginning directly, and stol stops at the line break after it.
    const long most = std::stol(hp.messages[0].text.substr(head.size()));
    // The limit must be a plausible one: at least 30000 rows and fewer than the 300000 that were
    // refused.
    if (most < kRows / 10 || most >= kRows) return 7;
    if (network.get() != net || trainingSet.inputs != training || trainingSet.count != 4 ||
        testingSet.inputs != testing || !flags.trainingLoaded || !flags.testingLoaded)
      return 8;
    std::FILE* f = std::fopen(fitting.c_str(), "w");
    if (f == nullptr) return 3;
    std::fputs("a,b,t\n", f);
    for (long i = 0; i < most; ++i) std::fputs("1,2,0\n", f);
    // Closing writes out the buffer; the _exit that ends the child would lose it.
    std::fclose(f);
    return 0;
  });
  EXPECT_EQ(refused, 0);
  // As many rows as the training message allows load under the same limit.
  const int loaded = underAddressLimit(
      24 << 20, [&] { return loadFile(session, FileKind::TrainingData, fitting) && hp.messages.empty() ? 0 : 9; });
  // Status 9 means that the number of rows named in the message did not load, or that a message
  // appeared.
  EXPECT_EQ(loaded, 0);
#endif
}

// Read in parts on several threads, the rows of every part are weighed against one budget.
TEST_F(CsvFiles, RowsReadInPartsBeyondTheMemoryLeftAreCounted) {
#ifdef CORVALO_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves the address space this test limits";
#else
  // At least 300 MB as patterns, an 18 MB file; its long first row makes the rows look
  // few enough for the threads.
  constexpr int kRows = 3000000;
  std::string content = "a,b,t\n1.000000000000000000000,2,0\n";
  // One allocation for the whole text: six characters a row, and 64 more for the header and the
  // longer first row.
  content.reserve(6 * kRows + 64);
  for (int i = 1; i < kRows; ++i) content += "1,2,0\n";
  const std::string big = dir.write("big.csv", content);
  content.clear();
  content.shrink_to_fit();
  const int status = underAddressLimit(300 << 20, [&] {
    // Set in the child, so the parent's session keeps its own thread count.
    session.threads = 4;
    // The full 3000000 must be named: rows are still counted after the memory for storing them has
    // run out.
    const std::string head = "big.csv contains 3000000 patterns.\nThe legal range is between 1 and ";
    return !loadFile(session, FileKind::TrainingData, big) && hp.messages.size() == 1 &&
                   hp.messages[0].caption == "Invalid # of patterns" &&
                   hp.messages[0].text.compare(0, head.size(), head) == 0 && !flags.trainingLoaded
               ? 0
               : 4;
  });
  EXPECT_EQ(status, 0);
#endif
}

// The digits training file as CSV: its values in 0..1 need no scaling, so the same seed
// gives the same patterns in the same order and the same weights after training.
class DigitsAsCsv : public CsvFiles {
 protected:
  // The number tokens of every pattern of digits.trn.
  std::vector<std::vector<std::string>> digitRows() {
    std::istringstream in(readAll(std::string(CORVALO_EXAMPLES_DIR) + "/digits.trn"));
    std::string token;
    // Four words come before the data: two keys, each with its number.
    for (int i = 0; i < 4; ++i) in >> token;  // the header
    std::vector<std::vector<std::string>> rows;
    while (in >> token) {
      // A pattern is 64 inputs and 10 outputs, so a new row begins when there is none yet or the
      // last one holds 74 tokens.
      if (rows.empty() || rows.back().size() == 74) rows.emplace_back();
      rows.back().push_back(token);
    }
    return rows;
  }

  // Loads `path` with a fixed generator, trains five RPROP epochs from fixed weights.
  std::vector<float> trainedWeights(const std::string& path) {
    // The order of the patterns depends on the generator, so both files must be loaded from the
    // same state of it.
    session.random.seed(1);
    EXPECT_TRUE(loadFile(session, FileKind::TrainingData, path))
        << (hp.messages.empty() ? "" : hp.messages.back().text);
    // Fixes the starting weights of the network built next, whatever the load drew from the
    // generator; the fixed seed is lifted again before training.
    session.random.fixSeed(5);
    network.reset();
    buildNetwork();
    session.random.fixSeed(std::nullopt);
    network->setMethod(TrainingMethod::Rprop);
    network->setRates(0.01f);
    uint32_t correct = 0;
    float maximum = 0.0f;
    for (int e = 0; e < 5; ++e)
      network->trainEpoch(trainingSet.inputs, trainingSet.outputs, trainingSet.count, correct, maximum, session.random);
    std::vector<float> all;
    for (int32_t i = 1; i < settings.layerCount; ++i)
      for (int32_t j = 0; j < settings.layerSizes[i]; ++j) {
        // Flattens the network neuron by neuron, the bias first and then one weight for each
        // neuron of the layer before. Layer 0 is the input and has neither, so the loop starts at
        // 1.
        all.push_back(network->getBiases()[i][j]);
        const float* w = network->getWeights()[i][j];
        all.insert(all.end(), w, w + settings.layerSizes[i - 1]);
      }
    return all;
  }
};

TEST_F(DigitsAsCsv, TrainsToTheSameWeightsAsItsTrainingFile) {
  // The hidden size is set on the panel and in the settings, so that it is 32 whichever of the two
  // a load takes it from.
  panel->setText(Id::Hidden1, "32");
  settings.layerSizes[1] = 32;
  const std::vector<float> reference = trainedWeights(std::string(CORVALO_EXAMPLES_DIR) + "/digits.trn");

  const auto rows = digitRows();
  ASSERT_EQ(rows.size(), 1797u);
  static const char* const kNames[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  // The first column name is quoted and contains a comma; splitting it there would give the header
  // one column more than the rows. The numeric file has no header at all.
  std::string numeric, labelled = "\"pixels, 0 to 63\"";
  for (int k = 1; k < 64; ++k) labelled += ",p" + std::to_string(k);
  labelled += ",digit\r\n";
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) numeric += (k ? "," : "") + row[k];
    numeric += "\n";
    for (size_t k = 0; k < 64; ++k) labelled += row[k] + ",";
    // Finds the class from the one-hot outputs: the position of the token 1 after the 64 inputs is
    // the digit.
    size_t digit = 0;
    while (row[64 + digit] != "1") ++digit;
    labelled += std::string(kNames[digit]) + "\r\n";
  }
  // Columns count from 1, so the ten outputs after the 64 inputs are 65 to 74.
  for (int32_t c = 65; c <= 74; ++c) settings.targetColumns.push_back(c);
  EXPECT_EQ(trainedWeights(dir.write("digits.csv", numeric)), reference) << "ten numeric target columns";
  // Without named targets the last column is the target, which is where the label stands.
  settings.targetColumns.clear();
  // The weights are compared exactly, so output k must stand for digit k here too. Sorted by name,
  // the classes would begin with eight, five and four, and the outputs would be permuted.
  EXPECT_EQ(trainedWeights(dir.write("labelled.csv", labelled)), reference) << "one column of class labels";
}

}  // namespace
}  // namespace corvalo::test
