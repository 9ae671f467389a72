// The report on a labelled set, on a network with hand-set weights and known answers.
#include "core/report/report.h"
#include "core/report/report_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/engine/random.h"

namespace corvalo::test {
namespace {

// Two inputs, two outputs, no hidden layer: output k = sigmoid(10 x_k - 5), so an input
// of 1 answers 0.9933 and an input of 0 answers 0.0067 on its own output.
class Report : public ::testing::Test {
 protected:
  TrainingSettings settings;
  void SetUp() override {
    const int32_t sizes[] = {2, 2};
    Random draws;  // weights that the test replaces
    net = std::make_unique<NeuralNet>(2, sizes, -10, 10, settings, draws);
    ASSERT_TRUE(net->isConstructed());
    ASSERT_EQ(net->parameterCount(), 6u);
    const float parameters[] = {-5, 10, 0,    // bias of output 0, then its weights
                                -5, 0,  10};  // output 1
    net->setParameters(parameters);
  }
  SetReport reportOf(std::vector<std::vector<float>> rows, float margin) {
    data = std::move(rows);
    inputs.clear();
    targets.clear();
    for (auto& r : data) {
      inputs.push_back(&r[0]);
      targets.push_back(&r[2]);
    }
    return reportOn(*net, "labelled", inputs.data(), targets.data(), static_cast<uint32_t>(data.size()), margin);
  }

  std::unique_ptr<NeuralNet> net;
  std::vector<std::vector<float>> data;
  std::vector<const float*> inputs, targets;
};

TEST_F(Report, ConfusionMatrixAccuracyAndErrorsOfKnownAnswers) {
  const SetReport r = reportOf({{1, 0, 1, 0},   // class 0, answered 0
                                {0, 1, 0, 1},   // class 1, answered 1
                                {0, 1, 1, 0},   // class 0, answered 1
                                {1, 0, 0, 1},   // class 1, answered 0
                                {1, 0, 1, 0}},  // class 0, answered 0
                               0.1f);
  EXPECT_TRUE(r.oneHot);
  EXPECT_EQ(r.patterns, 5u);
  ASSERT_EQ(r.classes.size(), 1u);
  EXPECT_EQ(r.classes[0].confusion, (std::vector<std::vector<uint32_t>>{{2, 1}, {1, 1}}));
  EXPECT_EQ(r.classes[0].argMaxCorrect, 3u);
  EXPECT_EQ(r.correct, 3u);                        // the right answers err by 2 x 0.0067 each
  const double hit = 1.0 / (1.0 + std::exp(5.0));  // the error of a right answer per output
  const double miss = 1.0 - hit;
  // Each output errs by `hit` on three patterns and by `miss` on two.
  const double perOutput = std::sqrt((3 * hit * hit + 2 * miss * miss) / 5);
  for (float v : r.outputRms) EXPECT_NEAR(v, perOutput, 1e-5);
  EXPECT_NEAR(r.rms, std::sqrt((3 * 4 * hit * hit + 2 * 4 * miss * miss) / 5), 1e-5);
  EXPECT_EQ(r.rms, net->evaluateSet(inputs.data(), targets.data(), 5));

  const std::string text = formatReport({r});
  EXPECT_NE(text.find("labelled set: 5 patterns"), std::string::npos) << text;
  EXPECT_NE(text.find("accuracy          3 of 5 (60.000000 %)"), std::string::npos) << text;
  EXPECT_NE(text.find("              0      1\n       0      2      1\n       1      1      1\n"), std::string::npos)
      << text;
}

TEST_F(Report, TargetsThatAreNotOneHotGetNoMatrix) {
  for (const auto& rows :
       std::vector<std::vector<std::vector<float>>>{{{1, 0, 1, 0}, {0, 1, 0.5f, 0.5f}},  // a target neither 0 nor 1
                                                    {{1, 0, 1, 1}},                      // two ones
                                                    {{1, 0, 0, 0}}}) {                   // no one
    const SetReport r = reportOf(rows, 0.1f);
    EXPECT_FALSE(r.oneHot);
    EXPECT_TRUE(r.classes.empty());
    EXPECT_EQ(formatReport({r}).find("confusion"), std::string::npos);
  }
  const SetReport empty = reportOf({}, 0.1f);
  EXPECT_EQ(empty.patterns, 0u);
  EXPECT_EQ(empty.rms, 0.0f);
  EXPECT_EQ(empty.outputRms, (std::vector<float>{0.0f, 0.0f}));
}

// The loss trained on, named by the output units, and R squared of numeric targets:
// 1 - SSE / sum of squared deviations, by hand from the known answers.
TEST_F(Report, LossAndRSquaredOfKnownAnswers) {
  const auto a = [](float s) { return 1.0 / (1.0 + std::exp(-static_cast<double>(s))); };
  const SetReport r = reportOf({{1, 0, 0.9f, 0.2f}, {0, 1, 0.1f, 0.6f}, {0, 0, 0.3f, 0.1f}}, 0.1f);
  EXPECT_FALSE(r.oneHot);
  const double hi = a(5.0f), lo = a(-5.0f);
  const double e[3][2] = {{0.9f - hi, 0.2f - lo}, {0.1f - lo, 0.6f - hi}, {0.3f - lo, 0.1f - lo}};
  double loss = 0.0;
  for (const auto& row : e) loss += 0.5 * (row[0] * row[0] + row[1] * row[1]);
  EXPECT_NEAR(r.loss, loss / 3.0, 1e-6);
  EXPECT_EQ(r.lossName, "squared error");
  const double t0[] = {0.9f, 0.1f, 0.3f}, mean0 = (t0[0] + t0[1] + t0[2]) / 3.0;
  double dev = 0.0, sse = 0.0;
  for (int p = 0; p < 3; ++p) dev += (t0[p] - mean0) * (t0[p] - mean0), sse += e[p][0] * e[p][0];
  ASSERT_EQ(r.outputR2.size(), 2u);
  ASSERT_TRUE(r.outputR2[0]);
  EXPECT_NEAR(*r.outputR2[0], 1.0 - sse / dev, 1e-6);
  const std::string text = formatReport({r});
  EXPECT_NE(text.find("  loss              " + figureText(r.loss) + " (squared error)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  r squared by output\n       0  " + figureText(*r.outputR2[0])), std::string::npos) << text;
  // Targets that are all equal have no R squared; one-hot targets have accuracy instead.
  EXPECT_FALSE(reportOf({{1, 0, 0.5f, 0.5f}, {0, 1, 0.5f, 0.5f}}, 0.1f).outputR2[0]);
  EXPECT_TRUE(reportOf({{1, 0, 1, 0}, {0, 1, 0, 1}}, 0.1f).outputR2.empty());

  net->setActivations(HiddenActivation::Sigmoid, OutputActivation::Softmax);
  net->setWeightDecay(0.01f);
  EXPECT_EQ(reportOf({{1, 0, 1, 0}}, 0.1f).lossName, "cross-entropy + weight decay");
}

TEST_F(Report, CsvAndJsonHoldTheFiguresOfTheText) {
  SetReport r = reportOf({{1, 0, 1, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}}, 0.1f);
  r.name = "my, \"odd\" set";
  const std::string csv = formatReportCsv({r});
  EXPECT_EQ(csv.rfind("set,figure,row,column,value\n", 0), 0u) << csv;
  const std::string name = "\"my, \"\"odd\"\" set\"";
  for (const std::string& line :
       {name + ",patterns,,,3\n", name + ",rms," + ",," + figureText(r.rms) + "\n", name + ",correct,,,2\n",
        name + ",percent_correct,,,66.666667\n", name + ",output_rms,1,," + figureText(r.outputRms[1]) + "\n",
        name + ",accuracy,,,66.666667\n", name + ",confusion,0,1,1\n", name + ",confusion,1,1,1\n",
        name + ",collapsed,,,0\n"})
    EXPECT_NE(csv.find(line), std::string::npos) << line << " in\n" << csv;
  // One line per figure: 6 figures, 2 outputs, collapsed, 2 accuracy figures, 4 cells,
  // 4 figures for each of 2 classes and 3 for each of 2 averages.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 6 + 2 + 1 + 2 + 4 + 8 + 6);

  const SetReport plain = reportOf({{1, 0, 0.5f, 0.5f}}, 0.1f);
  EXPECT_EQ(formatReportCsv({plain}).find("confusion"), std::string::npos);

  const nlohmann::json j = reportJson({r, plain}, 42u);
  EXPECT_EQ(j["seed"], 42u);
  ASSERT_EQ(j["report"].size(), 2u);
  EXPECT_EQ(j["report"][0]["name"], r.name);
  EXPECT_EQ(j["report"][0]["confusion"], (nlohmann::json{{1, 1}, {0, 1}}));
  EXPECT_EQ(j["report"][0]["rms"], std::stod(figureText(r.rms)));
  EXPECT_FALSE(j["report"][1].contains("confusion"));
  EXPECT_TRUE(reportJson({}, std::nullopt)["seed"].is_null());
}

// The figures scikit-learn's classification_report gives for the same answers
// (zero_division=0): y_true and y_pred spelled out from each confusion matrix.
TEST(ReportByClass, FiguresAreThoseOfScikitLearn) {
  struct Case {
    std::vector<std::vector<uint32_t>> confusion;
    std::vector<std::vector<double>> perClass;  // precision, recall, f1, support
    std::vector<double> macro, weighted;        // precision, recall, f1
  };
  const Case cases[] = {
      {{{2, 1}, {1, 1}},
       {{2. / 3, 2. / 3, 2. / 3, 3}, {0.5, 0.5, 0.5, 2}},
       {7. / 12, 7. / 12, 7. / 12},
       {0.6, 0.6, 0.6}},
      // Class 1 is never answered (precision 0 / 0), class 3 neither occurs nor is
      // answered: it is left out of the macro average.
      {{{3, 0, 1, 0}, {2, 0, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 0}},
       {{0.6, 0.75, 2. / 3, 4}, {0, 0, 0, 2}, {0.8, 1, 8. / 9, 4}, {0, 0, 0, 0}},
       {0.466666667, 0.583333333, 0.518518519},
       {0.56, 0.7, 0.622222222}},
  };
  for (const Case& c : cases) {
    ClassReport r;
    r.confusion = c.confusion;
    const std::vector<ClassFigures> figures = classFigures(r);
    ASSERT_EQ(figures.size(), c.perClass.size());
    for (size_t k = 0; k < figures.size(); ++k) {
      EXPECT_NEAR(figures[k].precision, c.perClass[k][0], 1e-9) << k;
      EXPECT_NEAR(figures[k].recall, c.perClass[k][1], 1e-9) << k;
      EXPECT_NEAR(figures[k].f1, c.perClass[k][2], 1e-9) << k;
      EXPECT_EQ(figures[k].support, c.perClass[k][3]) << k;
    }
    const ClassFigures macro = macroAverage(r), weighted = weightedAverage(r);
    EXPECT_NEAR(macro.precision, c.macro[0], 1e-9);
    EXPECT_NEAR(macro.recall, c.macro[1], 1e-9);
    EXPECT_NEAR(macro.f1, c.macro[2], 1e-9);
    EXPECT_NEAR(weighted.precision, c.weighted[0], 1e-9);
    EXPECT_NEAR(weighted.recall, c.weighted[1], 1e-9);
    EXPECT_NEAR(weighted.f1, c.weighted[2], 1e-9);
  }
}

TEST_F(Report, ClassNamesLabelTheMatrixAndTheFiguresByClass) {
  const std::vector<std::vector<float>> rows = {{1, 0, 1, 0}, {0, 1, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}};
  data = rows;
  inputs.clear();
  targets.clear();
  for (auto& row : data) {
    inputs.push_back(&row[0]);
    targets.push_back(&row[2]);
  }
  const std::vector<std::string> names = {"Iris-versicolor", "cat"};
  const SetReport r = reportOn(*net, "labelled", inputs.data(), targets.data(), 5, 0.1f, {{0, names}});
  ASSERT_EQ(r.classes.size(), 1u);
  EXPECT_EQ(r.classes[0].names, names);
  const std::string text = formatReport({r});
  // Every column as wide as the longest name; rows named the same way.
  EXPECT_NE(text.find("                  Iris-versicolor             cat\n"
                      "  Iris-versicolor               2               1\n"
                      "              cat               1               1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    Iris-versicolor    0.666667   0.666667   0.666667          3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    macro average      0.583333   0.583333   0.583333          5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    weighted average   0.600000   0.600000   0.600000          5\n"), std::string::npos) << text;

  const nlohmann::json j = toJson(r);
  ASSERT_TRUE(j.contains("class_names")) << j.dump();
  EXPECT_EQ(j["class_names"], nlohmann::json(names));
  EXPECT_EQ(j["by_class"][1]["class"], "cat");
  EXPECT_EQ(j["by_class"][1]["support"], 2u);
  EXPECT_EQ(j["macro_average"]["f1"], 0.583333);
  EXPECT_NE(formatReportCsv({r}).find("labelled,class_name,0,,Iris-versicolor\n"), std::string::npos);

  // Names that do not fit the outputs, and targets that are not classes, are not kept.
  EXPECT_TRUE(reportOn(*net, "x", inputs.data(), targets.data(), 5, 0.1f, {{0, {"one"}}}).classes.at(0).names.empty());
  const float half[] = {0.5f, 0.5f};
  const float* halfTargets[] = {half};
  EXPECT_TRUE(reportOn(*net, "x", inputs.data(), halfTargets, 1, 0.1f, {{0, names}}).classes.empty());
  // Without names the classes go by their index, in the same columns.
  EXPECT_EQ(toJson(reportOf(rows, 0.1f))["by_class"][0]["class"], 0);
}

// A class target beside a numeric one: output 0 is numeric, outputs 1 to 3 the classes
// red, green and blue; output k answers sigmoid(10 x_k - 5) as above.
TEST(ReportMixedTargets, TheClassTargetGetsItsFiguresOnItsOwnOutputs) {
  TrainingSettings settings;
  const int32_t sizes[] = {4, 4};
  Random draws;  // weights that the test replaces
  NeuralNet net(2, sizes, -10, 10, settings, draws);
  ASSERT_TRUE(net.isConstructed());
  std::vector<float> parameters(20, 0.0f);
  for (size_t k = 0; k < 4; ++k) parameters[k * 5] = -5, parameters[k * 5 + 1 + k] = 10;
  net.setParameters(parameters.data());
  const std::vector<ClassOutputs> layout = {{1, {"red", "green", "blue"}}};
  // Numeric targets that vary, and ones that are 0 throughout: then every target is
  // one-hot over all four outputs, yet the layout keeps output 0 out of the classes.
  for (const float numeric : {1.0f, 0.0f}) {
    std::vector<std::vector<float>> rows = {{1, 1, 0, 0, 0.9f * numeric, 1, 0, 0},   // red, answered red
                                            {0, 0, 1, 0, 0.2f * numeric, 0, 1, 0},   // green, answered green
                                            {0, 1, 0, 0, 0.1f * numeric, 0, 0, 1},   // blue, answered red
                                            {1, 0, 0, 1, 0.8f * numeric, 0, 0, 1}};  // blue, answered blue
    std::vector<const float*> inputs, targets;
    for (auto& row : rows) inputs.push_back(&row[0]), targets.push_back(&row[4]);
    const SetReport r = reportOn(net, "labelled", inputs.data(), targets.data(), 4, 0.1f, layout);
    EXPECT_FALSE(r.oneHot) << numeric;
    ASSERT_EQ(r.classes.size(), 1u) << numeric;
    EXPECT_EQ(r.classes[0].firstOutput, 1);
    EXPECT_EQ(r.classes[0].confusion, (std::vector<std::vector<uint32_t>>{{1, 0, 0}, {0, 1, 0}, {1, 0, 1}}));
    EXPECT_EQ(r.classes[0].argMaxCorrect, 3u);
    EXPECT_EQ(r.outputRms.size(), 4u);
    EXPECT_EQ(r.outputR2.size(), 4u);
    if (numeric == 0.0f) continue;

    const std::string text = formatReport({r});
    for (const char* part : {"  r squared by output\n       0  ",
                             "  class target at outputs 1 to 3\n"
                             "  accuracy          3 of 4 (75.000000 %) by the largest of its outputs\n"
                             "  confusion matrix (rows: target class, columns: answered class)\n"
                             "            red  green   blue\n"
                             "     red      1      0      0\n"
                             "   green      0      1      0\n"
                             "    blue      1      0      1\n",
                             "    blue               1.000000   0.500000   0.666667          2\n"
                             "    macro average      0.833333   0.833333   0.777778          4\n"
                             "    weighted average   0.875000   0.750000   0.750000          4\n"})
      EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;

    // Rows and columns of the classes are their outputs; the averages' row the first.
    const std::string csv = formatReportCsv({r});
    for (const char* line : {"labelled,output_r2,0,,", "labelled,accuracy,1,,75.000000\n", "labelled,confusion,3,1,1\n",
                             "labelled,class_name,2,,green\n", "labelled,recall,3,,0.500000\n",
                             "labelled,macro_f1,1,,0.777778\n", "labelled,weighted_precision,1,,0.875000\n"})
      EXPECT_NE(csv.find(line), std::string::npos) << line << " in\n" << csv;

    const nlohmann::json j = toJson(r);
    EXPECT_FALSE(j.contains("confusion")) << j.dump();
    EXPECT_EQ(j["output_r2"].size(), 4u);
    ASSERT_EQ(j["classes"].size(), 1u) << j.dump();
    const nlohmann::json& c = j["classes"][0];
    EXPECT_EQ(c["first_output"], 1);
    EXPECT_EQ(c["class_names"], (nlohmann::json{"red", "green", "blue"}));
    EXPECT_EQ(c["accuracy"], 75.0);
    EXPECT_EQ(
        c["by_class"][2],
        (nlohmann::json{{"class", "blue"}, {"precision", 1.0}, {"recall", 0.5}, {"f1", 0.666667}, {"support", 2}}));
    EXPECT_EQ(c["macro_average"]["f1"], 0.777778);
    EXPECT_EQ(c["weighted_average"]["precision"], 0.875);
  }
}

}  // namespace
}  // namespace corvalo::test
