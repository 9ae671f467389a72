// Export ONNX and Export C Source in the File menu: enabled with a network, their
// dialogs, and an export while a run trains the network.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/run/training_run.h"
#include "panel_fixture.h"

namespace corvalo {
namespace {

// A file that cannot be opened gives an empty string, so the checks on the text below also show
// that the file was written.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(PanelTest, ExportItemsAreEnabledExactlyWhileANetworkExists) {
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ExportOnnx));
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ExportCSource));
  EXPECT_FALSE(w->command(Id::ExportOnnx)) << "a disabled item cannot be chosen";

  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/xor.out");
  // The test run is what creates the network here; loading the two data files alone is not enough
  // for an export.
  ASSERT_TRUE(w->click(Id::Test));  // builds the network
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ExportOnnx));
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ExportCSource));

  hp.defaultAnswer = Answer::No;
  w->command(Id::NewNetwork);
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ExportOnnx));
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ExportCSource));
}

TEST_F(PanelTest, ExportDialogsOfferTheirFiltersAndACancelWritesNothing) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/xor.out");
  ASSERT_TRUE(w->click(Id::Test));

  // An empty answer plays the user who cancels the dialog; the command itself still counts as
  // carried out.
  hp.queueSaveFile(std::nullopt);
  ASSERT_TRUE(w->command(Id::ExportOnnx));
  ASSERT_FALSE(hp.saveDialogs.empty());
  // This reference is used up before the next command, which adds another entry to saveDialogs.
  const FileDialogSpec& onnx = hp.saveDialogs.back();
  ASSERT_EQ(onnx.filters.size(), 2u);
  EXPECT_STREQ(onnx.filters[0].description, "ONNX Files (*.onnx)");
  EXPECT_STREQ(onnx.filters[0].pattern, "*.onnx");
  EXPECT_STREQ(onnx.defaultExtension, "onnx");
  EXPECT_TRUE(onnx.overwritePrompt);

  hp.queueSaveFile(dir + "/net.c");
  ASSERT_TRUE(w->command(Id::ExportCSource));
  const FileDialogSpec& c = hp.saveDialogs.back();
  EXPECT_STREQ(c.filters[0].description, "C Source Files (*.c)");
  EXPECT_STREQ(c.defaultExtension, "c");
  // The base name of the chosen file becomes the prefix of the generated names: net.c gives
  // net_run and NET_INPUTS, and the header lands beside the source. The 2 is the number of XOR
  // inputs.
  EXPECT_NE(contents(dir + "/net.c").find("void net_run(const float *input, float *output)"), std::string::npos);
  EXPECT_NE(contents(dir + "/net.h").find("#define NET_INPUTS 2"), std::string::npos);

  // The next dialog offers the name chosen last.
  hp.queueSaveFile(std::nullopt);
  w->command(Id::ExportCSource);
  EXPECT_EQ(hp.saveDialogs.back().initialName, dir + "/net.c");
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
}

TEST_F(PanelTest, AFailedExportSaysWhichFile) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/xor.out");
  ASSERT_TRUE(w->click(Id::Test));
  // The folder "missing" is not created in this test, so the write fails; the message then names
  // the file without its path.
  hp.queueSaveFile(dir + "/missing/net.onnx");
  w->command(Id::ExportOnnx);
  EXPECT_EQ(lastMessage(), "Could not write file net.onnx!");
}

TEST_F(PanelTest, ExportDuringARunTakesTheNetworkBetweenTwoEpochs) {
  loadTraining(xorTraining());
  // Two billion epochs with zero tolerance and margin keep the run going until Stop, so both
  // exports fall inside it.
  enter(Id::Epochs, "2000000000");
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->click(Id::Train));
  // Waiting for more than ten epochs makes sure that training is really under way before the first
  // export.
  pumpUntil([] { return trainingRun.epochCount.load() > 10; });
  ASSERT_TRUE(w->isMenuItemEnabled(Id::ExportOnnx));

  hp.queueSaveFile(dir + "/during.onnx");
  ASSERT_TRUE(w->command(Id::ExportOnnx));
  hp.queueSaveFile(dir + "/during.c");
  ASSERT_TRUE(w->command(Id::ExportCSource));
  EXPECT_FALSE(w->isEnabled(Id::Train)) << "the run goes on";
  w->click(Id::Stop);
  // The wait comes before the last checks so that messages from the end of the run are counted
  // too.
  waitForRunEnd();
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
  EXPECT_FALSE(contents(dir + "/during.onnx").empty());
  EXPECT_NE(contents(dir + "/during.c").find("during_run"), std::string::npos);
}

}  // namespace
}  // namespace corvalo
