// A CSV file through the Training Data and Testing Data buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/csv/scaling.h"
#include "panel_fixture.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/report_window.h"

namespace corvalo::test {
namespace {

TEST_F(PanelTest, ARefusedCsvFileKeepsTheFilesLoadedBefore) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueOpenFile(file("bad.csv", "a,b,t\n0,1,1\n0,x,1\n"));
  ASSERT_TRUE(w->click(Id::TrainingData));
  ASSERT_EQ(hp.messages.size(), 2u);
  EXPECT_EQ(hp.messages[0].text, "Invalid CSV file bad.csv!\nLine 3, column 2: \"x\" is not a number");
  EXPECT_EQ(hp.messages[1].text, "Could not read file bad.csv!");
  EXPECT_EQ(settings.trainingFile, dir + "/xor.trn");
  EXPECT_EQ(w->text(Id::TrainingFileDisplay), "xor.trn");
  // The refused file has only two data rows, so 4 shows that the patterns of xor.trn are still the
  // ones in use.
  EXPECT_EQ(w->text(Id::TrainingPatterns), "Patterns: 4");
  EXPECT_TRUE(w->isEnabled(Id::Train));

  // An empty file is refused on the testing side as well, and xor.tst stays loaded and usable.
  hp.queueOpenFile(file("bad.csv", ""));
  ASSERT_TRUE(w->click(Id::TestingData));
  EXPECT_EQ(settings.testFile, dir + "/xor.tst");
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "xor.tst");
  EXPECT_TRUE(w->isEnabled(Id::Test));

  // An upper-case extension and semicolons as separators are accepted. The text column t becomes
  // one output for each class, no and yes, hence 2 outputs from one column.
  hp.queueOpenFile(file("good.CSV", "a;b;t\n0;0;no\n0;1;yes\n1;0;yes\n1;1;no\n"));
  ASSERT_TRUE(w->click(Id::TrainingData));
  EXPECT_EQ(w->text(Id::TrainingFileDisplay), "good.CSV");
  EXPECT_EQ(w->text(Id::TrainingPatterns), "Patterns: 4");
  EXPECT_EQ(w->text(Id::Outputs), "2");
  EXPECT_FALSE(flags.testingLoaded) << "the testing file has one output fewer than the new network";
  ASSERT_TRUE(currentScaling);
}

// A network file whose training and testing file is one CSV file with a bad value: the
// fault is told once, and the file is not read again as testing data.
TEST_F(PanelTest, ACsvRefusedAsTrainingDataIsNotReadAgainAsTestingData) {
  file("xor.csv", "a,b,result\n0,0,even\n0,x,odd\n");
  // The layer sizes fit the CSV file: inputs a and b, and one output each for even and odd. The
  // bad value is thus the only reason for a refusal.
  const std::string net = file("xor-csv.net",
                               "[LAYERS] 3\n[LAYERDATA] 2 3 2\n[TRAININGFILE] xor.csv\n"
                               "[TESTFILE] xor.csv\n");
  openNetworkFile(*w, net);
  std::vector<std::string> texts;
  for (const auto& m : hp.messages) texts.push_back(m.text);
  // The whole list is compared, so a second attempt to read the file would show up as extra
  // messages.
  EXPECT_EQ(texts, (std::vector<std::string>{"Invalid CSV file xor.csv!\nLine 3, column 2: \"x\" is not a number",
                                             "Could not read file xor.csv!"}));
  EXPECT_FALSE(flags.trainingLoaded);
  EXPECT_FALSE(flags.testingLoaded);
  EXPECT_EQ(settings.testFile, "");
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "");
  EXPECT_FALSE(w->isEnabled(Id::Test));
}

// View > Report names the classes as the training CSV did.
TEST_F(PanelTest, TheReportNamesTheClassesOfATrainingCsv) {
  hp.queueOpenFile(file("good.csv", "a,b,t\n0,0,no\n0,1,yes\n1,0,yes\n1,1,no\n"));
  ASSERT_TRUE(w->click(Id::TrainingData));
  // A short run is enough, since the checks below look at labels and layout, not at the figures.
  enter(Id::Epochs, "3");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  const std::string text = currentReportText();
  // Class names are right-aligned here: row labels end at column 8 and the first heading at column
  // 15, so the spaces matter.
  EXPECT_NE(text.find("             no    yes\n      no "), std::string::npos) << text;
  // Four spaces before yes, not the five that right-alignment to column 8 would give, so this
  // matches a different table, indented like the weighted average row.
  EXPECT_NE(text.find("\n    yes        "), std::string::npos) << text;
  EXPECT_NE(text.find("\n    weighted average "), std::string::npos) << text;
}

}  // namespace
}  // namespace corvalo::test
