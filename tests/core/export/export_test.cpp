// Export round trips: the example networks, trained a little, exported as ONNX and as C;
// the ONNX model (checked, then evaluated by a small evaluator of its own and by the
// onnx package) and the compiled C file must reproduce the program's output file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include "../engine/probe.h"
#include "../formats/panel_fixture.h"
#include "core/engine/random.h"
#include "core/export/export_model.h"
#include "core/formats/csv/csv_reader.h"
#include "core/session/commands.h"
#include "onnx_eval.h"

namespace corvalo::test {
namespace {

using Rows = std::vector<std::vector<double>>;

// Reads the leading numbers of each line and stops at the first field that is not one. A line that
// is blank or starts with text yields no row, so rows count patterns and not lines.
Rows readRows(const std::string& path) {
  Rows rows;
  std::istringstream in(readAll(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    double v;
    while (fields >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// Largest |a - b| / max(1, |b|) over two tables of the same shape.
double largestError(const Rows& got, const Rows& expected) {
  // A difference in shape is recorded as a failure, and the part both tables share is still
  // compared. The error is absolute for expected values up to 1 and relative above: 200.001
  // against 200 counts as 0.001 / 200 = 5e-6.
  EXPECT_EQ(got.size(), expected.size());
  double worst = 0.0;
  for (size_t p = 0; p < std::min(got.size(), expected.size()); ++p) {
    EXPECT_EQ(got[p].size(), expected[p].size()) << "pattern " << p;
    for (size_t i = 0; i < std::min(got[p].size(), expected[p].size()); ++i)
      worst = std::max(worst, std::fabs(got[p][i] - expected[p][i]) / std::max(1.0, std::fabs(expected[p][i])));
  }
  return worst;
}

bool commandWorks(const std::string& command) {
  // The parentheses run the command in a subshell, so that the outer redirection silences all of
  // it while a redirection inside, such as the one into c.out, still takes effect.
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Keeps a path with spaces, such as "my net 2.c", one shell argument. The string must not contain
// a single quote itself.
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// The model exported as C, compiled with a driver and run on `inputsFile` (one pattern a
// line): its outputs, or none after a failure.
Rows compiledCOutputs(const TempDir& dir, const ExportModel& model, const std::string& inputsFile) {
  // A name with a space and a digit: the identifier must still be valid C.
  const std::string source = dir.path("my net 2.c");
  // Writes the header next to the source as well, which is where the driver's #include looks for
  // it.
  const ExportResult written = writeCSource(model, source);
  if (!written.ok) {
    ADD_FAILURE() << written.error;
    return {};
  }
  // The driver uses the names derived from the file name, my_net_2_run and the MY_NET_2_ macros,
  // so a different derivation fails to compile. It runs one pattern after another until scanf
  // finds no further number. Nine significant digits are enough to bring a float back unchanged.
  const std::string driver = dir.write(
      "driver.c",
      "#include <stdio.h>\n#include \"my net 2.h\"\n"
      "int main(void) {\n  float in[MY_NET_2_INPUTS], out[MY_NET_2_OUTPUTS];\n  int k;\n"
      "  for (;;) {\n    for (k = 0; k < MY_NET_2_INPUTS; ++k) if (scanf(\"%f\", &in[k]) != 1) return 0;\n"
      "    my_net_2_run(in, out);\n"
      "    for (k = 0; k < MY_NET_2_OUTPUTS; ++k) printf(\"%.9g \", out[k]);\n    printf(\"\\n\");\n  }\n}\n");
  const std::string program = dir.path("net");
  const std::string cOut = dir.path("c.out");
  // With -pedantic and -Werror a mere warning in the generated C fails the test. The program is
  // run only if the compiler succeeded, and -lm comes after the sources because the linker may
  // resolve libraries in order.
  if (!commandWorks("cc -std=c99 -O2 -Wall -Wextra -pedantic -Werror -o " + shellQuoted(program) + " " +
                    shellQuoted(source) + " " + shellQuoted(driver) + " -lm") ||
      !commandWorks(shellQuoted(program) + " <" + shellQuoted(inputsFile) + " >" + shellQuoted(cOut))) {
    ADD_FAILURE() << "the C export did not compile or run";
    return {};
  }
  return readRows(cOut);
}

// The parameter is the base name of an example network. A test calls prepare() first, which leaves
// the trained network, the output file with its parsed rows, and the inputs as text; the expect
// functions then compare an export with those.
class ExportRoundTrip : public PanelTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Opens the example, trains a few epochs of its method, and writes the output file of
  // its testing set. With `saturate`, two of every three neurons then get a bias of +200
  // or -200, so that their net inputs lie far beyond the clamp at +-50.
  void prepare(const std::string& example, bool saturate = false) {
    const std::string base = std::string(CORVALO_EXAMPLES_DIR) + "/" + example;
    ASSERT_TRUE(readNetworkFile(session, base + ".net"));
    // layerCount includes the input and output layers, so the number of hidden layers is two less.
    panel->setText(Id::HiddenLayers, std::to_string(settings.layerCount - 2));
    ASSERT_TRUE(readTrainingFile(session, settings.trainingFile));
    // The seed is fixed while the network is built, so the initial weights are the same in each
    // run, and released again afterwards.
    session.random.fixSeed(11);
    buildNetwork();
    session.random.fixSeed(std::nullopt);
    // The method goes first because setMethod can itself replace the rates, as it does for Rprop;
    // the gain then has the last word.
    network->setMethod(parseTrainingMethod(settings.methodName));
    network->setRates(settings.gain);
    uint32_t correct = 0;
    float maximum = 0.0f;
    for (int e = 0; e < 30; ++e)
      network->trainEpoch(trainingSet.inputs, trainingSet.outputs, trainingSet.count, correct, maximum, session.random);
    if (saturate) {
      // Done after training, so no update can move the biases again, and before the output file is
      // written, so the expected rows already show the saturation. In a layer of five, neurons 0
      // and 3 get +200, 1 and 4 get -200, and 2 keeps its own.
      NeuralNetProbe probe{*network};
      for (int32_t i = 1; i < settings.layerCount; ++i)
        for (int32_t j = 0; j < settings.layerSizes[i]; ++j)
          if (j % 3 != 2) probe.biases()[i][j] = j % 3 == 0 ? 200.0f : -200.0f;
    }
    ASSERT_TRUE(readTestingFile(session, settings.testFile));
    outputFile = dir.path(example + ".out");
    ASSERT_TRUE(writeOutputFile(session, outputFile));
    expected = readRows(outputFile);
    ASSERT_EQ(expected.size(), testingSet.count);

    // The testing inputs as text, one pattern a line, for the programs that run outside this
    // process. "%.9g" lets them read back the very floats the engine used.
    std::string inputs;
    char number[32];
    for (uint32_t p = 0; p < testingSet.count; ++p) {
      for (int32_t i = 0; i < settings.inputCount(); ++i) {
        std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(testingSet.inputs[p][i]));
        inputs += number;
      }
      inputs += "\n";
    }
    inputsFile = dir.write("inputs.txt", inputs);
  }

  // The engine's own outputs, kept by the output file writer in full precision.
  Rows engineOutputs() const {
    // Usable only after prepare(), since writing the output file is what fills testingSet.outputs.
    Rows rows;
    for (uint32_t p = 0; p < testingSet.count; ++p)
      rows.emplace_back(testingSet.outputs[p], testingSet.outputs[p] + settings.outputCount());
    return rows;
  }

  // Checks the file in two stages: first that the model is well formed and describes the network,
  // then that evaluating it on the testing set gives the expected rows.
  void expectOnnxReproduces() {
    const std::string path = dir.path("model.onnx");
    const ExportResult written = writeOnnx(exportModelOf(*network), path);
    ASSERT_TRUE(written.ok) << written.error;
    onnx::ModelProto model;
    ASSERT_TRUE(model.ParseFromString(readAll(path)));
    // The checker reports an invalid model by throwing, so the absence of an exception is the
    // whole result.
    EXPECT_NO_THROW(onnx::checker::check_model(model));

    EXPECT_EQ(model.producer_name(), "Corvalo");
    EXPECT_FALSE(model.producer_version().empty());
    ASSERT_EQ(model.opset_import_size(), 1);
    EXPECT_GE(model.opset_import(0).version(), 13);
    // The metadata is a repeated list of key and value pairs; a map makes it searchable by key. A
    // key that is absent reads as an empty string and so fails the comparisons below.
    std::map<std::string, std::string> meta;
    for (const auto& e : model.metadata_props()) meta[e.key()] = e.value();
    // The sizes are joined by single spaces, input layer first: a 2-3-1 network gives "2 3 1".
    std::string sizes;
    for (int32_t i = 0; i < settings.layerCount; ++i) sizes += (i ? " " : "") + std::to_string(settings.layerSizes[i]);
    EXPECT_EQ(meta["layer_sizes"], sizes);
    EXPECT_EQ(meta["method"], methodToken(network->getMethod()));
    const auto& input = model.graph().input(0);
    EXPECT_EQ(input.name(), "input");
    EXPECT_EQ(input.type().tensor_type().elem_type(), onnx::TensorProto_DataType_FLOAT);
    // The first dimension is symbolic, so one model takes any number of patterns; only the width
    // of a row is fixed.
    EXPECT_EQ(input.type().tensor_type().shape().dim(0).dim_param(), "N");
    EXPECT_EQ(input.type().tensor_type().shape().dim(1).dim_value(), settings.inputCount());
    EXPECT_EQ(model.graph().output(0).name(), "output");
    EXPECT_EQ(model.graph().output(0).type().tensor_type().shape().dim(1).dim_value(), settings.outputCount());

    // All patterns go in as one batch, laid out row after row. The result is cut up the same way
    // below: row p starts at p * dims[1].
    Tensor x;
    x.dims = {static_cast<int64_t>(testingSet.count), settings.inputCount()};
    for (uint32_t p = 0; p < testingSet.count; ++p)
      x.values.insert(x.values.end(), testingSet.inputs[p], testingSet.inputs[p] + settings.inputCount());
    const Tensor y = evaluate(model, x);
    ASSERT_EQ(y.dims, (std::vector<int64_t>{x.dims[0], settings.outputCount()}));
    Rows got;
    for (int64_t p = 0; p < y.dims[0]; ++p)
      got.emplace_back(y.values.begin() + p * y.dims[1], y.values.begin() + (p + 1) * y.dims[1]);
    EXPECT_LE(largestError(got, expected), 1e-5);
  }

  // The skip leaves only this helper, so a test that also checks ONNX should call it last, as the
  // saturation test does.
  void expectCReproduces() {
    if (!commandWorks("command -v cc")) GTEST_SKIP() << "no C compiler (cc) on PATH";
    const Rows got = compiledCOutputs(dir, exportModelOf(*network), inputsFile);
    EXPECT_LE(largestError(got, expected), 1e-6);
    // The output file is text, so the C results are compared with the engine's floats as well,
    // where no formatting lies in between.
    EXPECT_LE(largestError(got, engineOutputs()), 1e-6);
  }

  std::string outputFile;
  std::string inputsFile;
  Rows expected;
};

// Adds nothing to PanelTest but a suite name of its own; the tests on classes use it too, not just
// those on failures.
class ExportFailure : public PanelTest {};

TEST_P(ExportRoundTrip, OnnxModelReproducesTheOutputFile) {
  prepare(GetParam());
  expectOnnxReproduces();
}

TEST_P(ExportRoundTrip, CompiledCSourceReproducesTheOutputFile) {
  prepare(GetParam());
  expectCReproduces();
}

TEST_P(ExportRoundTrip, OnnxPackageAcceptsTheModelAndReproducesTheOutputFile) {
  // Tested before prepare(), so that a machine without the packages does not train a network for
  // nothing.
  if (!commandWorks("/usr/bin/python3 -c 'import onnx, numpy'"))
    GTEST_SKIP() << "/usr/bin/python3 with the onnx and numpy packages is not installed";
  prepare(GetParam());
  const std::string model = dir.path("model.onnx");
  ASSERT_TRUE(writeOnnx(exportModelOf(*network), model).ok);
  // The script gets the model, the inputs, the expected outputs and the tolerance, and its exit
  // status is the verdict.
  EXPECT_TRUE(commandWorks("/usr/bin/python3 " + shellQuoted(CORVALO_SOURCE_DIR "/tests/core/export/check_onnx.py") +
                           " " + shellQuoted(model) + " " + shellQuoted(inputsFile) + " " + shellQuoted(outputFile) +
                           " 1e-5"));
}

TEST_P(ExportRoundTrip, SaturatedNetInputsFollowTheEngineClamp) {
  prepare(GetParam(), true);
  // The clamp is reached: some output is exactly 0 or 1.
  bool clamped = false;
  // If no output were pinned at a limit, the comparisons below would say nothing about the clamp,
  // so the test stops here in that case.
  for (const auto& row : engineOutputs())
    for (double v : row) clamped = clamped || v == 0.0 || v == 1.0;
  ASSERT_TRUE(clamped);
  expectOnnxReproduces();
  expectCReproduces();
}

// Two examples for each of the four tests above.
INSTANTIATE_TEST_SUITE_P(Examples, ExportRoundTrip, ::testing::Values("xor", "digits"));

// Every combination of hidden and output units, with and without the maps of a CSV
// scaling: the ONNX model (run by the evaluator here and by the onnx package) and the
// compiled C source give the engine's own outputs. Hand-set weights, and biases that put
// one neuron of each layer beyond the clamp at +-50.
struct UnitCase {
  HiddenActivation hidden;
  OutputActivation output;
  // Also turns on the output maps, except with softmax, whose outputs stay unmapped.
  bool maps;
};

// SetUp builds a small network and its export model, runs 16 patterns through the engine, and
// keeps inputs and results both as files and in memory. The tests only export the model and
// compare.
class ExportUnits : public ::testing::TestWithParam<UnitCase> {
 protected:
  void SetUp() override {
    const UnitCase c = GetParam();
    // The units must be chosen before the network is constructed from these settings.
    settings.hiddenActivation = c.hidden;
    settings.outputActivation = c.output;
    const ProfileInt sizes[] = {3, 5, 4, 3};
    Random draws;  // weights that the test replaces
    net = std::make_unique<NeuralNet>(4, sizes, -10, 10, settings, draws);
    ASSERT_TRUE(net->isConstructed());
    // A small generator with a fixed start, so each run sees the same weights and inputs. The
    // unsigned state wraps around by definition; state >> 8 leaves 24 bits, and dividing by
    // 16777216, which is 2^24, brings them into [0, 1) before they are stretched to the scale.
    uint32_t state = 12345u;
    auto next = [&state](double scale) {  // uniform in [-scale, scale)
      state = state * 1664525u + 1013904223u;
      return static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0) * scale);
    };
    NeuralNetProbe probe{*net};
    for (int32_t i = 1; i < 4; ++i)
      for (int32_t j = 0; j < sizes[i]; ++j) {
        // Neuron 0 of each layer gets the large bias; the others stay in the range where the units
        // really vary. Bias and weights share one sequence of draws, so changing this order
        // changes the whole network.
        probe.biases()[i][j] = j == 0 ? 60.0f : next(1.0);
        for (int32_t k = 0; k < sizes[i - 1]; ++k) probe.weights()[i][j][k] = next(2.0);
      }
    model = exportModelOf(*net);
    if (c.maps) {
      // Each map is an offset and a range. Inputs are divided: 2.5 with {1.5, 2} becomes (2.5 -
      // 1.5) / 2 = 0.5. Outputs are multiplied back: 0.5 with {10, 4} becomes 0.5 * 4 + 10 = 12.
      // The third map, {0, 1}, changes nothing.
      model.inputMaps = {{1.5, 2.0}, {-3.0, 0.5}, {0.0, 1.0}};
      if (c.output != OutputActivation::Softmax) model.outputMaps = {{10.0, 4.0}, {-2.0, 0.25}, {0.0, 1.0}};
    }
    std::string text, expectedText;
    char number[32];
    for (int p = 0; p < 16; ++p) {
      // The network itself knows nothing of the maps, so they are applied by hand around
      // computeOutputs. The files hold raw inputs and mapped outputs, which means an export has to
      // do the mapping itself to match.
      float raw[3], in[3], out[3];
      for (int k = 0; k < 3; ++k) {
        raw[k] = next(3.0);
        const ColumnMap m = c.maps ? model.inputMaps[static_cast<size_t>(k)] : ColumnMap{};
        in[k] = static_cast<float>((static_cast<double>(raw[k]) - m.offset) / m.range);
        std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(raw[k]));
        text += number;
      }
      text += "\n";
      net->computeOutputs(in, out);
      std::vector<double> row;
      for (size_t k = 0; k < 3; ++k) {
        const ColumnMap m = model.outputMaps.empty() ? ColumnMap{} : model.outputMaps[k];
        // Computed in double and then narrowed to float, the type in which the exports return
        // their results.
        row.push_back(static_cast<float>(static_cast<double>(out[k]) * m.range + m.offset));
        std::snprintf(number, sizeof number, "%.9g ", row.back());
        expectedText += number;
      }
      expectedText += "\n";
      engine.push_back(row);
    }
    inputsFile = dir.write("inputs.txt", text);
    expectedFile = dir.write("expected.txt", expectedText);
  }

  std::string name() const {
    const UnitCase c = GetParam();
    return std::string(activationToken(c.hidden)) + "-" + activationToken(c.output) + (c.maps ? " mapped" : "");
  }

  TempDir dir;
  TrainingSettings settings;
  std::unique_ptr<NeuralNet> net;
  ExportModel model;
  Rows engine;
  std::string inputsFile, expectedFile;
};

TEST_P(ExportUnits, OnnxModelGivesTheEngineOutputs) {
  const std::string path = dir.path("model.onnx");
  const ExportResult written = writeOnnx(model, path);
  ASSERT_TRUE(written.ok) << written.error;
  onnx::ModelProto proto;
  ASSERT_TRUE(proto.ParseFromString(readAll(path)));
  Tensor x;
  x.dims = {static_cast<int64_t>(engine.size()), 3};
  // The inputs are read back from the file, so this evaluator, the Python script and the C program
  // all start from the same text.
  for (const auto& row : readRows(inputsFile))
    for (double v : row) x.values.push_back(static_cast<float>(v));
  const Tensor y = evaluate(proto, x);
  ASSERT_EQ(y.dims, (std::vector<int64_t>{x.dims[0], 3}));
  Rows got;
  for (int64_t p = 0; p < y.dims[0]; ++p) got.emplace_back(y.values.begin() + p * 3, y.values.begin() + (p + 1) * 3);
  EXPECT_LE(largestError(got, engine), 1e-5) << name();

  // Returns instead of skipping: the comparison above has already been made, and the onnx package
  // is a second opinion.
  if (!commandWorks("/usr/bin/python3 -c 'import onnx, numpy'")) return;
  EXPECT_TRUE(commandWorks("/usr/bin/python3 " + shellQuoted(CORVALO_SOURCE_DIR "/tests/core/export/check_onnx.py") +
                           " " + shellQuoted(path) + " " + shellQuoted(inputsFile) + " " + shellQuoted(expectedFile) +
                           " 1e-5"))
      << name();
}

TEST_P(ExportUnits, CompiledCSourceGivesTheEngineOutputs) {
  // The maps are part of the model, so the driver feeds raw inputs and the generated function must
  // return mapped outputs.
  if (!commandWorks("command -v cc")) GTEST_SKIP() << "no C compiler (cc) on PATH";
  EXPECT_LE(largestError(compiledCOutputs(dir, model, inputsFile), engine), 1e-6) << name();
}

// 3 hidden units * 3 output units * 2 settings of the maps = 18 cases, each used by both tests
// above.
std::vector<UnitCase> unitCases() {
  std::vector<UnitCase> cases;
  for (HiddenActivation h : {HiddenActivation::Sigmoid, HiddenActivation::Tanh, HiddenActivation::Relu})
    for (OutputActivation o : {OutputActivation::Sigmoid, OutputActivation::Linear, OutputActivation::Softmax})
      for (bool maps : {false, true}) cases.push_back({h, o, maps});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Units, ExportUnits, ::testing::ValuesIn(unitCases()));

// Class targets: an int64 ArgMax output per target and its names in the metadata, a
// name table and a function per target in C; a network without them keeps its one
// output. Two class targets around a numeric output, names that need escaping in C.
TEST_F(ExportFailure, ClassTargetsGetArgMaxOutputsAndNameTables) {
  // The five outputs are split as 0 and 1 for the first target, 2 for the number, 3 and 4 for the
  // second target.
  setTopology({2, 6, 5});
  buildNetwork();
  ExportModel model = exportModelOf(*network);
  // A quote and a backslash have to be escaped in C and in JSON, and the two bytes \xc3\xaf are
  // one UTF-8 letter that must pass through unchanged.
  const std::vector<std::string> first = {"a\"b?\\", "na\xc3\xafve"}, second = {"x", "y"};
  // Each entry gives the index of its first output and the names, whose count says how many
  // outputs belong to it. The gap at 2 shows that targets need not be adjacent.
  model.classes = {{0, first}, {3, second}};  // output 2 is a number

  std::vector<std::vector<float>> inputs;
  // A 5 by 5 grid from 0 to 1. Multiples of 0.25 are exact in a float and in the six decimals of
  // std::to_string, so the C program later reads the same inputs.
  for (int i = 0; i < 25; ++i) inputs.push_back({static_cast<float>(i % 5) * 0.25f, static_cast<float>(i / 5) * 0.25f});
  std::vector<std::string> expected;  // "first|second" of the largest outputs
  for (const auto& in : inputs) {
    float out[5];
    network->computeOutputs(in.data(), out);
    // The strict comparison gives a tie to the first name, as ArgMax does by default.
    expected.push_back(first[out[1] > out[0] ? 1 : 0] + "|" + second[out[4] > out[3] ? 1 : 0]);
  }

  const std::string onnxPath = dir.path("classes.onnx");
  ASSERT_TRUE(writeOnnx(model, onnxPath).ok);
  onnx::ModelProto proto;
  ASSERT_TRUE(proto.ParseFromString(readAll(onnxPath)));
  EXPECT_NO_THROW(onnx::checker::check_model(proto));
  // The raw outputs stay available as output 0; the two class outputs are added after it.
  ASSERT_EQ(proto.graph().output_size(), 3);
  EXPECT_EQ(proto.graph().output(0).name(), "output");
  for (int k : {1, 2}) {
    // The first target has no number in its name and counting starts at 2, a pattern that returns
    // in the metadata keys and the C functions.
    EXPECT_EQ(proto.graph().output(k).name(), k == 1 ? "class" : "class_2");
    EXPECT_EQ(proto.graph().output(k).type().tensor_type().elem_type(), onnx::TensorProto_DataType_INT64);
  }
  std::map<std::string, std::string> meta;
  for (const auto& e : proto.metadata_props()) meta[e.key()] = e.value();
  // The names form a JSON array: the quote and the backslash each gain a backslash, and the UTF-8
  // bytes stay as they are.
  EXPECT_EQ(meta["class_names"], "[\"a\\\"b?\\\\\",\"na\xc3\xafve\"]");
  EXPECT_EQ(meta["class_names_2"], "[\"x\",\"y\"]");
  Tensor x;
  x.dims = {25, 2};
  for (const auto& in : inputs) x.values.insert(x.values.end(), in.begin(), in.end());
  // The third argument picks the graph output to evaluate, one run per target.
  const Tensor a = evaluate(proto, x, "class"), b = evaluate(proto, x, "class_2");
  // One index per pattern, with no second dimension left over from the ArgMax.
  ASSERT_EQ(a.dims, (std::vector<int64_t>{25}));
  for (size_t p = 0; p < 25; ++p)
    EXPECT_EQ(first[static_cast<size_t>(a.values[p])] + "|" + second[static_cast<size_t>(b.values[p])], expected[p]);

  // The same network without class targets must show no trace of them. Parsing clears the message
  // first, so nothing of the earlier model remains in proto.
  ExportModel plain = exportModelOf(*network);
  ASSERT_TRUE(writeOnnx(plain, onnxPath).ok);
  ASSERT_TRUE(proto.ParseFromString(readAll(onnxPath)));
  EXPECT_EQ(proto.graph().output_size(), 1);
  for (const auto& e : proto.metadata_props()) EXPECT_EQ(e.key().find("class"), std::string::npos);

  if (!commandWorks("command -v cc")) GTEST_SKIP() << "no C compiler (cc) on PATH";
  const std::string source = dir.path("net.c");
  ASSERT_TRUE(writeCSource(model, source).ok);
  // The names are printed as "first|second", the form of `expected`. The exit status carries the
  // check of the two count macros, so a wrong count makes the run below fail.
  const std::string driver = dir.write("driver.c",
                                       "#include <stdio.h>\n#include \"net.h\"\n"
                                       "int main(void) {\n  float in[2];\n"
                                       "  while (scanf(\"%f %f\", &in[0], &in[1]) == 2)\n"
                                       "    printf(\"%s|%s\\n\", net_predict_class(in), net_predict_class_2(in));\n"
                                       "  return NET_CLASS_COUNT == 2 && NET_CLASS_2_COUNT == 2 ? 0 : 1;\n}\n");
  std::string text;
  for (const auto& in : inputs) text += std::to_string(in[0]) + " " + std::to_string(in[1]) + "\n";
  const std::string in = dir.write("in.txt", text), program = dir.path("net"), out = dir.path("names.txt");
  ASSERT_TRUE(commandWorks("cc -std=c99 -O2 -Wall -Wextra -pedantic -Werror -o " + shellQuoted(program) + " " +
                           shellQuoted(source) + " " + shellQuoted(driver) + " -lm"));
  ASSERT_TRUE(commandWorks(shellQuoted(program) + " <" + shellQuoted(in) + " >" + shellQuoted(out)));
  std::istringstream names(readAll(out));
  std::string line;
  for (size_t p = 0; p < 25; ++p) {
    ASSERT_TRUE(std::getline(names, line));
    // Whole lines are compared byte by byte, which also proves the escaping: the compiler has
    // turned the C literals back into the original names.
    EXPECT_EQ(line, expected[p]) << p;
  }
  // Overwrites net.c and net.h with the plain export before looking for leftovers in the header.
  ASSERT_TRUE(writeCSource(plain, source).ok);
  EXPECT_EQ(readAll(dir.path("net.h")).find("class"), std::string::npos);
}

// A network trained on a CSV class target exports with the target's classes.
TEST_F(ExportFailure, ACsvClassTargetBecomesTheExportsClasses) {
  CsvResult csv = readCsv(dir.write("t.csv", "a,b,kind\n0,0,even\n0,1,odd\n1,1,even\n"), CsvRequest{});
  ASSERT_EQ(csv.status, CsvResult::Status::Ok) << csv.fault;
  // The scaling found by the CSV reader is what carries the class names, so the export is made
  // from the session here and not from the network alone.
  session.currentScaling = csv.scaling;
  // Two inputs for columns a and b, and one output for each of the two kinds.
  setTopology({2, 3, 2});
  buildNetwork();
  const ExportModel model = exportModelOf(session);
  ASSERT_EQ(model.classes.size(), 1u);
  EXPECT_EQ(model.classes[0].first, 0);
  EXPECT_EQ(model.classes[0].names, (std::vector<std::string>{"even", "odd"}));
}

// The folder and the last extension are dropped, and each byte that C does not allow becomes an
// underscore, so the two-byte letter in the seventh name gives two. A result that starts with a
// digit or an underscore gets "net_" in front. In ".c" the leading dot is no extension, which
// leaves "_c" and then "net__c".
TEST(CIdentifier, FileNamesBecomeValidIdentifiers) {
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"/home/u/digits.c", "digits"},    {"my net 2.c", "my_net_2"}, {"2layer.c", "net_2layer"},
      {"/a/b/_hidden.c", "net__hidden"}, {"x-y.z.c", "x_y_z"},       {".c", "net__c"},
      {"caf\xc3\xa9.c", "caf__"},        {"noext", "noext"},
  };
  for (const auto& c : cases) EXPECT_EQ(cIdentifier(c.file), c.name) << c.file;
}

TEST(CHeaderName, TheHeaderReplacesTheExtension) {
  EXPECT_EQ(headerNameFor("/x/net.c"), "/x/net.h");
  // The dot belongs to the folder, so there is no extension to replace and ".h" is appended.
  EXPECT_EQ(headerNameFor("/x.y/net"), "/x.y/net.h");
  EXPECT_EQ(headerNameFor("net.cc"), "net.h");
}

TEST_F(ExportFailure, UnwritableTargetsAreReportedAndTouchNothing) {
  setTopology({2, 2, 1});
  buildNetwork();
  const ExportModel model = exportModelOf(*network);
  // The folder does not exist, and the writers must report that and not create it.
  EXPECT_FALSE(writeOnnx(model, dir.path("missing/x.onnx")).ok);
  EXPECT_FALSE(writeCSource(model, dir.path("missing/x.c")).ok);

  // A C file named like its header would be overwritten by it.
  const std::string header = dir.write("x.h", "keep");
  const ExportResult r = writeCSource(model, header);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(".h"), std::string::npos);
  EXPECT_EQ(readAll(header), "keep");
  // The refused exports left nothing in the folder except x.h.
  EXPECT_EQ(dir.entryCount(), 1u);
}

// Writes beyond `bytes` fail (EFBIG) while it lives, as on a disk that has become full.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered, because the default action of SIGXFSZ ends
  // the process; ignored, the write fails with an error that the exporter can report. Only the
  // soft limit changes, so it can be raised again without privileges. Both settings hold for the
  // whole process, so the object should live as briefly as possible.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The reverse order of the constructor: the limit goes first, so no write can meet it once the
    // signal has its old handling back.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// The .c and .h change together or not at all: a failure of either leaves the previous
// pair (or what stood there) and no temporary.
TEST_F(ExportFailure, TheSourceAndHeaderPairChangesTogetherOrNotAtAll) {
  setTopology({2, 40, 1});  // a source of several kilobytes, a header of a few hundred bytes
  buildNetwork();
  const ExportModel model = exportModelOf(*network);
  namespace fs = std::filesystem;
  const std::string source = dir.path("m.c"), header = dir.path("m.h");
  enum class Fault { HeaderIsAFolder, SourceIsAFolder, DiskFullDuringSource };
  // The faults strike at different points: a folder in the place of either file keeps it from
  // being replaced, and the full disk stops the source halfway.
  for (const Fault fault : {Fault::HeaderIsAFolder, Fault::SourceIsAFolder, Fault::DiskFullDuringSource}) {
    SCOPED_TRACE(static_cast<int>(fault));
    // Removes a file as well as a folder, so each round starts without the leftovers of the one
    // before.
    fs::remove_all(source);
    fs::remove_all(header);
    if (fault == Fault::HeaderIsAFolder)
      fs::create_directory(header);
    else
      dir.write("m.h", "old h");
    if (fault == Fault::SourceIsAFolder)
      fs::create_directory(source);
    else
      dir.write("m.c", "old c");

    ExportResult r;
    if (fault == Fault::DiskFullDuringSource) {
      // 2000 bytes are fewer than the source needs and more than the header does, so it is the
      // source that fails. The limit is lifted at the end of this block, before the checks.
      FileSizeLimit full(2000);
      r = writeCSource(model, source);
    } else {
      r = writeCSource(model, source);
    }
    EXPECT_FALSE(r.ok);
    // A folder has no text to compare; for it, the count of entries below has to do.
    if (fault != Fault::HeaderIsAFolder) {
      EXPECT_EQ(readAll(header), "old h");
    }
    if (fault != Fault::SourceIsAFolder) {
      EXPECT_EQ(readAll(source), "old c");
    }
    // Exactly m.c and m.h, whether file or folder.
    EXPECT_EQ(dir.entryCount(), 2u) << "a temporary was left behind";
  }

  // Without a fault both are replaced.
  ASSERT_TRUE(writeCSource(model, source).ok);
  // The last round left two ordinary files, so this export replaces both. The prefix m_ comes from
  // the file name m.c.
  EXPECT_NE(readAll(header).find("void m_run(const float *input, float *output);"), std::string::npos);
  // Guards the disk-full case: a source of 2000 bytes or fewer would fit under the limit, and that
  // round would no longer meet a fault.
  EXPECT_GT(readAll(source).size(), 2000u) << "the disk-full case cut the source short";
}

}  // namespace
}  // namespace corvalo::test
