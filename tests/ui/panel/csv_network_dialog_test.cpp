// File > New Network from CSV...: the dialog played through the headless back end, the
// files it writes, and the network they open as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/csv/scaling.h"
#include "panel_fixture.h"
#include "ui/dialogs/csv_network_dialog.h"

namespace corvalo::test {
namespace {

namespace D = CsvDialogId;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text in one column, an unused number column, and classes "a" above the diagonal and
// "b" below it, in values well outside 0..1.
const char* kData =
    "id,x,y,noise,kind\n"
    "p1,1,2,0.5,a\np2,2,1,0.1,b\np3,3,5,0.7,a\np4,5,3,0.2,b\n"
    "p5,0,4,0.9,a\np6,4,0,0.3,b\np7,2,6,0.4,a\np8,6,2,0.8,b\n";

class CsvNetworkDialog : public PanelTest {
 protected:
  // Chooses `csv` in the file dialog and plays the dialog with `script`.
  void open(const std::string& csv, std::function<void(HeadlessWindow&)> script) {
    hp.queueOpenFile(csv);
    hp.queueModal(std::move(script));
    ASSERT_TRUE(w->command(Id::NewNetworkFromCsv));
  }
};

TEST_F(CsvNetworkDialog, MarkedColumnsMakeANetworkFileThatOpensAndTrains) {
  const std::string csv = file("data.csv", kData);
  open(csv, [](HeadlessWindow& d) {
    EXPECT_EQ(d.name(), "CSVNET");
    // The guess: text is ignored, numbers are inputs, the last column of text the classes.
    EXPECT_EQ(d.items(D::Table), (std::vector<std::string>{"id\nIgnored", "x\nInput", "y\nInput", "noise\nInput",
                                                           "kind\nTarget (class)"}));
    ASSERT_EQ(d.rows(D::Table).size(), 8u);
    EXPECT_EQ(d.rows(D::Table)[0], (std::vector<std::string>{"p1", "1", "2", "0.5", "a"}));
    EXPECT_EQ(d.focus(), D::Table);
    EXPECT_EQ(d.text(D::Summary), "3 inputs\n1 class target");

    ASSERT_TRUE(d.choose(D::Table, 3));
    EXPECT_EQ(d.text(D::RoleLabel), "&Role of noise:");
    EXPECT_EQ(d.text(D::Role), "Input");
    ASSERT_TRUE(d.choose(D::Role, static_cast<int>(ColumnRole::Ignored)));
    EXPECT_EQ(d.items(D::Table)[3], "noise\nIgnored");
    EXPECT_EQ(d.text(D::Summary), "2 inputs\n1 class target");
    ASSERT_TRUE(d.choose(D::Table, 4));
    EXPECT_EQ(d.text(D::Role), "Target (class)");

    ASSERT_TRUE(d.choose(D::Scaling, 1));
    ASSERT_TRUE(d.type(D::Hidden, "4, 3"));
    EXPECT_EQ(d.text(D::Method), "RPROP");
    ASSERT_TRUE(d.type(D::Epochs, "300"));
    ASSERT_TRUE(d.click(D::Create));
    EXPECT_EQ(d.dialogResult(), D::Create);
  });
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();

  const std::string net = dir + "/data.net";
  const std::string text = readAll(net);
  for (const char* line : {"[TRAINING]  RPROP\t", "[EPOCHS] 300\t", "[LAYERS] 4\t", "[LAYERDATA] 2 4 3 2 \t",
                           "[TRAININGFILE] data.csv\r\n", "[TESTFILE] data.csv\r\n", "[CLASSCOLUMNS] 5 \t",
                           "[IGNOREDCOLUMNS] 1 4 \t", "[SCALING] NONE\t"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(text.find("[TARGETCOLUMNS]"), std::string::npos) << "the last column is the default target";
  std::string error;
  const std::optional<Scaling> scale = readScaleFile(dir + "/data.scale", error);
  ASSERT_TRUE(scale) << error;
  EXPECT_EQ(scale->inputColumns, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(scale->targets.at(0).labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(scale->inputs.at(0).scaled);

  // Opened as the current network, with its data, unscaled.
  EXPECT_EQ(networkFileName, net);
  EXPECT_EQ(w->title(), "Corvalo32 - data.net");
  ASSERT_TRUE(flags.trainingLoaded);
  ASSERT_TRUE(flags.testingLoaded);
  EXPECT_EQ(trainingSet.inputLength, 2);
  EXPECT_EQ(trainingSet.outputLength, 2);
  float largest = 0;
  for (uint32_t p = 0; p < trainingSet.count; ++p) largest = std::max(largest, trainingSet.inputs[p][0]);
  EXPECT_EQ(largest, 6.0f);
  EXPECT_EQ(settings.ignoredColumns, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(w->text(Id::Hidden1), "4");
  EXPECT_EQ(w->text(Id::Hidden1 + 1), "3");

  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_GT(errorHistory.count, 0u);
  EXPECT_FALSE(w->text(Id::EpochDisplay).empty());
}

// A refused choice or file keeps the dialog open with its message; Cancel writes nothing.
TEST_F(CsvNetworkDialog, RefusalsKeepTheDialogOpenAndCancelWritesNothing) {
  std::string rows = kData;
  for (int r = 0; r < 30; ++r) rows += "q,1,2,0.5,a\n";
  rows += "bad,1,oops,0.5,b\n";  // beyond the rows shown
  const std::string csv = file("data.csv", rows);
  open(csv, [&](HeadlessWindow& d) {
    EXPECT_EQ(d.rows(D::Table).size(), 20u);
    const auto createRefused = [&](const std::string& message, int focus) {
      hp.messages.clear();
      ASSERT_TRUE(d.click(D::Create));
      EXPECT_FALSE(d.dialogResult());
      ASSERT_EQ(hp.messages.size(), 1u);
      EXPECT_EQ(hp.messages[0].text, message);
      EXPECT_EQ(d.focus(), focus);
    };
    ASSERT_TRUE(d.type(D::Hidden, "4 x"));
    createRefused("The hidden layers are given as whole numbers, one for each layer, such as 8 or 10 5.", D::Hidden);
    EXPECT_TRUE(d.isAllSelected(D::Hidden));
    ASSERT_TRUE(d.type(D::Hidden, "1 1 1 1 1 1"));
    createRefused("The network can have 0 to 5 hidden layers.", D::Hidden);
    ASSERT_TRUE(d.type(D::Hidden, "3"));
    ASSERT_TRUE(d.type(D::Epochs, "0"));
    createRefused("Enter a value between 1 and 2000000000", D::Epochs);
    ASSERT_TRUE(d.type(D::Epochs, "50"));
    for (int c : {1, 2, 3}) {
      ASSERT_TRUE(d.choose(D::Table, c));
      ASSERT_TRUE(d.choose(D::Role, static_cast<int>(ColumnRole::Ignored)));
    }
    createRefused("No column is an input: the network needs at least one.", D::Table);
    for (int c : {1, 2}) {
      ASSERT_TRUE(d.choose(D::Table, c));
      ASSERT_TRUE(d.choose(D::Role, static_cast<int>(ColumnRole::Input)));
    }
    ASSERT_TRUE(d.choose(D::Table, 4));
    ASSERT_TRUE(d.choose(D::Role, static_cast<int>(ColumnRole::NumberTarget)));
    createRefused(
        "Column 5 (kind) holds text such as \"a\"; a number target holds numbers only (make it a class "
        "target).",
        D::Table);
    ASSERT_TRUE(d.choose(D::Role, static_cast<int>(ColumnRole::ClassTarget)));
    createRefused("Invalid CSV file data.csv!\nLine 40, column 3: \"oops\" is not a number", D::Table);
    ASSERT_TRUE(d.click(D::Cancel));
    EXPECT_EQ(d.dialogResult(), D::Cancel);
  });
  EXPECT_FALSE(std::filesystem::exists(dir + "/data.net"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/data.scale"));
  EXPECT_TRUE(networkFileName.empty());
  EXPECT_FALSE(flags.trainingLoaded);
}

// Text in a number target below the rows shown: the reader finds it, nothing is written.
TEST_F(CsvNetworkDialog, ANumberTargetWithTextBelowTheRowsShownIsRefused) {
  std::string rows = "a,b,size\n";
  for (int r = 0; r < 25; ++r) rows += "0.5,0.25," + std::to_string(r) + "\n";
  const std::string csv = file("n.csv", rows + "0.5,0.25,big\n");
  open(csv, [&](HeadlessWindow& d) {
    EXPECT_EQ(d.items(D::Table)[2], "size\nTarget (number)");
    ASSERT_TRUE(d.click(D::Create));
    EXPECT_FALSE(d.dialogResult());
    EXPECT_EQ(lastMessage(),
              "Invalid CSV file n.csv!\nColumn 3 holds text such as \"big\"; a number target holds "
              "numbers only (make it a class target)");
  });
  EXPECT_FALSE(std::filesystem::exists(dir + "/n.net"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/n.scale"));
}

// A file of megabytes is read with its progress shown; Cancel there keeps the dialog open
// and writes nothing.
TEST_F(CsvNetworkDialog, CancelWhileTheFileIsReadWritesNothing) {
  std::string rows = "a,b,kind\n";
  while (rows.size() < (size_t{5} << 20)) rows += "0.125,0.25,x\n0.5,0.75,y\n";
  const std::string csv = file("big.csv", rows);
  hp.cancelProgressAt = 0;
  open(csv, [&](HeadlessWindow& d) {
    ASSERT_TRUE(d.click(D::Create));
    EXPECT_FALSE(d.dialogResult());
    ASSERT_FALSE(hp.progressUpdates.empty());
    EXPECT_EQ(hp.progressUpdates[0].caption, "New Network from CSV");
    EXPECT_EQ(hp.progressUpdates[0].text.rfind("Reading big.csv: ", 0), 0u) << hp.progressUpdates[0].text;
    EXPECT_TRUE(hp.messages.empty()) << lastMessage();
  });
  EXPECT_FALSE(std::filesystem::exists(dir + "/big.net"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/big.scale"));
}

TEST_F(CsvNetworkDialog, AnExistingNetworkFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string csv = file("data.csv", kData);
  const std::string net = file("data.net", "[LAYERS] 3\n");
  hp.queueAnswer(Answer::No);
  open(csv, [&](HeadlessWindow& d) {
    ASSERT_TRUE(d.click(D::Create));
    EXPECT_FALSE(d.dialogResult());
    ASSERT_EQ(hp.messages.size(), 1u);
    EXPECT_EQ(hp.messages[0].text, "data.net already exists.\nReplace it (and its scale file)?");
    EXPECT_EQ(readAll(net), "[LAYERS] 3\n");
    hp.queueAnswer(Answer::Yes);
    ASSERT_TRUE(d.click(D::Create));
    EXPECT_EQ(d.dialogResult(), D::Create);
  });
  EXPECT_NE(readAll(net).find("[LAYERDATA] 3 5 2 \t"), std::string::npos);
  EXPECT_EQ(networkFileName, net);
}

// Unsaved changes are asked about before a CSV file is chosen: Cancel there writes and opens
// nothing, and No asks no second time when the new network opens.
TEST_F(CsvNetworkDialog, TheSavePromptComesBeforeAnyFileIsWritten) {
  const std::string csv = file("data.csv", kData);
  flags.networkDirty = true;
  hp.queueAnswer(Answer::Cancel);
  hp.queueOpenFile(csv);  // the second command takes it: the first chooses no file
  ASSERT_TRUE(w->command(Id::NewNetworkFromCsv));
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text.rfind("Network not saved\n", 0), 0u) << hp.messages[0].text;
  EXPECT_TRUE(hp.modalDialogs.empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/data.net"));

  hp.queueAnswer(Answer::No);
  hp.queueModal([](HeadlessWindow& d) { ASSERT_TRUE(d.click(D::Create)); });
  ASSERT_TRUE(w->command(Id::NewNetworkFromCsv));
  EXPECT_EQ(hp.messages.size(), 2u) << lastMessage();
  EXPECT_EQ(networkFileName, dir + "/data.net");
  EXPECT_FALSE(flags.networkDirty);
}

// A file that shows no rows is told before any dialog; a cancelled file dialog does nothing.
TEST_F(CsvNetworkDialog, AFileWithoutRowsIsRefusedBeforeTheDialog) {
  hp.queueOpenFile(file("empty.csv", "\n\n"));
  ASSERT_TRUE(w->command(Id::NewNetworkFromCsv));
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Invalid CSV file empty.csv!\nLine 1, column 1: the file holds no rows");
  hp.queueOpenFile(file("header.csv", "x,y,label\n"));
  ASSERT_TRUE(w->command(Id::NewNetworkFromCsv));
  EXPECT_EQ(lastMessage(), "Invalid CSV file header.csv!\nLine 1, column 1: the file holds a header and no data rows");
  ASSERT_TRUE(w->command(Id::NewNetworkFromCsv));  // no answer queued: cancelled
  EXPECT_EQ(hp.messages.size(), 2u);
  EXPECT_TRUE(hp.modalDialogs.empty());
}

}  // namespace
}  // namespace corvalo::test
