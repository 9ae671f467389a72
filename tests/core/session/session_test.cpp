// Sessions are values: two of them train at once, each on its own thread, and each
// ends with the bits it ends with alone.
#include "core/session/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/random.h"
#include "core/engine/run/run_driver.h"
#include "core/session/commands.h"
#include "core/session/files.h"
#include "core/session/port.h"
#include "core/settings/profile.h"
#include "temp_dir.h"

namespace corvalo {
namespace {

// A run's setup: the data, the topology and settings that differ between the two.
struct RunSetup {
  const char* file;
  ProfileInt hidden;
  TrainingMethod method;
  uint32_t epochs;
  float gain;
  float errorMargin;
  float patternClip;
  ProfileInt plotMem;  // cross-validation
  ProfileInt keepBest;
  ProfileInt prevSat;  // saturation prevention
  ProfileInt saturation;
  uint32_t seed;  // the session's: Randomize draws the weights from it
};

// What a run ends with, as bits.
struct Outcome {
  std::vector<uint32_t> parameters;
  std::vector<uint32_t> history;  // entry epoch, training error, testing error
  uint32_t epochs = 0;
  uint32_t rms = 0;
  uint32_t testing = 0;
  uint32_t correct = 0;  // of the last epoch
  StopReason reason = StopReason::None;
  bool operator==(const Outcome&) const = default;
};

class Quiet : public RunObserver {
 public:
  void entryRecorded() override {}
  void epochDone(const EpochFigures& f) override {
    ++epochs;
    correct = f.correct;
  }
  void runEnded() override {}
  uint32_t epochs = 0;
  uint32_t correct = 0;
};

// Loads, builds and trains one session on the calling thread; with `built`, the run
// starts once every session has built its network.
Outcome train(const RunSetup& setup, std::latch* built = nullptr) {
  Session s;
  s.settings.layerCount = 3;
  s.settings.layerSizes[1] = setup.hidden;
  s.settings.epochs = setup.epochs;
  s.settings.gain = setup.gain;
  s.settings.errorMargin = setup.errorMargin;
  s.settings.patternClip = setup.patternClip;
  s.settings.plotMem = setup.plotMem;
  s.settings.keepBest = setup.keepBest;
  s.settings.prevSat = setup.prevSat;
  s.settings.saturation = setup.saturation;
  s.settings.tolerance = 0.0f;
  Outcome out;
  if (!loadFile(s, FileKind::TrainingData, std::string(CORVALO_EXAMPLES_DIR) + "/" + setup.file)) return out;
  s.random.fixSeed(setup.seed);
  s.network = std::make_unique<NeuralNet>(s.settings.layerCount, s.settings.layerSizes, -10, 10, s.settings, s.random);
  if (!s.network->isConstructed()) return out;
  randomize(s);
  s.network->setRates(s.settings.gain);
  s.network->setMethod(setup.method);
  if (built) built->arrive_and_wait();
  Quiet quiet;
  prepareRun(s.run(), s.trainingSet.count);
  trainingWorker(s.run(), *s.network, s.trainingSet.inputs, s.trainingSet.outputs, s.trainingSet.count, quiet, 2);

  std::vector<float> parameters(s.network->parameterCount());
  s.network->copyParameters(parameters.data());
  for (float v : parameters) out.parameters.push_back(std::bit_cast<uint32_t>(v));
  for (uint32_t e = 0; e < s.errorHistory.count; ++e) {
    out.history.push_back(s.errorHistory.entryEpochs[e]);
    out.history.push_back(std::bit_cast<uint32_t>(s.errorHistory.trainingErrors[e].load()));
    out.history.push_back(std::bit_cast<uint32_t>(s.errorHistory.testingErrors[e].load()));
  }
  out.epochs = s.trainingRun.epochCount;
  out.rms = std::bit_cast<uint32_t>(s.trainingRun.lastTrainingError.load());
  out.testing = std::bit_cast<uint32_t>(s.trainingRun.lastTestingError.load());
  out.reason = s.trainingRun.stopReason;
  out.correct = quiet.correct;
  EXPECT_EQ(quiet.epochs, out.epochs);
  return out;
}

// Each session draws from its own generator: the load's shuffle, Randomize from its seed,
// the epochs' shuffles and saturation re-draws. Pairs of different seeds, alone on this
// thread and then at once on two others.
TEST(Sessions, TwoTrainingAtOnceEachGetTheBitsItGetsAlone) {
  struct Pair {
    RunSetup first, second;
  };
  const Pair pairs[] = {
      {{"digits.trn", 12, TrainingMethod::Batch, 12, 0.3f, 0.2f, 0.5f, 1, 1, 1, 30, 5},
       {"xor.trn", 4, TrainingMethod::Pattern, 300, 0.5f, 0.05f, 1.0f, 0, 0, 0, 80, 5}},
      {{"digits.trn", 12, TrainingMethod::Shuffle, 8, 0.3f, 0.2f, 0.5f, 1, 0, 1, 30, 3},
       {"digits.trn", 12, TrainingMethod::Shuffle, 8, 0.3f, 0.2f, 0.5f, 1, 0, 1, 30, 4}},
      {{"xor.trn", 4, TrainingMethod::Shuffle, 300, 0.5f, 0.05f, 1.0f, 0, 0, 1, 50, 11},
       {"digits.trn", 12, TrainingMethod::Rprop, 10, 0.3f, 0.2f, 0.5f, 0, 0, 1, 30, 12}},
  };
  for (const Pair& pair : pairs) {
    const Outcome firstAlone = train(pair.first);
    const Outcome secondAlone = train(pair.second);
    ASSERT_EQ(firstAlone.epochs, pair.first.epochs);
    ASSERT_EQ(secondAlone.epochs, pair.second.epochs);
    ASSERT_NE(firstAlone.parameters, secondAlone.parameters);
    EXPECT_TRUE(train(pair.first) == firstAlone) << "a seed gives one run";

    Outcome firstTogether, secondTogether;
    std::latch built(2);
    std::thread first([&] { firstTogether = train(pair.first, &built); });
    std::thread second([&] { secondTogether = train(pair.second, &built); });
    first.join();
    second.join();
    EXPECT_TRUE(firstTogether == firstAlone) << pair.first.file << " seed " << pair.first.seed;
    EXPECT_TRUE(secondTogether == secondAlone) << pair.second.file << " seed " << pair.second.seed;
  }
}

}  // namespace
}  // namespace corvalo

namespace corvalo {
namespace {

// A port that answers from a script: it records what it is told and answers no.
class ScriptedPort : public Port {
 public:
  struct Told {
    std::string text, caption;
    Tone tone;
    std::optional<FileError> fileError;
  };
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string& caption, Tone tone) override {
    told.push_back({text, caption, tone, std::nullopt});
  }
  void tellProblem(const Problem& p) override { told.push_back({p.text, p.caption, p.tone, p.fileError}); }
  // The file `chosen` (none: no file) for each question, whose kinds are kept.
  std::optional<std::string> chooseFile(FileKind kind, bool) override {
    kindsChosen.push_back(kind);
    return chosen;
  }
  std::unique_ptr<Progress> progress(const std::string&) override { return nullptr; }
  std::vector<Told> told;
  std::optional<std::string> chosen;
  std::vector<FileKind> kindsChosen;
};

std::string example(const char* name) { return std::string(CORVALO_EXAMPLES_DIR) + "/" + name; }

TEST(SessionCommands, OpenNetworkLoadsTheFilesItNamesAndTrainRunsUntilTheTokenIsSet) {
  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, example("xor.net")));
  EXPECT_TRUE(port.told.empty());
  EXPECT_EQ(s.networkFileName, example("xor.net"));
  EXPECT_TRUE(s.flags.trainingLoaded);
  EXPECT_EQ(s.trainingSet.count, 4u);
  EXPECT_TRUE(s.flags.testingLoaded);
  EXPECT_EQ(s.testingSet.count, 4u);

  std::atomic<bool> cancel{false};
  uint32_t seen = 0;
  TrainOptions options;
  options.threads = 1;
  options.cancel = &cancel;
  options.afterEpoch = [&](const EpochFigures& f) {
    EXPECT_EQ(f.epoch, ++seen);
    if (f.epoch == 7) cancel = true;
  };
  const TrainResult result = train(s, options);
  ASSERT_TRUE(result.ran);
  EXPECT_EQ(result.reason, StopReason::Stopped);
  EXPECT_EQ(result.last.epoch, 7u);
  EXPECT_EQ(s.trainingRun.epochCount, 7u);
  EXPECT_TRUE(s.flags.weightsReady && s.flags.networkDirty);
}

// A run reads the method from the settings without changing them; a saved file names it
// by its token in capitals, as the desktop writes it.
TEST(SessionCommands, TrainKeepsTheMethodAsWrittenAndSaveWritesItsToken) {
  test::TempDir dir;
  const std::string net = dir.write("mixed.net",
                                    "[LAYERS] 3\n[LAYERDATA] 2 3 1\n[EPOCHS] 2\n[TRAINING] RProp\n"
                                    "[TRAININGFILE] " +
                                        example("xor.trn") + "\n");
  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, net));
  ASSERT_TRUE(train(s).ran);
  EXPECT_EQ(s.settings.methodName, "RProp");
  ASSERT_TRUE(saveNetwork(s, dir.path("saved.net")));
  EXPECT_NE(test::readAll(dir.path("saved.net")).find("[TRAINING]  RPROP\t"), std::string::npos)
      << test::readAll(dir.path("saved.net"));
  EXPECT_TRUE(port.told.empty());
}

TEST(SessionCommands, OpenNetworkTellsOfANamedFileThatIsMissing) {
  test::TempDir dir;
  const std::string net = dir.write("lost.net", "[LAYERS] 3\n[LAYERDATA] 2 3 1\n[TRAININGFILE] nowhere.trn\n");
  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, net));
  ASSERT_EQ(port.told.size(), 1u);
  EXPECT_EQ(port.told[0].text, "Cannot find file nowhere.trn!");
  EXPECT_EQ(port.told[0].caption, "Error");
  EXPECT_FALSE(s.flags.trainingLoaded);
  EXPECT_TRUE(s.settings.trainingFile.empty());
  EXPECT_FALSE(train(s).ran) << "nothing to train on";
}

// The network file itself: one that cannot be opened is told "Could not read file X!",
// one that is refused only its reason; either way the session stays as it was.
TEST(SessionCommands, OpenNetworkTellsWhyTheNetworkFileWasNotOpened) {
  test::TempDir dir;
  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, example("xor.net")));
  const NetworkOpen missing = openNetwork(s, dir.path("absent.net"));
  EXPECT_EQ(missing.status, NetworkOpen::Status::NotRead);
  ASSERT_EQ(port.told.size(), 1u);
  EXPECT_EQ(port.told[0].text, "Could not read file absent.net!");
  EXPECT_EQ(port.told[0].caption, profile.programTitle);
  EXPECT_EQ(port.told[0].tone, Tone::Warning);
  port.told.clear();
  const NetworkOpen refused = openNetwork(s, dir.write("bad.net", "[LAYERS] x\n"));
  EXPECT_EQ(refused.status, NetworkOpen::Status::Refused);
  ASSERT_EQ(port.told.size(), 1u);
  EXPECT_EQ(port.told[0].text,
            "Invalid network file bad.net!\nLine 1: the value 'x' of [LAYERS] is not a whole number");
  EXPECT_EQ(s.networkFileName, example("xor.net"));
  EXPECT_TRUE(s.flags.trainingLoaded);
  EXPECT_EQ(s.settings.trainingFile, example("xor.trn"));
}

// Files that the system would not open or write: the problem told, or the command's
// status, carries the system's reason for the file, and nothing else does.
TEST(SessionCommands, FilesThatCannotBeOpenedOrWrittenCarryTheSystemsReason) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path("folder.net"));
  std::filesystem::create_directories(dir.path("folder.trn"));
  const std::string net = dir.write("n.net", "[LAYERS] 3\n[LAYERDATA] 2 3 1\n[TRAININGFILE] folder.trn\n");
  const struct {
    std::string network;
    std::string text;
    std::string path;
  } reads[] = {
      {dir.path("folder.net"), "Could not read file folder.net!", dir.path("folder.net")},
      {net, "Could not read file folder.trn!", dir.path("folder.trn")},
  };
  for (const auto& r : reads) {
    ScriptedPort port;
    Session s(&port);
    openNetwork(s, r.network);
    ASSERT_EQ(port.told.size(), 1u) << r.network;
    EXPECT_EQ(port.told[0].text, r.text);
    ASSERT_TRUE(port.told[0].fileError) << r.text;
    EXPECT_EQ(port.told[0].fileError->path, r.path);
    EXPECT_EQ(port.told[0].fileError->reason, "Is a directory");
  }

  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, example("xor.net")));
  ASSERT_EQ(buildNetworkIfNone(s), NetworkBuild::Built);
  const FileStatus network = saveNetwork(s, dir.path("no/such.net"));
  EXPECT_FALSE(network);
  ASSERT_TRUE(network.error);
  EXPECT_EQ(network.error->reason, "No such file or directory");
  EXPECT_TRUE(port.told.empty()) << "the caller tells of a network file not written";
  EXPECT_FALSE(saveWeights(s, dir.path("no/such.wts")));
  ASSERT_EQ(port.told.size(), 1u);
  EXPECT_EQ(port.told[0].text, "Unable to open weights file such.wts\nWeights not saved");
  ASSERT_TRUE(port.told[0].fileError);
  EXPECT_EQ(port.told[0].fileError->reason, "No such file or directory");
  EXPECT_TRUE(saveNetwork(s, dir.path("saved.net")));
  EXPECT_FALSE(saveNetwork(s, dir.path("saved.net")).error) << "a write that went well has no error";
}

// A CSV file refused as training data is not read again as the testing data it also is.
TEST(SessionCommands, OpenNetworkReadsARefusedCsvFileOnce) {
  test::TempDir dir;
  dir.write("bad.csv", "a,t\n1,0\nx,1\n");
  const std::string net =
      dir.write("csv.net", "[LAYERS] 3\n[LAYERDATA] 1 2 1\n[TRAININGFILE] bad.csv\n[TESTFILE] bad.csv\n");
  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, net));
  ASSERT_EQ(port.told.size(), 2u);
  EXPECT_EQ(port.told[0].text, "Invalid CSV file bad.csv!\nLine 3, column 1: \"x\" is not a number");
  EXPECT_EQ(port.told[1].text, "Could not read file bad.csv!");
  EXPECT_FALSE(s.flags.trainingLoaded);
  EXPECT_FALSE(s.flags.testingLoaded);
  EXPECT_TRUE(s.settings.testFile.empty());
}

// A named file that is missing may be chosen by the person; the choice is loaded.
TEST(SessionCommands, OpenNetworkLoadsTheFileChosenForAMissingOne) {
  test::TempDir dir;
  const std::string net = dir.write("lost.net", "[LAYERS] 3\n[LAYERDATA] 2 3 1\n[TRAININGFILE] nowhere.trn\n");
  ScriptedPort port;
  port.chosen = example("xor.trn");
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, net));
  ASSERT_EQ(port.told.size(), 1u);
  EXPECT_EQ(port.told[0].text, "Cannot find file nowhere.trn!");
  EXPECT_EQ(port.kindsChosen, std::vector<FileKind>{FileKind::TrainingData});
  EXPECT_TRUE(s.flags.trainingLoaded);
  EXPECT_EQ(s.settings.trainingFile, example("xor.trn"));
  EXPECT_EQ(s.trainingSet.count, 4u);
}

// The exports write the network's own units (their outputs are checked in the export
// tests); the ONNX model names the units that are not sigmoid.
TEST(SessionCommands, ExportsWriteTheNetworksUnits) {
  test::TempDir dir;
  const struct {
    const char* keys;
    const char* key;
    const char* token;
  } cases[] = {{"[HIDDENACTIVATION] TANH\n", "hidden_activation", "TANH"},
               {"[OUTPUTACTIVATION] SOFTMAX\n", "output_activation", "SOFTMAX"}};
  for (const auto& c : cases) {
    const std::string net = dir.write("units.net", std::string("[LAYERS] 3\n[LAYERDATA] 2 3 1\n[TRAININGFILE] ") +
                                                       example("xor.trn") + "\n" + c.keys);
    ScriptedPort port;
    Session s(&port);
    ASSERT_TRUE(openNetwork(s, net));
    ASSERT_NE(buildNetworkIfNone(s), NetworkBuild::Refused);
    const std::string onnxFile = dir.path("units.onnx"), cFile = dir.path("units.c");
    EXPECT_TRUE(exportOnnx(s, onnxFile)) << c.keys;
    EXPECT_TRUE(exportC(s, cFile)) << c.keys;
    EXPECT_TRUE(port.told.empty()) << port.told.front().text;
    std::ifstream in(onnxFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find(c.key), std::string::npos);
    EXPECT_NE(bytes.find(c.token), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path("units.h")));
  }
}

// The examples of the other units read their CSV files as their units want: the digit
// classes one-hot for softmax, the regression target standardised for a linear output.
TEST(SessionCommands, TheExamplesOfSoftmaxAndLinearUnitsReadTheirTargetsForThem) {
  ScriptedPort port;
  Session digits(&port);
  ASSERT_TRUE(openNetwork(digits, example("digits-softmax.net")));
  EXPECT_TRUE(port.told.empty());
  EXPECT_EQ(digits.settings.outputActivation, OutputActivation::Softmax);
  ASSERT_TRUE(digits.currentScaling && digits.flags.testingLoaded);
  EXPECT_EQ(digits.currentScaling->targets[0].labels.size(), 10u);
  EXPECT_EQ(digits.trainingSet.count, 1617u);
  EXPECT_EQ(digits.testingSet.count, 180u);

  Session friedman(&port);
  ASSERT_TRUE(openNetwork(friedman, example("friedman.net")));
  EXPECT_TRUE(port.told.empty());
  const ColumnScale& y = friedman.currentScaling->targets[0].scale;
  EXPECT_TRUE(y.standardized);
  double sum = 0.0, squares = 0.0;
  for (uint32_t p = 0; p < friedman.trainingSet.count; ++p) {
    sum += friedman.trainingSet.outputs[p][0];
    squares += static_cast<double>(friedman.trainingSet.outputs[p][0]) * friedman.trainingSet.outputs[p][0];
  }
  EXPECT_NEAR(sum / friedman.trainingSet.count, 0.0, 1e-6);
  EXPECT_NEAR(squares / friedman.trainingSet.count, 1.0, 1e-5);
}

// A CSV labelled set is read through the network's scaling, a .trn set as it is.
TEST(SessionCommands, ReportsOnALabelledSetOfEitherFormat) {
  ScriptedPort port;
  Session s(&port);
  ASSERT_TRUE(openNetwork(s, example("xor-csv.net")));
  ASSERT_TRUE(s.currentScaling);
  const std::optional<SetReport> csv = reportOnFile(s, example("xor.csv"));
  ASSERT_TRUE(csv) << (port.told.empty() ? "" : port.told[0].text);
  EXPECT_EQ(csv->patterns, 4u);
  EXPECT_EQ(csv->outputRms.size(), 2u);
  EXPECT_TRUE(csv->oneHot);

  Session plain(&port);
  ASSERT_TRUE(openNetwork(plain, example("xor.net")));
  const std::optional<SetReport> trn = reportOnFile(plain, example("xor.trn"));
  ASSERT_TRUE(trn);
  EXPECT_EQ(trn->patterns, 4u);
  EXPECT_EQ(plain.trainingSet.count, 4u) << "the session's own set stays";
  EXPECT_FALSE(reportOnFile(plain, example("xor.csv"))) << "two outputs for a network of one";
  ASSERT_FALSE(port.told.empty());
  EXPECT_EQ(port.told.back().text, "xor.csv has 2 inputs and 2 outputs; the network 2 and 1");
}

}  // namespace
}  // namespace corvalo
