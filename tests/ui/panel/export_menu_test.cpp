// Export ONNX and Export C Source in the File menu: enabled with a network, their
// dialogs, and an export while a run trains the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <onnx/onnx_pb.h>

#include "../../core/export/onnx_eval.h"
#include "core/engine/random.h"
#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "panel_fixture.h"
#include "ui/desktop/desktop.h"

namespace corvalo::test {
namespace {

// Drives the two export commands on the headless panel with queued dialog answers, then reads the
// written files back through contents(), in binary so that the ONNX bytes arrive unchanged.
// Exporting needs a network, so the tests first load patterns and then click Test or Train to
// build one. The last test puts one trained network through three routes, the Test command, an
// ONNX evaluator and a compiled C program. It turns the text results into rows with numbers() and
// compares with expectClose().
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
  ASSERT_TRUE(w->click(Id::Test));  // builds the network
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ExportOnnx));
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ExportCSource));

  // New may ask about unsaved changes; No lets it drop the network without a save dialog.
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

  hp.queueSaveFile(std::nullopt);
  ASSERT_TRUE(w->command(Id::ExportOnnx));
  ASSERT_FALSE(hp.saveDialogs.empty());
  const FileDialogSpec& onnx = hp.saveDialogs.back();
  ASSERT_EQ(onnx.filters.size(), 2u);
  EXPECT_STREQ(onnx.filters[0].description, "ONNX Files (*.onnx)");
  EXPECT_STREQ(onnx.filters[0].pattern, "*.onnx");
  EXPECT_STREQ(onnx.defaultExtension, "onnx");
  EXPECT_TRUE(onnx.overwritePrompt);

  // The file name chosen here also names the generated code: net.c gives net_run and NET_INPUTS,
  // with a header net.h beside it.
  hp.queueSaveFile(dir + "/net.c");
  ASSERT_TRUE(w->command(Id::ExportCSource));
  const FileDialogSpec& c = hp.saveDialogs.back();
  EXPECT_STREQ(c.filters[0].description, "C Source Files (*.c)");
  EXPECT_STREQ(c.defaultExtension, "c");
  EXPECT_NE(contents(dir + "/net.c").find("void net_run(const float *input, float *output)"), std::string::npos);
  EXPECT_NE(contents(dir + "/net.h").find("#define NET_INPUTS 2"), std::string::npos);

  // The next dialog offers the name chosen last.
  hp.queueSaveFile(std::nullopt);
  w->command(Id::ExportCSource);
  EXPECT_EQ(hp.saveDialogs.back().initialName, "net.c");
  EXPECT_EQ(hp.saveDialogs.back().folder, dir) << "where net.c was written";
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
}

TEST_F(PanelTest, AFailedExportSaysWhichFile) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/xor.out");
  ASSERT_TRUE(w->click(Id::Test));
  // The folder "missing" is never created, so the write fails; the message gives the file name
  // without its folder.
  hp.queueSaveFile(dir + "/missing/net.onnx");
  w->command(Id::ExportOnnx);
  EXPECT_EQ(lastMessage(), "Could not write file net.onnx!");
}

TEST_F(PanelTest, ExportDuringARunTakesTheNetworkBetweenTwoEpochs) {
  loadTraining(xorTraining());
  // A huge epoch count, with tolerance and error margin at 0, keeps the run from ending by itself
  // before both exports are done.
  enter(Id::Epochs, "2000000000");
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->click(Id::Train));
  // Going past ten epochs proves that training is under way before the first export.
  pumpUntil([] { return trainingRun.epochCount.load() > 10; });
  ASSERT_TRUE(w->isMenuItemEnabled(Id::ExportOnnx));

  hp.queueSaveFile(dir + "/during.onnx");
  ASSERT_TRUE(w->command(Id::ExportOnnx));
  hp.queueSaveFile(dir + "/during.c");
  ASSERT_TRUE(w->command(Id::ExportCSource));
  EXPECT_FALSE(w->isEnabled(Id::Train)) << "the run goes on";
  // The click only asks the run to stop, so its end is awaited before the results are checked.
  w->click(Id::Stop);
  waitForRunEnd();
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
  EXPECT_FALSE(contents(dir + "/during.onnx").empty());
  EXPECT_NE(contents(dir + "/during.c").find("during_run"), std::string::npos);
}

// One row per line, read up to the first field that is not a number: "1 0 0 flat" gives 1, 0, 0.
// Lines without a leading number are left out, so blank lines add no rows.
std::vector<std::vector<double>> numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The error is relative for expected values above 1 in size and absolute below that. With
// tolerance 1e-5, an expected 200000 may be off by 2, an expected 0.5 by 0.00001. The size checks
// come first because the loops index both tables alike.
void expectClose(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& expected,
                 double tolerance) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t p = 0; p < got.size(); ++p) {
    ASSERT_EQ(got[p].size(), expected[p].size());
    for (size_t i = 0; i < got[p].size(); ++i)
      EXPECT_LE(std::fabs(got[p][i] - expected[p][i]) / std::max(1.0, std::fabs(expected[p][i])), tolerance)
          << "pattern " << p << " output " << i;
  }
}

// Raw CSV data in, raw answers out: the exports apply the scaling the way the program
// does, so they reproduce what Test writes for a CSV testing set.
TEST_F(PanelTest, ExportsOfAScaledCsvNetworkTakeRawInputsAndGiveRawTargets) {
  // Columns count from 1, so 3 and 4 are price and kind, and area and rooms remain as inputs. Kind
  // takes one output per class, which makes 1 + 3 = 4 outputs.
  settings.targetColumns = {3, 4};
  loadTraining(file("houses.csv",
                    "area;rooms;price;kind\n80;3;210000,5;flat\n140;5;455000;house\n"
                    "60;2;150000;flat\n200;6;620000;villa\n"));
  loadTesting(file("ask.csv", "area;rooms\n100;4\n250;7\n70;2\n"));
  enter(Id::Epochs, "50");
  // The seed is fixed only around the click that starts training, to make the run's random start
  // repeatable.
  desktop.random.fixSeed(21);
  ASSERT_TRUE(w->click(Id::Train));
  desktop.random.fixSeed(std::nullopt);
  waitForRunEnd();
  hp.queueSaveFile(dir + "/ask-predicted.csv");
  ASSERT_TRUE(w->click(Id::Test));
  // The rows as read, then the price, flat, house and villa outputs and the class name.
  std::istringstream answers(contents(dir + "/ask-predicted.csv"));
  std::string line;
  std::getline(answers, line);
  // The file ends its lines with CR LF and getline removes only the LF, hence the trailing \r.
  EXPECT_EQ(line, "area;rooms;predicted_price;kind=flat;kind=house;kind=villa;predicted_kind\r");
  std::string fields;
  while (std::getline(answers, line)) {
    // Blanks in place of semicolons let >> split the row. The two inputs are read off and the rest
    // kept; numbers() later stops at the class name.
    std::replace(line.begin(), line.end(), ';', ' ');
    std::istringstream row(line);
    std::string area, rooms;
    row >> area >> rooms;
    fields += std::string(std::istreambuf_iterator<char>(row), {}) + "\n";
  }
  const auto expected = numbers(fields);
  // The C export is held to the outputs that Test keeps with the testing set.
  std::vector<std::vector<double>> outputs;
  for (uint32_t p = 0; p < testingSet.count; ++p)
    outputs.emplace_back(testingSet.outputs[p], testingSet.outputs[p] + 4);
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(expected[0].size(), 4u);  // the price, then flat, house, villa
  EXPECT_GT(expected[1][0], 1000.0) << "the price is in its own units";

  hp.queueSaveFile(dir + "/houses.onnx");
  ASSERT_TRUE(w->command(Id::ExportOnnx));
  onnx::ModelProto model;
  ASSERT_TRUE(model.ParseFromString(contents(dir + "/houses.onnx")));
  // The same three rows as ask.csv, in the same order and unscaled, since the model must do the
  // scaling itself.
  Tensor x{{3, 2}, {100, 4, 250, 7, 70, 2}};
  const Tensor y = evaluate(model, x);
  std::vector<std::vector<double>> onnxRows;
  // The values lie row after row, four to a pattern: pattern 1 takes indexes 4 to 7.
  for (size_t p = 0; p < 3; ++p) onnxRows.emplace_back(y.values.begin() + 4 * p, y.values.begin() + 4 * (p + 1));
  expectClose(onnxRows, expected, 1e-5);
  bool described = false;
  // The class name villa comes from the training file, so finding it shows that the class names
  // travel with the model.
  for (const auto& e : model.metadata_props())
    described = described || (e.key() == "csv_scaling" && e.value().find("villa") != std::string::npos);
  EXPECT_TRUE(described);

  // Skipping leaves the test at once, so the compiler part stays behind the ONNX checks, which
  // need no compiler.
  if (std::system("command -v cc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler (cc) on PATH";
  hp.queueSaveFile(dir + "/houses.c");
  ASSERT_TRUE(w->command(Id::ExportCSource));
  // Nine significant digits are enough to carry a float through text without loss, and one line
  // per pattern suits numbers().
  file("main.c",
       "#include <stdio.h>\n#include \"houses.h\"\nint main(void) {\n"
       "  static const float in[3][2] = {{100, 4}, {250, 7}, {70, 2}};\n  float out[HOUSES_OUTPUTS];\n"
       "  for (int p = 0; p < 3; ++p) {\n    houses_run(in[p], out);\n"
       "    for (int k = 0; k < HOUSES_OUTPUTS; ++k) printf(\"%.9g \", out[k]);\n    printf(\"\\n\");\n  }\n"
       "  return 0;\n}\n");
  // The steps are joined by &&, so a failed compile or a failing program gives a nonzero status;
  // -Werror makes any warning in the generated source count as a failure.
  const std::string build = "cd '" + dir +
                            "' && cc -std=c99 -O2 -Wall -Wextra -pedantic -Werror -o houses houses.c main.c -lm"
                            " && ./houses > c.out";
  ASSERT_EQ(std::system(build.c_str()), 0);
  expectClose(numbers(contents(dir + "/c.out")), outputs, 1e-6);
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
}

}  // namespace
}  // namespace corvalo::test
