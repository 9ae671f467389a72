// Training > Apply to File and Test on a CSV testing file: the files corvalo-predict
// writes for the same network, Cancel in every dialog, and faults told with nothing
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/engine/random.h"
#include "panel_fixture.h"

namespace corvalo::test {
namespace {

namespace fs = std::filesystem;

class ApplyTest : public PanelTest {
 protected:
  // xor-csv.net opened (xor.csv as its training and testing data, classes "even" and
  // "odd"), trained, its weights and the network saved and opened again: the weights as
  // corvalo-predict reads them from their file (which keeps 6 digits of each).
  void SetUp() override {
    PanelTest::SetUp();
    for (const char* name : {"xor-csv.net", "xor.csv", "xor.tst"})
      fs::copy_file(std::string(CORVALO_EXAMPLES_DIR) + "/" + name, dir + "/" + name);
    fs::create_directory(dir + "/out");
    EXPECT_FALSE(w->isMenuItemEnabled(Id::ApplyToFile)) << "no network";
    openNetworkFile(*w, dir + "/xor-csv.net");
    ASSERT_TRUE(flags.testingLoaded);
    EXPECT_FALSE(w->isMenuItemEnabled(Id::ApplyToFile)) << "no weights";
    enter(Id::Epochs, "40");
    desktop.random.fixSeed(5);
    ASSERT_TRUE(w->click(Id::Train));
    desktop.random.fixSeed(std::nullopt);
    waitForRunEnd();
    EXPECT_TRUE(w->isMenuItemEnabled(Id::ApplyToFile));
    hp.queueSaveFile(dir + "/xor-csv.wts", "wts");
    ASSERT_TRUE(w->click(Id::SaveWeights));
    ASSERT_TRUE(w->command(Id::SaveNetwork));
    ASSERT_TRUE(fs::exists(dir + "/xor-csv.scale"));
    openNetworkFile(*w, dir + "/xor-csv.net");
    ASSERT_TRUE(flags.weightsReady);
    EXPECT_TRUE(w->isMenuItemEnabled(Id::ApplyToFile));
    ASSERT_TRUE(hp.messages.empty()) << lastMessage();
  }

  // Apply to File with these answers to its two dialogs; false when the item did not run.
  bool apply(std::optional<std::string> input, std::optional<std::string> output = std::nullopt) {
    hp.queueOpenFile(std::move(input));
    if (output) hp.queueSaveFile(std::move(output));
    const bool ran = w->command(Id::ApplyToFile);
    hp.clearFileAnswers();  // a dialog that did not come must not answer a later one
    return ran;
  }

  // The folder's entries, for "nothing was left behind".
  size_t entries(const std::string& folder) const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
  }
};

#ifdef CORVALO_PREDICT
// corvalo-predict's answers to `input` for the saved network, into `output`.
void predict(const std::string& dir, const std::string& input, const std::string& output) {
  const std::string command = "cd '" + dir + "' && '" CORVALO_PREDICT "' xor-csv.net " + input + " --output " +
                              output + " --quiet";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
#endif

TEST_F(ApplyTest, TestAndApplyWriteWhatCorvaloPredictWrites) {
#ifndef CORVALO_PREDICT
  GTEST_SKIP() << "corvalo-predict is not built";
#else
  ASSERT_NO_FATAL_FAILURE(predict(dir, "xor.csv", "predicted.csv"));
  ASSERT_NO_FATAL_FAILURE(predict(dir, "xor.tst", "predicted.out"));
  const std::string csv = readAll(dir + "/predicted.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\r')), "a,b,result,result=even,result=odd,predicted_result");

  hp.queueSaveFile(dir + "/out/tested.csv", "csv");
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_EQ(hp.saveDialogs.back().initialName, "xor-predicted.csv");
  EXPECT_EQ(readAll(dir + "/out/tested.csv"), csv);
  EXPECT_EQ(settings.outputFile, dir + "/out/tested.csv");
  EXPECT_EQ(w->text(Id::StatusText), "Wrote 4 patterns to tested.csv");

  const struct {
    const char* input;
    const char* output;
    const char* offered;  // the save dialog's initial name
    const char* kind;     // its default extension
    const char* expected;
  } cases[] = {
      {"xor.csv", "applied.csv", "xor-predicted.csv", "csv", "predicted.csv"},
      {"xor.tst", "applied.out", "xor.out", "out", "predicted.out"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(apply(dir + "/" + c.input, dir + "/out/" + c.output));
    const FileDialogSpec& opened = hp.openDialogs.back();
    EXPECT_STREQ(opened.title, "Apply to File");
    ASSERT_FALSE(opened.filters.empty());
    EXPECT_STREQ(opened.filters[0].pattern, "*.tst;*.trn;*.csv");
    const FileDialogSpec& saved = hp.saveDialogs.back();
    EXPECT_EQ(saved.initialName, c.offered);
    EXPECT_STREQ(saved.defaultExtension, c.kind);
    EXPECT_TRUE(saved.overwritePrompt);
    EXPECT_EQ(readAll(dir + "/out/" + c.output), readAll(dir + "/" + c.expected)) << c.input;
    EXPECT_EQ(w->text(Id::StatusText), std::string("Wrote 4 patterns to ") + c.output);
  }
  // Apply leaves the testing data as they were.
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "xor.csv");
  EXPECT_FALSE(flags.networkDirty);

  // Test on a testing file (.tst) still writes the output file.
  loadTesting(dir + "/xor.tst");
  hp.queueSaveFile(dir + "/out/tested.out", "out");
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_EQ(readAll(dir + "/out/tested.out"), readAll(dir + "/predicted.out"));
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
#endif
}

// Cancel in the input dialog, in the output dialog or in the progress dialog: no file,
// no message, nothing of the session changed.
TEST_F(ApplyTest, CancelAnywhereChangesNothing) {
  const struct {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<size_t> cancelProgressAt;
    size_t saveDialogs;  // shown by this case
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 0},
      {dir + "/xor.csv", std::nullopt, std::nullopt, 1},
      {dir + "/xor.tst", dir + "/out/a.out", 0, 1},
      {dir + "/xor.csv", dir + "/out/a.csv", 0, 1},
  };
  const std::string status = w->text(Id::StatusText);
  for (const auto& c : cases) {
    const size_t before = hp.saveDialogs.size();
    hp.cancelProgressAt = c.cancelProgressAt;
    hp.progressUpdates.clear();
    ASSERT_TRUE(apply(c.input, c.output));
    EXPECT_EQ(hp.saveDialogs.size() - before, c.saveDialogs);
    EXPECT_EQ(entries(dir + "/out"), 0u) << "no output and no temporary";
    EXPECT_TRUE(hp.messages.empty()) << lastMessage();
    EXPECT_EQ(w->text(Id::StatusText), status);
    if (c.cancelProgressAt) {
      ASSERT_FALSE(hp.progressUpdates.empty());
      EXPECT_EQ(hp.progressUpdates[0].caption, "Applying the network to " + fs::path(*c.input).filename().string());
    }
  }
  EXPECT_FALSE(flags.networkDirty);
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "xor.csv");
}

// A row that cannot be used, an input that cannot be read and an output that cannot be
// written are each told in a box naming the file (and the line); an existing output file
// stays as it was and no temporary is left.
TEST_F(ApplyTest, FaultsAreToldAndLeaveNoOutput) {
  const struct {
    const char* input;
    const char* content;  // nullptr: the file as it is (gone.csv: none)
    const char* output;
    const char* text;
    const char* caption;
  } cases[] = {
      {"bad.csv", "a,b\n0,1\n0,x\n1,1\n", "out/kept.csv", "Invalid CSV file bad.csv!\nLine 3: column 2: \"x\" is not a number",
       "Error"},
      {"bad.csv", "a,b,result\n0,1,odd\n1,1,maybe\n", "out/kept.csv",
       "Invalid CSV file bad.csv!\nLine 3: column 3: unknown class name \"maybe\"", "Error"},
      {"bad.tst", "[INPUTS] 2\n0 0\n0 zero\n", "out/kept.out", "Invalid Testing data file bad.tst!\nLine 3: \"zero\" is not a number",
       "Error"},
      {"bad.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 1\n", "out/kept.out",
       "Invalid Training data file bad.trn!\nbad.trn has 1 outputs; the network 2", "Error"},
      {"gone.csv", nullptr, "out/kept.csv", "Could not read file gone.csv!\nNo such file or directory", "Corvalo32"},
      {"xor.csv", nullptr, "missing/new.csv", "Could not write file new.csv!\nNo such file or directory", "Corvalo32"},
  };
  for (const auto& c : cases) {
    if (c.content) file(c.input, c.content);
    const std::string output = dir + "/" + c.output;
    if (fs::exists(fs::path(output).parent_path())) file(c.output, "kept");
    const size_t before = entries(dir + "/out");
    hp.messages.clear();
    ASSERT_TRUE(apply(dir + "/" + c.input, output));
    ASSERT_EQ(hp.messages.size(), 1u) << c.text;
    EXPECT_EQ(hp.messages[0].text, c.text);
    EXPECT_EQ(hp.messages[0].caption, c.caption);
    EXPECT_EQ(entries(dir + "/out"), before) << c.text;
    if (fs::exists(fs::path(output).parent_path())) {
      EXPECT_EQ(readAll(output), "kept") << c.text;
    }
    EXPECT_FALSE(fs::exists(dir + "/missing")) << c.text;
  }
}

}  // namespace
}  // namespace corvalo::test
