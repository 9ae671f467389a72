// The weights file: exact bytes, round trips, the loader's checks and its effects.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/formats/text_writer.h"
#include "panel_fixture.h"

namespace corvalo::test {
namespace {

// A 2-3-1 network: three hidden neurons with 2 weights and a bias, one output neuron
// with 3 weights and a bias, an empty line after each layer.
const char k231[] =
    "[layers]  3\r\n"
    "[layersizes] 2 3 1\r\n"
    "0.5 -1.25 3\r\n"
    "1e-06 100000 -0\r\n"
    "7 8 1.23457e+08\r\n"
    "\r\n"
    "0.1 0.2 0.3 0.4\r\n"
    "\r\n";

// Fixture for tests that pass a file through loadWeightsFile or saveWeightsFile and then check the
// session's network, settings, flags and panel together. A test that expects a refusal takes a
// Loaded snapshot before the call and compares it with a second one afterwards.
class WeightsFile : public PanelTest {
 protected:
  // Compares the layer count first and with ASSERT, so a wrong count ends the helper before the
  // loop reads entries of layerSizes that do not belong to the topology. An ASSERT in a helper
  // returns from the helper only; the calling test goes on.
  void expectTopology(std::vector<int32_t> sizes) {
    ASSERT_EQ(settings.layerCount, static_cast<int32_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(settings.layerSizes[i], sizes[i]) << i;
  }

  // What a refused file must leave as it was: the network and every value in it, the
  // topology, the flags and the panel.
  struct Loaded {
    // Compared by address, so a network that was rebuilt with the same values still counts as a
    // change.
    const NeuralNet* net = nullptr;
    // Weights and biases in file order: for each neuron its incoming weights, then its bias. A
    // 2-3-1 network gives 3 * (2 + 1) + 1 * (3 + 1) = 13 values.
    std::vector<float> values;
    std::vector<int32_t> topology;
    bool weightsReady = false, trainingLoaded = false, testingLoaded = false;
    std::vector<std::string> texts;
    std::vector<bool> enabled;
    // The defaulted comparison covers each member, so a field added here is checked without
    // further code, provided loaded() fills it.
    bool operator==(const Loaded&) const = default;
  };
  // Copies the values out instead of keeping pointers into the network, so that weights
  // overwritten in place by a failed load show up as a difference.
  Loaded loaded() const {
    Loaded l;
    l.net = network.get();
    // Without a network the values stay empty and net stays null. Layer 0 is the input layer,
    // which has no incoming weights, so the loop starts at 1 and a row is as long as the layer
    // before it.
    if (network)
      for (int32_t i = 1; i < network->getLayerCount(); ++i)
        for (int32_t j = 0; j < network->getLayerSizes()[i]; ++j) {
          const float* row = network->getWeights()[i][j];
          l.values.insert(l.values.end(), row, row + network->getLayerSizes()[i - 1]);
          l.values.push_back(network->getBiases()[i][j]);
        }
    l.topology.assign(settings.layerSizes, settings.layerSizes + settings.layerCount);
    l.weightsReady = flags.weightsReady;
    l.trainingLoaded = flags.trainingLoaded;
    l.testingLoaded = flags.testingLoaded;
    for (int id : {Id::TrainingFileDisplay, Id::TrainingPatterns, Id::WeightsFileDisplay, Id::TestingFileDisplay,
                   Id::TestingPatterns, Id::HiddenLayers, Id::Inputs, Id::Outputs, Id::Hidden1})
      l.texts.push_back(text(id));
    for (int id : kAllButtons) l.enabled.push_back(enabled(id));
    // The toolbar keeps its own enabled state for Train, apart from the panel button with the same
    // id, so it is recorded separately as the last entry.
    l.enabled.push_back(panel->toolbarIsEnabled(Id::Train));
    return l;
  }

  // A 2-4-1 network with its weights, XOR training and testing sets, the panel showing
  // them.
  void loadSomething() {
    // Brings the session to a fully loaded state. The flag and file name are set by hand because
    // the network is built here and not read from a file; showSessionData then puts all of it on
    // the panel.
    ASSERT_TRUE(readTrainingFile(session, dir.write("xor.trn", kXorTraining)));
    setTopology({2, 4, 1});
    buildNetwork();
    ASSERT_TRUE(readTestingFile(session, dir.write("xor.tst", kXorTesting)));
    settings.weightsFile = "2-4-1.wts";
    flags.weightsReady = true;
    showSessionData(*window, session);
    // Drops what the preparation itself produced, so onlyMessage() and expectCursorRestored()
    // judge the load under test alone.
    hp.messages.clear();
    hp.cursorHistory.clear();
  }
};

TEST_F(WeightsFile, WritesTheLoadedValuesByteForByte) {
  ASSERT_TRUE(loadWeightsFile(session, dir.write("in.wts", k231)));
  ASSERT_NE(network, nullptr);
  // The first index is the layer, then the neuron, then the input. Index 1 is the hidden layer, so
  // w[1][0] holds 0.5 and -1.25 from the first row, and the 3 that ends that row is b[1][0].
  const auto w = network->getWeights();
  const auto b = network->getBiases();
  EXPECT_EQ(w[1][0][0], 0.5f);
  EXPECT_EQ(w[1][0][1], -1.25f);
  EXPECT_EQ(b[1][0], 3.0f);
  EXPECT_EQ(w[1][1][0], 1e-06f);
  // The sign bit is tested because -0 == 0 holds for floats; an equality check would accept a lost
  // minus sign, which the byte comparison below needs.
  EXPECT_TRUE(std::signbit(b[1][1]));
  EXPECT_EQ(w[2][0][2], 0.3f);
  EXPECT_EQ(b[2][0], 0.4f);
  const std::string out = dir.path("out.wts");
  ASSERT_EQ(network->writeWeights(out), 0);
  // The bytes can match only because k231 is already in the writer's own form: CRLF line ends, two
  // spaces after [layers], and numbers of at most six significant digits such as 1.23457e+08.
  EXPECT_EQ(readAll(out), k231);
  // The two entries are in.wts and out.wts.
  EXPECT_EQ(dir.entryCount(), 2u) << "no temporary file left";
}

// The three bytes put in front are the UTF-8 byte order mark. Writing the network back shows that
// the mark is neither taken as part of the first header nor kept in the output.
TEST_F(WeightsFile, AByteOrderMarkIsSkipped) {
  ASSERT_TRUE(loadWeightsFile(session, dir.write("in.wts", std::string("\xEF\xBB\xBF") + k231)));
  EXPECT_TRUE(hp.messages.empty());
  expectTopology({2, 3, 1});
  const std::string out = dir.path("out.wts");
  ASSERT_EQ(network->writeWeights(out), 0);
  EXPECT_EQ(readAll(out), k231) << "every value read, none shifted";
}

TEST_F(WeightsFile, RandomNetworkRoundTripsToSixDigits) {
  setTopology({5, 7, 4, 3});
  buildNetwork();
  const std::string path = dir.path("r.wts");
  ASSERT_TRUE(saveWeightsFile(session, path));
  // Takes the network out of the session so that it survives the load and can be compared with the
  // new one. The settings are reset as well, so the topology checked below can come only from the
  // file.
  std::unique_ptr<NeuralNet> written = std::move(network);
  resetSettings(session.settings, session.flags);
  ASSERT_TRUE(loadWeightsFile(session, path));
  expectTopology({5, 7, 4, 3});
  const int32_t sizes[] = {5, 7, 4, 3};
  int compared = 0;
  for (int i = 1; i < 4; ++i)
    for (int j = 0; j < sizes[i]; ++j) {
      for (int k = 0; k < sizes[i - 1]; ++k) {
        float a = written->getWeights()[i][j][k], b = network->getWeights()[i][j][k];
        // Both values must print alike, since the text in the file is all that a round trip can
        // preserve.
        EXPECT_EQ(formatGeneral(a), formatGeneral(b));
        // Rounding to six significant digits moves a value by at most half a unit of the sixth
        // digit, which is 5e-6 of the value in the worst case, near 1.00000. The small constant
        // keeps the tolerance above zero when a is 0.
        EXPECT_NEAR(a, b, std::fabs(a) * 5e-6f + 1e-30f);
        ++compared;
      }
      EXPECT_EQ(formatGeneral(written->getBiases()[i][j]), formatGeneral(network->getBiases()[i][j]));
    }
  // Guards against loops that compare nothing: 35 + 28 + 12 = 75 weights must have been visited.
  EXPECT_EQ(compared, 5 * 7 + 7 * 4 + 4 * 3);
}

TEST_F(WeightsFile, LoadAdoptsTheTopologyEverywhere) {
  settings.gain = 0.3f;
  settings.minWeights = -1e30f;  // only a network file brings such a bound
  settings.maxWeights = 2.9f;
  markPanel();
  // All five hidden-layer fields start enabled, so the two that the loaded file does not use must
  // be disabled by the load itself.
  for (int i = 0; i < 5; ++i) panel->enable(Id::Hidden1 + i, true);
  // Also covers the tolerant side of the parser: headers in other letter case, plain LF line ends,
  // and all values on one line with no break between neurons or layers.
  std::string content = "[LAYERS] 5\n[LayerSizes] 3 4 5 6 2\n";
  // One bias is added to each neuron's inputs: 16 + 25 + 36 + 14 = 91 values for 3-4-5-6-2. A
  // count that is too small would make the file a truncated one.
  for (int n = 0; n < (3 + 1) * 4 + (4 + 1) * 5 + (5 + 1) * 6 + (6 + 1) * 2; ++n)
    content += std::to_string(n % 7) + " ";
  settings.weightsFile = dir.write("deep.wts", content);  // as the panel names the file it loads
  ASSERT_TRUE(loadWeightsFile(session, settings.weightsFile));
  EXPECT_TRUE(hp.messages.empty());
  expectTopology({3, 4, 5, 6, 2});
  // Five layers less the input and output layers leave three hidden ones.
  EXPECT_EQ(text(Id::HiddenLayers), "3");
  EXPECT_EQ(text(Id::Inputs), "3");
  EXPECT_EQ(text(Id::Outputs), "2");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(enabled(Id::Hidden1 + i), i < 3) << i;
    EXPECT_EQ(enabled(Id::Hidden1Label + i), i < 3) << i;
  }
  EXPECT_EQ(text(Id::Hidden1 + 0), "4");
  EXPECT_EQ(text(Id::Hidden1 + 1), "5");
  EXPECT_EQ(text(Id::Hidden1 + 2), "6");
  EXPECT_EQ(text(Id::WeightsFileDisplay), "deep.wts");
  EXPECT_TRUE(flags.weightsReady);
  EXPECT_TRUE(enabled(Id::SaveWeights));
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->getLayerCount(), 5);
  // The file holds no rates, so the new network must take them from settings.gain. The indices
  // pick the last input of a neuron in layer 2, and the next line the last output neuron.
  EXPECT_EQ(network->getWeightRates()[2][1][3], 0.3f) << "rates from the learning rate";
  EXPECT_EQ(network->getBiasRates()[4][1], 0.3f);
  // The network's bounds are 32-bit integers. -1e30 lies far outside that range and must end at
  // INT32_MIN, while 2.9 loses its fraction and becomes 2.
  EXPECT_EQ(network->getMinWeight(), INT32_MIN);
  EXPECT_EQ(network->getMaxWeight(), 2);
  expectCursorRestored();
}

TEST_F(WeightsFile, RefusedFiles) {
  const std::string header1 = "Invalid weights data file t.wts!\nFile missing header '[layers] size'";
  const std::string header2 = "Invalid weights data file t.wts!\nFile missing header '[layersizes] size'";
  const std::string info = "Invalid weights data file t.wts!\nFile missing '[layersizes]' info";
  // The count in this message is the number of layers less two, so "[layers] 8" reports 6 and
  // "[layers] 1" reports -1.
  auto hidden = [](int n) {
    return "Improper # of hidden layers in weights file\nt.wts contains " + std::to_string(n) +
           " hidden layers.\nThe number of hidden layers must be between 0 and 5";
  };
  const std::string invalid = "Invalid weights data file t.wts!\n";
  struct Case {
    const char* name;
    std::string content;
    std::string text;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {"empty", "", header1, "Error"},
      {"garbage", "\x01\xfe\xff junk", header1, "Error"},
      {"misspelt first header", "[layer] 3\n[layersizes] 2 3 1\n", header1, "Error"},
      {"count on the next line", "[layers]\n3\n[layersizes] 2 3 1\n", header1, "Error"},
      {"6 hidden layers", "[layers] 8\n[layersizes] 1 1 1 1 1 1 1 1\n", hidden(6), "Error"},
      {"no layers", "[layers] 1\n[layersizes] 1\n", hidden(-1), "Error"},
      // A size that is no decimal whole number was read as 0 or as octal or hexadecimal.
      {"count not a number", "[layers] x\n", invalid + "Line 1: the value 'x' of [layers] is not a whole number",
       "Error"},
      {"count in hexadecimal", "[layers] 0x3\n[layersizes] 2 3 1\n",
       invalid + "Line 1: the value '0x3' of [layers] is not a whole number", "Error"},
      {"count in octal is decimal", "[layers] 010\n[layersizes] 2 3 1\n", hidden(8), "Error"},
      {"huge count", "[layers] 99999999999\n", hidden(2147483645), "Error"},
      {"misspelt second header", "[layers] 3\n[layersize] 2 3 1\n", header2, "Error"},
      {"sizes on the next line", "[layers] 3\n[layersizes]\n2 3 1\n", header2, "Error"},
      {"truncated before the sizes", "[layers] 3\n", header2, "Error"},
      {"fewer sizes than layers", "[layers] 3\n[layersizes] 2 3\n1\n", info, "Error"},
      {"sizes end in a comment", "[layers] 3\n[layersizes] 2 3 % one\n", info, "Error"},
      {"inputs 0", "[layers] 3\n[layersizes] 0 3 1\n",
       "t.wts contains 0 inputs.\nThe legal range is between 1 and 1000000", "Invalid of # inputs"},
      {"hidden 0", "[layers] 3\n[layersizes] 2 0 1\n",
       "t.wts contains 0 neurons in hidden layer # 1\nThe legal range is between 1 and 1000000",
       "Invalid of # neurons"},
      {"second hidden too big", "[layers] 4\n[layersizes] 2 3 1000001 1\n",
       "t.wts contains 1000001 neurons in hidden layer # 2\nThe legal range is between 1 and 1000000",
       "Invalid of # neurons"},
      {"outputs too many", "[layers] 2\n[layersizes] 2 1000001\n",
       "t.wts contains 1000001 outputs.\nThe legal range is between 1 and 1000000", "Invalid of # outputs"},
      {"size not a number", "[layers] 3\n[layersizes] 2 x 1\n",
       invalid + "Line 2: the value 'x' of [layersizes] is not a whole number", "Error"},
      {"size with an exponent", "[layers] 3\r\n\r\n[layersizes] 2 3 1e0\n",
       invalid + "Line 3: the value '1e0' of [layersizes] is not a whole number", "Error"},
  };
  // Starts from a session with something in every place a load could touch; on an empty one, a
  // loader that cleared data before refusing would go unnoticed.
  loadSomething();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a case that does change something fails alone and does not make
    // the following ones fail too.
    const Loaded before = loaded();
    hp.messages.clear();
    hp.cursorHistory.clear();
    EXPECT_FALSE(loadWeightsFile(session, dir.write("t.wts", c.content)));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_TRUE(loaded() == before) << "a refused file changes nothing";
    // The loader must restore the cursor on the refusing paths as well, whichever check ended the
    // load.
    expectCursorRestored();
  }
}

// A legal topology too big for this machine is refused before anything changes: a
// 1000000-1000000-1000000 network needs about 48 TB.
TEST_F(WeightsFile, ANetworkTooBigForMemoryIsRefusedBeforeAnythingChanges) {
  ASSERT_TRUE(readTrainingFile(session, dir.write("xor.trn", kXorTraining)));
  setTopology({2, 3, 1});
  buildNetwork();
  const NeuralNet* before = network.get();
  markPanel();
  hp.messages.clear();
  // The file has no values after its headers. A loader that went on to read them would report a
  // truncated file, so the memory message shows that the size is judged from the headers alone.
  EXPECT_FALSE(loadWeightsFile(session, dir.write("big.wts", "[layers]  3\n[layersizes] 1000000 1000000 1000000\n")));
  const ShownMessage& m = onlyMessage();
  EXPECT_EQ(m.caption, "Not enough memory");
  // rfind with position 0 tests for a prefix. The two matrices of 10^12 weights each give the 48
  // at the start of the figure; the rest is not compared, and neither is the limit after "more
  // than the", which depends on the machine.
  EXPECT_EQ(m.text.rfind("Weights file big.wts:\nA 1000000-1000000-1000000 network needs 48", 0), 0u) << m.text;
  EXPECT_NE(m.text.find(" GB of memory,\nmore than the "), std::string::npos) << m.text;
  EXPECT_EQ(network.get(), before);
  expectTopology({2, 3, 1});
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_EQ(text(Id::WeightsFileDisplay), "mark");
  EXPECT_EQ(text(Id::TrainingFileDisplay), "mark");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under an address-space limit the room left below it decides: a 2-4000-4000-1 network
// (about 400 MB) is refused with the message instead of running out of memory.
TEST_F(WeightsFile, AnAddressSpaceLimitRefusesANetworkThatWouldNotFitUnderIt) {
  const std::string path = dir.write("wide.wts", "[layers]  4\n[layersizes] 2 4000 4000 1\n");
  // Flushes before the fork so that the child does not inherit buffered output, which could then
  // be written twice.
  std::fflush(nullptr);
  // The limit is set in a child because a lowered hard limit cannot in general be raised again and
  // would hold for the remaining tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first number in statm is the total virtual size of the process in pages, the quantity
    // that RLIMIT_AS restricts.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(3);
    struct rlimit limit;
    // Today's size plus 64 MB: enough for the loader's ordinary work, but far below the roughly
    // 400 MB of the network.
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGE_SIZE)) + (64 << 20));
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    try {
      const bool loaded = loadWeightsFile(session, path);
      // An expectation that fails in the child would not reach the parent's test result, so the
      // checks are folded into one exit code: 3 and 4 mean the setup failed, 5 a wrong outcome, 6
      // an allocation that ran out.
      const bool refused =
          !loaded && !network && hp.messages.size() == 1 && hp.messages[0].caption == "Not enough memory";
      // _exit leaves at once, without running exit handlers or static destructors that belong to
      // the parent's test run.
      _exit(refused ? 0 : 5);
    } catch (const HeadlessExit&) {
      _exit(6);  // the out-of-memory exit: the limit was found only by allocating
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS means
  // anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The file is read into a second network while the current one stays: room for one
// more network of the current size is not enough (it counted the current one as freed,
// destroyed it, and then found the file cut short).
TEST_F(WeightsFile, TheCurrentNetworkStaysWhileTheFileIsRead) {
  setTopology({2, 1500, 1500, 1});
  buildNetwork();
  // The topology in settings is the one the file will ask for, so this is the room that one more
  // such network takes.
  const uint64_t bytes = NeuralNet::bytesNeeded(settings.layerCount, settings.layerSizes);
  // Only three values follow the headers. If the memory check let the file through, the load would
  // end with the truncation message and the child would return 5.
  const std::string path = dir.write("same.wts", "[layers]  4\n[layersizes] 2 1500 1500 1\n1 2 3\n");
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (!statm || std::fscanf(statm, "%llu", &pages) != 1) _exit(3);
    std::fclose(statm);
    struct rlimit limit;
    // The size is measured with the current network already in it, so half a network of room is
    // left. Counting the current one as freed would make that one and a half and wrongly accept
    // the file.
    limit.rlim_cur = limit.rlim_max =
        static_cast<rlim_t>(pages * static_cast<unsigned long long>(sysconf(_SC_PAGE_SIZE)) + bytes / 2);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    // Besides the message, the same network object must still be in the session after the refusal.
    const NeuralNet* before = network.get();
    try {
      const bool loaded = loadWeightsFile(session, path);
      const bool refused = !loaded && network.get() == before && hp.messages.size() == 1 &&
                           hp.messages[0].caption == "Not enough memory";
      _exit(refused ? 0 : 5);
    } catch (const HeadlessExit&) {
      _exit(6);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// Only the input and output counts have to agree with the training data. The XOR set has 2 inputs
// and 1 output, which fits 2-3-1 whatever the hidden layer is.
TEST_F(WeightsFile, MatchingTrainingDataStays) {
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  ASSERT_TRUE(loadWeightsFile(session, dir.write("x.wts", k231)));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_EQ(text(Id::TrainingPatterns), "Patterns: 4");
}

TEST_F(WeightsFile, ConflictingInputsWithdrawTheTrainingData) {
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  // Fills the panel with marks first, so the empty texts checked below must have been written by
  // the load.
  markPanel();
  std::string content = "[layers] 3\n[layersizes] 4 3 1\n";
  // Three hidden neurons with 4 weights and a bias, then one output with 3 weights and a bias: 15
  // + 4 = 19 values.
  for (int n = 0; n < 5 * 3 + 4; ++n) content += "0.5 ";
  ASSERT_TRUE(loadWeightsFile(session, dir.write("w.wts", content))) << "the weights still load";
  // Exactly one message, because the single output still agrees with the training data.
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text,
            "Conflicting number of inputs between\nWeights and Training data files\n"
            "Training data will be cleared");
  EXPECT_EQ(hp.messages[0].caption, "Error");
  EXPECT_FALSE(flags.trainingLoaded);
  for (int id : {Id::TrainingPatterns, Id::TrainingFileDisplay, Id::TestingPatterns, Id::TestingFileDisplay})
    EXPECT_EQ(text(id), "") << id;
  for (int id : {Id::Stop, Id::Train, Id::Test}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_FALSE(panel->toolbarIsEnabled(Id::Train));
  EXPECT_FALSE(panel->toolbarIsEnabled(Id::Stop));
  EXPECT_TRUE(enabled(Id::SaveWeights)) << "enabled again by the successful load";
  EXPECT_TRUE(flags.weightsReady);
  // Withdrawing the data clears the flag and the panel but not the vectors. Code that uses
  // trainingSet must therefore go by flags.trainingLoaded, not by the count.
  EXPECT_EQ(trainingSet.count, 4u) << "the vectors stay until the next load";
  expectTopology({4, 3, 1});
}

TEST_F(WeightsFile, BothConflictsShowBothMessages) {
  ASSERT_TRUE(readTrainingFile(session, dir.write("x.trn", kXorTraining)));
  std::string content = "[layers] 3\n[layersizes] 4 3 2\n";
  for (int n = 0; n < 5 * 3 + 4 * 2; ++n) content += "0.5 ";
  ASSERT_TRUE(loadWeightsFile(session, dir.write("w.wts", content)));
  // The two counts are checked independently: the first conflict does not end the checking, and
  // inputs are reported before outputs.
  ASSERT_EQ(hp.messages.size(), 2u);
  EXPECT_NE(hp.messages[0].text.find("number of inputs"), std::string::npos);
  EXPECT_NE(hp.messages[1].text.find("number of outputs"), std::string::npos);
}

// Testing data is checked against the new topology by itself, even when no training data is
// loaded. Unlike a training conflict, its removal shows no message.
TEST_F(WeightsFile, TestingDataOfAnotherLengthIsClearedWithoutTrainingData) {
  setTopology({2, 2, 1});
  ASSERT_TRUE(readTestingFile(session, dir.write("x.tst", kXorTesting)));
  settings.testFile = "/x.tst";
  markPanel();
  // Same input and output counts: the testing set stays.
  ASSERT_TRUE(loadWeightsFile(session, dir.write("a.wts", k231)));
  EXPECT_TRUE(flags.testingLoaded);
  EXPECT_EQ(text(Id::TestingPatterns), "Patterns: 4");
  // Three inputs: the testing vectors no longer fit.
  std::string content = "[layers] 3\n[layersizes] 3 2 1\n";
  for (int n = 0; n < 4 * 2 + 3; ++n) content += "1 ";
  ASSERT_TRUE(loadWeightsFile(session, dir.write("b.wts", content)));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_FALSE(flags.testingLoaded);
  EXPECT_FALSE(enabled(Id::Test));
  EXPECT_EQ(text(Id::TestingPatterns), "");
  EXPECT_EQ(text(Id::TestingFileDisplay), "");
  EXPECT_EQ(settings.testFile, "");
  // The vectors have two inputs and the network now takes three, so no output can be computed; the
  // refusal must come before the file is created.
  EXPECT_FALSE(writeOutputFile(session, dir.path("x.out"))) << "and the writer refuses them anyway";
  EXPECT_FALSE(std::filesystem::exists(dir.path("x.out")));
}

// A file that ends in the weights, or holds a value that is no number, says so (it was
// "Incompatible network topology"). It changes nothing: the values are read into a
// network of their own, which replaces the current one only when the whole file was
// read (a new network of the file's shape, half random, replaced it).
TEST_F(WeightsFile, FileEndingInTheWeightsOrHoldingNoNumberChangesNothing) {
  const std::string full = k231;
  const std::string truncated = "Truncated weights data file t.wts!\nIt ends after ";
  const std::string invalid = "Invalid weights data file t.wts!\n";
  // The expected counts follow from the contents. Cutting k231 at "7 8" leaves two hidden neurons
  // of three values, 6 in all; cutting at the last "0.4" leaves 12 of 13. The 4-2-3 file would
  // need (4 + 1) * 2 + (2 + 1) * 3 = 19. The word "nan" is refused although the C library's number
  // parsing accepts it.
  const std::pair<std::string, std::string> cases[] = {
      {full.substr(0, full.find("7 8")), truncated + "6 of the 13 values of its 2-3-1 network\nWeights NOT loaded"},
      {full.substr(0, full.rfind("0.4")), truncated + "12 of the 13 values of its 2-3-1 network\nWeights NOT loaded"},
      {"[layers] 3\n[layersizes] 2 3 1\n", truncated + "0 of the 13 values of its 2-3-1 network\nWeights NOT loaded"},
      {"[layers] 3\n[layersizes] 2 3 1\r\n0.5 nan 3\r\n",
       invalid + "Line 3: 'nan' is not a number\nWeights NOT loaded"},
      {"[layers] 2\n[layersizes] 1 1\n0.5 x\n", invalid + "Line 3: 'x' is not a number\nWeights NOT loaded"},
      // Another shape, whose good part would withdraw the training data.
      {"[layers] 3\n[layersizes] 4 2 3\n1 2 3 4 5\n",
       truncated + "5 of the 19 values of its 4-2-3 network\nWeights NOT loaded"},
  };
  loadSomething();
  for (const auto& [content, text] : cases) {
    SCOPED_TRACE(content);
    const Loaded before = loaded();
    hp.messages.clear();
    EXPECT_FALSE(loadWeightsFile(session, dir.write("t.wts", content)));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.caption, "Error");
    // The loaded session also has matching XOR data, so the 4-2-3 case shows that conflicts with
    // the training data are acted on only after the whole file was read.
    EXPECT_TRUE(loaded() == before) << "the network, its weights and the panel stay";
  }
  // The network that stayed is still whole: a good file of its shape replaces it.
  settings.weightsFile = dir.write("good.wts", k231);
  // After the refusals a complete file must still load and take over the panel's file name.
  ASSERT_TRUE(loadWeightsFile(session, settings.weightsFile));
  EXPECT_EQ(network->getWeights()[1][0][0], 0.5f);
  EXPECT_EQ(text(Id::WeightsFileDisplay), "good.wts");
}

// Calls the network's own reader, which fills an existing network and reports by code: 0 for
// success, 1 for a file that cannot be opened, 2 for a wrong header or a topology other than the
// network's, 3 for an early end and 4 for a value that is no number.
TEST_F(WeightsFile, ReadWeightsResults) {
  setTopology({2, 3, 1});
  buildNetwork();
  EXPECT_EQ(network->readWeights(dir.path("missing.wts")), 1);
  EXPECT_EQ(network->readWeights(dir.write("a.wts", k231)), 0);
  std::string content = k231;
  // loadWeightsFile refuses sizes that start on the line after their header, but this reader takes
  // them one per line, so the two differ in what they accept.
  EXPECT_EQ(network->readWeights(
                dir.write("b.wts", "[LAYERS] 3\n[LAYERSIZES]\n2\n3\n1\n" + content.substr(content.find("0.5")))),
            0)
      << "sizes may stand on later lines here";
  EXPECT_EQ(network->readWeights(dir.write("c.wts", "[layers] 4\n[layersizes] 2 3 1 1\n")), 2);
  EXPECT_EQ(network->readWeights(dir.write("d.wts", "[layers] 3\n[layersizes] 2 4 1\n")), 2);
  EXPECT_EQ(network->readWeights(dir.write("e.wts", "[weights] 3\n")), 2);
  EXPECT_EQ(network->readWeights(dir.write("f.wts", "[layers] 3\n[sizes] 2 3 1\n")), 2);
  EXPECT_EQ(network->readWeights(dir.write("g.wts", "[layers] 3\n[layersizes] 2 3 1\n1 2 3")), 3);
  NeuralNet::WeightsReadDetail detail;
  EXPECT_EQ(network->readWeights(dir.write("h.wts", "[layers] 3\n[layersizes] 2 3 1\n1 2\n\n3 1.2.3"), &detail), 4);
  EXPECT_EQ(detail.valuesRead, 3u);
  EXPECT_EQ(detail.valuesExpected, 13u);
  EXPECT_EQ(detail.line, 5u);
  EXPECT_EQ(detail.found, "1.2.3");
  EXPECT_TRUE(hp.messages.empty()) << "the member functions show nothing";
}

// The loader only returns false here and leaves it to the caller to tell the user, unlike its
// refusals of a file's content, which show a message.
TEST_F(WeightsFile, UnopenableFileFailsWithoutMessageAndChangesNothing) {
  loadSomething();
  const Loaded before = loaded();
  EXPECT_FALSE(loadWeightsFile(session, dir.path("missing.wts")));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_TRUE(loaded() == before);
  expectCursorRestored();
}

TEST_F(WeightsFile, SaveWithoutNetworkWritesNothing) {
  const std::string path = dir.path("none.wts");
  // The result is true although no file is written, so a caller cannot take true as proof that the
  // file exists; the message is what tells the user.
  EXPECT_TRUE(saveWeightsFile(session, path));
  const ShownMessage& m = onlyMessage();
  EXPECT_EQ(m.text, "Unable to save weights - Network not initialized");
  EXPECT_EQ(m.caption, "Error");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A full disk during the save said "Unable to open weights file" (it was opened): the
// write failed, and the message says so with the system's reason. A file size limit in
// a child process plays the full disk.
TEST_F(WeightsFile, AFailedWriteSaysSoWithTheReason) {
  setTopology({50, 50, 5});
  buildNetwork();
  const std::string path = dir.write("full.wts", "previous");
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with EFBIG instead, whose system text is the "File too large"
    // expected below.
    std::signal(SIGXFSZ, SIG_IGN);
    // 50-50-5 has 50 * 51 + 5 * 51 = 2805 values, so the write passes the 4096 bytes well before
    // its end.
    struct rlimit limit = {4096, 4096};  // the file needs about 25 kB
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool saved = saveWeightsFile(session, path);
    _exit(!saved && hp.messages.size() == 1 &&
                  hp.messages[0].text == "Unable to write weights file full.wts\nFile too large\nWeights not saved"
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A failed save must leave the earlier file in place and whole, not cut short or half replaced.
  EXPECT_EQ(readAll(path), "previous");
}

TEST_F(WeightsFile, SaveResults) {
  setTopology({2, 3, 1});
  buildNetwork();
  flags.weightsDirty = true;
  // The directory does not exist, so this fails on opening and not on writing, and the message has
  // no line with a system reason.
  EXPECT_FALSE(saveWeightsFile(session, dir.path("no/dir/x.wts")));
  const ShownMessage& m = onlyMessage();
  EXPECT_EQ(m.text, "Unable to open weights file x.wts\nWeights not saved");
  EXPECT_EQ(m.caption, "Error");
  // The dirty flag may be cleared only by a save that succeeded; otherwise unsaved weights would
  // pass for saved ones.
  EXPECT_TRUE(flags.weightsDirty);
  hp.messages.clear();
  // Goes through the general entry point, which must pick the weights writer by the file kind and
  // clear the dirty flag as well.
  EXPECT_TRUE(saveFile(session, FileKind::Weights, dir.path("x.wts")));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_FALSE(flags.weightsDirty);
  // With the network gone, the load below has to build a new one from the file alone.
  network.reset();
  EXPECT_TRUE(loadFile(session, FileKind::Weights, dir.path("x.wts")));
  expectTopology({2, 3, 1});
}

}  // namespace
}  // namespace corvalo::test
