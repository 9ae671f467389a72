// The network file: exact bytes, round trips and the reading rules.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/formats/text_writer.h"
#include "panel_fixture.h"

namespace corvalo::test {
namespace {

// The exact bytes of a file with default settings, down to the uneven tabs and the CR LF line
// ends. Tests append the optional keys to it, so the writer has to put those after [TESTFILE].
// Changing a default or a comment text in the writer means changing it here too.
const char kDefaultFile[] =
    "[TRAINING]  PATTERN\t%training method\r\n"
    "[MINWEIGHTS]  -10\t%minimum weight value\r\n"
    "[MAXWEIGHTS]  10\t%maximum weight value\r\n"
    "[PERTURBATION] 20\t%maximum weight perturbation\r\n"
    "[SATURATION] 80\t\t%saturation threshold\r\n"
    "[PREVSAT] 1\t\t%prevent saturation flag\r\n"
    "[PLOTMEM] 1\t\t%plot memorization flag\r\n"
    "[PATTERNCLIP] 1\t%Learned pattern clipping\r\n"
    "[TOLERANCE] 0.01\t%solution tolerance\r\n"
    "[GAIN] 0.1\t\t%learning gain\r\n"
    "[MOMENTUM] 0\t\t%learning momentum\r\n"
    "[ERRORMARGIN] 0.1\t%classification error margin\r\n"
    "[RPROPWTINC] 1.2\t%RPROP Weight increase\r\n"
    "[RPROPWTDEC] 0.5\t%RPROP Weight decrease\r\n"
    "[RPROPWTMAX] 50\t%RPROP Max Weight change\r\n"
    "[RPROPWTMIN] 1e-06\t\t%RPROP Min Weight change\r\n"
    "[RPROPINIWT] 0.001\t%RPROP Initial Weight change\r\n"
    "[QUICKPROPMU] 1.75\t%QuickProp Max Weight change\r\n"
    "[DBDWTINC] 0.06\t\t%DBD Weight increase\r\n"
    "[DBDWTDEC] 0.2\t\t%DBD Weight decrease\r\n"
    "[DBDAVERAGE] 0.7\t%DBD Averaging parameter\r\n"
    "[EPOCHS] 100000\t\t%max # of training cycles\r\n"
    "[LAYERS] 3\t\t%total number of layers\r\n"
    "[LAYERDATA] 1 5 1 \t%# of neurons in each layer\r\n"
    "[TRAININGFILE] \r\n"
    "[WEIGHTSFILE] \r\n"
    "[TESTFILE] \r\n";

// Every field the network file stores, compared one by one.
void expectSameSettings(const TrainingSettings& a, const TrainingSettings& b) {
  // Non-fatal checks, so one failure lists all the fields that differ. Floats are compared
  // exactly; a caller whose values went through the file's six digits must round its expected
  // values first.
  EXPECT_EQ(a.methodName, b.methodName);
  EXPECT_EQ(a.minWeights, b.minWeights);
  EXPECT_EQ(a.maxWeights, b.maxWeights);
  EXPECT_EQ(a.perturbation, b.perturbation);
  EXPECT_EQ(a.saturation, b.saturation);
  EXPECT_EQ(a.prevSat, b.prevSat);
  EXPECT_EQ(a.plotMem, b.plotMem);
  EXPECT_EQ(a.patternClip, b.patternClip);
  EXPECT_EQ(a.tolerance, b.tolerance);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.momentum, b.momentum);
  EXPECT_EQ(a.errorMargin, b.errorMargin);
  EXPECT_EQ(a.rpropWtInc, b.rpropWtInc);
  EXPECT_EQ(a.rpropWtDec, b.rpropWtDec);
  EXPECT_EQ(a.rpropWtMax, b.rpropWtMax);
  EXPECT_EQ(a.rpropWtMin, b.rpropWtMin);
  EXPECT_EQ(a.rpropIniWt, b.rpropIniWt);
  EXPECT_EQ(a.quickPropMu, b.quickPropMu);
  EXPECT_EQ(a.dbdWtInc, b.dbdWtInc);
  EXPECT_EQ(a.dbdWtDec, b.dbdWtDec);
  EXPECT_EQ(a.dbdAverage, b.dbdAverage);
  EXPECT_EQ(a.epochs, b.epochs);
  EXPECT_EQ(a.layerCount, b.layerCount);
  // Only the sizes within a's layer count are compared; entries behind it do not matter here. The
  // index is printed to tell which layer differs.
  for (int i = 0; i < a.layerCount; ++i) EXPECT_EQ(a.layerSizes[i], b.layerSizes[i]) << i;
  EXPECT_EQ(a.trainingFile, b.trainingFile);
  EXPECT_EQ(a.weightsFile, b.weightsFile);
  EXPECT_EQ(a.testFile, b.testFile);
  EXPECT_EQ(a.hiddenActivation, b.hiddenActivation);
  EXPECT_EQ(a.outputActivation, b.outputActivation);
  EXPECT_EQ(a.initialization, b.initialization);
  EXPECT_EQ(a.weightDecay, b.weightDecay);
  EXPECT_EQ(a.targetColumns, b.targetColumns);
  EXPECT_EQ(a.classColumns, b.classColumns);
  EXPECT_EQ(a.ignoredColumns, b.ignoredColumns);
  EXPECT_EQ(a.csvScaling, b.csvScaling);
}

class NetworkFile : public PanelTest {
 protected:
  // Reads `content` over freshly reset settings.
  bool read(const std::string& content) {
    // Values left by an earlier read would hide what this content does. Tests about settings that
    // must survive a read therefore call readNetworkFile directly instead of this helper.
    resetSettings(session.settings, session.flags);
    // The file is called n.net each time, and the expected messages in the tests name it so. A
    // true result does not mean that every value was taken: one outside its range is reported and
    // the read still succeeds.
    return static_cast<bool>(readNetworkFile(session, dir.write("n.net", content)));
  }
};

TEST_F(NetworkFile, DefaultFileByteForByte) {
  const std::string path = dir.path("default.net");
  ASSERT_TRUE(writeNetworkFile(session.settings, path));
  EXPECT_EQ(readAll(path), kDefaultFile);
  // Only the file itself may remain in the folder, with no temporary file beside it.
  EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(NetworkFile, KeepBestAndPatienceFollowTheOtherKeysOnlyWhenSet) {
  const std::string path = dir.path("best.net");
  const std::string tail =
      "[KEEPBEST] 1\t\t%end with the network of the best testing error\r\n"
      "[PATIENCE] 25\t\t%epochs without a better testing error before stopping\r\n";
  struct Case {
    int32_t keepBest;
    uint32_t patience;
    std::string expected;
  };
  // The tail is cut at [PATIENCE]: the part in front is what keepBest alone writes, the part from
  // there on what patience alone writes.
  const Case cases[] = {
      {1, 25, kDefaultFile + tail},
      {1, 0, kDefaultFile + tail.substr(0, tail.find("[PATIENCE]"))},
      {0, 25, kDefaultFile + tail.substr(tail.find("[PATIENCE]"))},
  };
  for (const Case& c : cases) {
    resetSettings(session.settings, session.flags);
    // settings and session.settings are the same object: what is set through one is written
    // through the other.
    settings.keepBest = c.keepBest;
    settings.patience = c.patience;
    ASSERT_TRUE(writeNetworkFile(session.settings, path));
    EXPECT_EQ(readAll(path), c.expected);
    // Back to the defaults first, so that the values checked below can only have come from the
    // file.
    resetSettings(session.settings, session.flags);
    ASSERT_TRUE(readNetworkFile(session, path));
    EXPECT_EQ(settings.keepBest, c.keepBest);
    EXPECT_EQ(settings.patience, c.patience);
  }
  // Read in any case; a key without a value is off.
  ASSERT_TRUE(read("[keepbest] 1\n[Patience] 16\n"));
  EXPECT_EQ(settings.keepBest, 1);
  EXPECT_EQ(settings.patience, 16u);
  // A value other than 0 beforehand shows that the empty key sets patience to off instead of
  // leaving it alone. read() would reset it, so the reader is called directly; keepBest is still 1
  // from the read above.
  settings.patience = 5u;
  ASSERT_TRUE(readNetworkFile(session, dir.write("n.net", "[PATIENCE]\n[KEEPBEST] %off\n")));
  EXPECT_EQ(settings.patience, 0u);
  EXPECT_EQ(settings.keepBest, 0);
}

TEST_F(NetworkFile, UnitKeysFollowTheOtherKeysOnlyWhenNotTheDefault) {
  const std::string path = dir.path("units.net");
  const std::string decay = "[WEIGHTDECAY] 0.001\t%L2 weight decay\r\n";
  const std::string hidden = "[HIDDENACTIVATION] TANH\t%hidden unit activation\r\n";
  const std::string output = "[OUTPUTACTIVATION] SOFTMAX\t%output unit activation\r\n";
  const std::string init = "[INITIALIZATION] GLOROT\t%weight initialisation\r\n";
  struct Case {
    HiddenActivation hidden;
    OutputActivation output;
    Initialization init;
    float decay;
    std::string tail;
  };
  // The tail has a fixed order: decay, hidden, output, initialisation. A setting at its default
  // writes no line, so Relu with a Sigmoid output, Range and no decay leaves a single line.
  const Case cases[] = {
      {HiddenActivation::Tanh, OutputActivation::Softmax, Initialization::Glorot, 0.001f,
       decay + hidden + output + init},
      {HiddenActivation::Relu, OutputActivation::Sigmoid, Initialization::Range, 0.0f,
       "[HIDDENACTIVATION] RELU\t%hidden unit activation\r\n"},
      {HiddenActivation::Sigmoid, OutputActivation::Linear, Initialization::He, 0.0f,
       "[OUTPUTACTIVATION] LINEAR\t%output unit activation\r\n[INITIALIZATION] HE\t%weight initialisation\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    resetSettings(session.settings, session.flags);
    settings.hiddenActivation = c.hidden;
    settings.outputActivation = c.output;
    settings.initialization = c.init;
    settings.weightDecay = c.decay;
    ASSERT_TRUE(writeNetworkFile(session.settings, path));
    EXPECT_EQ(readAll(path), kDefaultFile + c.tail);
    // A copy, because the reset on the next line overwrites the settings that were written.
    const TrainingSettings written = settings;
    resetSettings(session.settings, session.flags);
    ASSERT_TRUE(readNetworkFile(session, path));
    expectSameSettings(settings, written);
  }
  // Read in any case; a key without a value gives the default.
  ASSERT_TRUE(read("[hiddenactivation] relu\n[OutputActivation] Linear\n[initialization] he\n[weightdecay] 0.5\n"));
  EXPECT_EQ(settings.hiddenActivation, HiddenActivation::Relu);
  EXPECT_EQ(settings.outputActivation, OutputActivation::Linear);
  EXPECT_EQ(settings.initialization, Initialization::He);
  EXPECT_EQ(settings.weightDecay, 0.5f);
  // Read without a reset, over the Relu, Linear and He of the previous read: the defaults expected
  // below must come from the empty keys themselves.
  ASSERT_TRUE(
      readNetworkFile(session, dir.write("n.net", "[HIDDENACTIVATION]\n[OUTPUTACTIVATION] %none\n[INITIALIZATION]\n")));
  EXPECT_EQ(settings.hiddenActivation, HiddenActivation::Sigmoid);
  EXPECT_EQ(settings.outputActivation, OutputActivation::Sigmoid);
  EXPECT_EQ(settings.initialization, Initialization::Range);
}

// Keys given as text (a sweep's values) are read onto the settings by the file's rules:
// the other settings stay, a refused value changes nothing and is told with its source.
TEST_F(NetworkFile, KeysFromATextReadAsTheFilesLines) {
  resetSettings(session.settings, session.flags);
  // Not the default and not named in the text, to show that keys that are absent leave their
  // settings alone.
  settings.momentum = 0.25f;
  // "--sweep" stands where a file read has the file's name, so messages tell the user where the
  // value came from.
  ASSERT_TRUE(readNetworkKeys(session, "[GAIN] 0.5\r\n[LAYERS] 4\r\n[LAYERDATA] 2 3 3 1\r\n", "--sweep"));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(settings.gain, 0.5f);
  EXPECT_EQ(settings.momentum, 0.25f);
  EXPECT_EQ(settings.layerCount, 4);
  EXPECT_EQ(settings.layerSizes[2], 3);
  const TrainingSettings before = settings;
  // [MOMENTUM] 0.5 is a good value in front of the bad one. It must not be applied either, so the
  // values may reach the settings only after the whole text has parsed.
  EXPECT_FALSE(readNetworkKeys(session, "[MOMENTUM] 0.5\r\n[GAIN] abc\r\n", "--sweep"));
  EXPECT_EQ(onlyMessage().text, "--sweep: the value 'abc' of [GAIN] is not a number");
  expectSameSettings(settings, before);
  hp.messages.clear();
  // A number outside its range is treated more mildly than one that does not parse: the read
  // succeeds, the message is shown and the gain keeps its 0.5.
  EXPECT_TRUE(readNetworkKeys(session, "[GAIN] 500\r\n", "--sweep"));
  EXPECT_EQ(onlyMessage().text,
            "Improper value in network file\n--sweep gives [GAIN] the value 500.\nThe legal range is between 0.000001 "
            "and 100.0");
  expectSameSettings(settings, before);
}

// Every key the writer writes (each optional one set) is a key of the file, in any case.
TEST_F(NetworkFile, EveryKeyTheWriterWritesIsANetworkKey) {
  // Each of the ten settings here writes a key only when it is not at its default, so all ten have
  // to be changed to see every key.
  settings.keepBest = 1;
  settings.patience = 5;
  settings.weightDecay = 0.1f;
  settings.hiddenActivation = HiddenActivation::Tanh;
  settings.outputActivation = OutputActivation::Softmax;
  settings.initialization = Initialization::He;
  settings.targetColumns = {2};
  settings.ignoredColumns = {3};
  settings.classColumns = {"kind"};
  settings.csvScaling = CsvScaling::None;
  ASSERT_TRUE(writeNetworkFile(session.settings, dir.path("all.net")));
  const std::string text = readAll(dir.path("all.net"));
  size_t keys = 0;
  // Takes the text between each [ and the next ]. This works because no value in this file
  // contains a bracket of its own; the data file names are empty.
  for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
    const std::string key = text.substr(at + 1, text.find(']', at) - at - 1);
    EXPECT_TRUE(isNetworkKey(key)) << key;
    ++keys;
  }
  // 27 keys of the default file plus the 10 optional ones. A new key in the writer changes this
  // number, and the optional ones also need a setting above.
  EXPECT_EQ(keys, 37u) << text;
  EXPECT_TRUE(isNetworkKey("LayerData"));
  // The whole key has to match: neither a longer word nor a space in front is accepted.
  EXPECT_FALSE(isNetworkKey("gains"));
  EXPECT_FALSE(isNetworkKey(" gain"));
}

TEST_F(NetworkFile, DefaultFileReadsBackAsTheDefaults) {
  ASSERT_TRUE(writeNetworkFile(session.settings, dir.path("default.net")));
  settings.gain = 0.9f;  // to see that the file sets it back
  settings.layerSizes[1] = 7;
  ASSERT_TRUE(readNetworkFile(session, dir.path("default.net")));
  // The settings are compared with a newly constructed object, so the defaults of the type and
  // those in the file have to agree.
  expectSameSettings(settings, TrainingSettings{});
}

TEST_F(NetworkFile, EveryFieldRoundTripsToSixDigits) {
  settings.methodName = "RPROP";
  settings.minWeights = -2.5f;
  // More digits than the file keeps; it is stored as 3.14159.
  settings.maxWeights = 3.14159274f;
  settings.perturbation = 35;
  settings.saturation = 91;
  settings.prevSat = 0;
  settings.plotMem = 0;
  settings.patternClip = 0.25f;
  settings.tolerance = 0.000123456f;
  settings.gain = 0.7f;
  settings.momentum = 0.9f;
  settings.errorMargin = 0.4f;
  settings.rpropWtInc = 1.3f;
  settings.rpropWtDec = 0.45f;
  settings.rpropWtMax = 12.0f;
  settings.rpropWtMin = 0.00005f;
  settings.rpropIniWt = 0.02f;
  settings.quickPropMu = 2.5f;
  settings.dbdWtInc = 0.011f;
  settings.dbdWtDec = 0.3f;
  settings.dbdAverage = 0.55f;
  // The upper end of the legal range for [EPOCHS].
  settings.epochs = 2000000000u;
  settings.layerCount = 5;
  const int32_t sizes[] = {64, 32, 16, 8, 10};
  for (int i = 0; i < 5; ++i) settings.layerSizes[i] = sizes[i];
  settings.trainingFile = "/data/train set.trn";
  settings.weightsFile = "/data/w.wts";
  settings.testFile = "/data/t.tst";
  TrainingSettings written = settings;
  ASSERT_TRUE(writeNetworkFile(session.settings, dir.path("all.net")));
  resetSettings(session.settings, session.flags);
  ASSERT_TRUE(readNetworkFile(session, dir.path("all.net")));
  // Floats went through 6 significant digits: compare with what %g kept.
  auto six = [](float v) { return std::stof(formatGeneral(v)); };
  // Pointers, so that the loop rounds the fields of the copy in place.
  for (float* f : {&written.minWeights, &written.maxWeights, &written.gain, &written.momentum, &written.rpropWtInc,
                   &written.rpropWtDec, &written.rpropWtMax, &written.rpropWtMin, &written.rpropIniWt,
                   &written.quickPropMu, &written.dbdWtInc, &written.dbdWtDec, &written.dbdAverage})
    *f = six(*f);
  written.patternClip = six(written.patternClip);
  written.tolerance = six(written.tolerance);
  written.errorMargin = six(written.errorMargin);
  expectSameSettings(settings, written);
  // Six digits turn 3.14159274 into 3.14159, a loss of about 0.0000027, just inside the allowed
  // 0.0000031. It guards against a writer that keeps fewer digits, which the rounding above would
  // hide.
  EXPECT_NEAR(settings.maxWeights, 3.14159274f, 3.14159274f * 1e-6);
}

TEST_F(NetworkFile, ReadingRules) {
  struct Case {
    const char* name;
    std::string content;
    std::function<void(TrainingSettings&)> expect;  // turns the defaults into the result
  };
  // Some pairs differ by little. [GAIN] followed by a line end sets the default, but as the very
  // last bytes of the file it reads nothing and the earlier 0.5 stays. The overlong key ending in
  // "gain" must not be taken for [GAIN] by its tail.
  const std::vector<Case> cases = {
      {"mixed-case key", "[Gain] 0.5", [](TrainingSettings& s) { s.gain = 0.5f; }},
      {"no value gives the default", "[GAIN]\n[ERRORMARGIN]   \n", [](TrainingSettings&) {}},
      {"a comment instead of a value", "[GAIN] %none\n[ERRORMARGIN]\t% none\n", [](TrainingSettings&) {}},
      {"defaults after other values", "[GAIN] 0.5\n[GAIN]\n[ERRORMARGIN] 0.3\n[ERRORMARGIN]\n",
       [](TrainingSettings&) {}},
      {"a key that ends the file reads nothing", "[GAIN] 0.5\n[GAIN]", [](TrainingSettings& s) { s.gain = 0.5f; }},
      {"a repeated key takes the later value", "[GAIN] 0.5\n[GAIN] 0.6", [](TrainingSettings& s) { s.gain = 0.6f; }},
      {"layer data without sizes: 1 each", "[LAYERS] 4\n[LAYERDATA] %none\n",
       [](TrainingSettings& s) {
         // All four entries become 1; the default 5 of the second layer does not remain.
         s.layerCount = 4;
         s.layerSizes[0] = 1;
         s.layerSizes[1] = 1;
         s.layerSizes[2] = 1;
         s.layerSizes[3] = 1;
       }},
      {"layer data before the count", "[LAYERDATA] 7 8 9 10\n[LAYERS] 4\n",
       [](TrainingSettings& s) {
         // The sizes come before the count they belong to, so they can be checked against it only
         // after the whole file is read.
         s.layerCount = 4;
         s.layerSizes[0] = 7;
         s.layerSizes[1] = 8;
         s.layerSizes[2] = 9;
         s.layerSizes[3] = 10;
       }},
      {"decimal only: a leading 0 is no octal", "[EPOCHS] 0100", [](TrainingSettings& s) { s.epochs = 100u; }},
      {"signs", "[EPOCHS] +5\n[MINWEIGHTS] -1.5e1",
       [](TrainingSettings& s) {
         s.epochs = 5u;
         s.minWeights = -15.0f;
       }},
      {"lower-case method", "[TRAINING] rprop\t%x", [](TrainingSettings& s) { s.methodName = "rprop"; }},
      {"a key longer than its buffer is unknown",
       "[" + std::string(200, 'g') + "] 0.5\n[" + std::string(52, 'x') + "gain] 0.5\n[MOMENTUM] 0.5",
       [](TrainingSettings& s) { s.momentum = 0.5f; }},
      {"comments anywhere", "% a network\n[GAIN] 0.5 % the rate\n%[MOMENTUM] 0.2\n",
       [](TrainingSettings& s) {
         s.gain = 0.5f;
         s.momentum = 0.2f;  // a [ in a comment starts a key
       }},
      {"CR-only line ends", "[GAIN] 0.5\r[TRAININGFILE] /a.trn\r[TESTFILE] /b.tst\r",
       [](TrainingSettings& s) {
         // A lone CR ends a line too; otherwise the first file name would swallow the keys behind
         // it.
         s.gain = 0.5f;
         s.trainingFile = "/a.trn";
         s.testFile = "/b.tst";
       }},
      {"CR LF never part of a name", "[WEIGHTSFILE]   /w x.wts  %c\r\n[GAIN] 0.5\r\n",
       [](TrainingSettings& s) {
         // A name runs to the end of its line: blanks in front are dropped, but those inside stay,
         // and a % does not start a comment there.
         s.weightsFile = "/w x.wts  %c";
         s.gain = 0.5f;
       }},
      {"an empty name", "[TRAININGFILE]\n[TESTFILE] \n", [](TrainingSettings&) {}},
      {"a name longer than 259 characters, kept whole", "[TESTFILE] /" + std::string(300, 'n') + "\n",
       [](TrainingSettings& s) { s.testFile = "/" + std::string(300, 'n'); }},
      {"weight bounds above the defaults", "[MINWEIGHTS] 20\n[MAXWEIGHTS] 30\n",
       [](TrainingSettings& s) {
         // 20 lies above the default maximum of 10. The two bounds may be compared only once both
         // keys are read, or this valid pair would be refused at its first line.
         s.minWeights = 20.0f;
         s.maxWeights = 30.0f;
       }},
      {"a key right after a value", "[GAIN] 0.5[MOMENTUM] 0.3\n[ERRORMARGIN] [TOLERANCE] 0.2",
       [](TrainingSettings& s) {
         // A [ ends the value in front of it. [ERRORMARGIN] is followed directly by a key, so it
         // has no value and gets its default.
         s.gain = 0.5f;
         s.momentum = 0.3f;
         s.tolerance = 0.2f;
       }},
      {"truncated key", "[GAIN] 0.5\n[MOMEN", [](TrainingSettings& s) { s.gain = 0.5f; }},
      {"truncated value", "[EPOCHS] 12", [](TrainingSettings& s) { s.epochs = 12u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(read(c.content));
    // Starts from the defaults and lets the case change only what its content should change, so a
    // key that touched another setting would show.
    TrainingSettings expected;
    c.expect(expected);
    expectSameSettings(settings, expected);
    EXPECT_TRUE(hp.messages.empty());
  }
}

// A file that holds no key of a network file is refused, with the settings left alone:
// opened as the defaults it would take the place of the user's network.
TEST_F(NetworkFile, AFileWithoutANetworkKeyIsRefused) {
  // The last content has zero bytes inside, so its length is passed; a plain literal would end at
  // the first one.
  const std::string cases[] = {
      "",
      "just some text\nwith ] brackets",
      "[ GAIN ] 0.5",                             // spaces inside the brackets: no key
      "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n",  // a training file
      std::string("\0\xff\x80[\x01\x02]\0\x7f", 10),
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(content);
    hp.messages.clear();
    EXPECT_FALSE(read(content));
    // read() reset the settings first, so left alone means equal to the defaults.
    expectSameSettings(settings, TrainingSettings{});
    ASSERT_EQ(hp.messages.size(), 1u);
    EXPECT_EQ(hp.messages[0].text,
              "Not a network file\nn.net holds none of the keys of a network file, such as [LAYERS] or [TRAINING]");
    EXPECT_EQ(hp.messages[0].caption, "Error");
  }
  // One key of any kind makes a network file.
  for (const char* content : {"[EPOCHS] 5", "[targetcolumns] 3", "[CLASSCOLUMNS] digit", "[KEEPBEST] 1"}) {
    hp.messages.clear();
    EXPECT_TRUE(read(content)) << content;
    EXPECT_TRUE(hp.messages.empty()) << content;
  }
}

// A value outside its field's range once reached the run: the panel refused it at Train
// and trained with it all the same. The reader refuses it now, with one message, and the
// setting keeps the value it had; the keys after it are still read.
TEST_F(NetworkFile, ValuesOutsideTheirRangeAreRefused) {
  struct Case {
    std::string content;
    std::string message;  // after "Improper value in network file\nn.net gives "
    std::function<void(TrainingSettings&)> expect;
  };
  // A refused value leaves what was there before, which need not be the default: after [GAIN] 0.5
  // and [GAIN] 500 the gain is 0.5. A number too large for its type, such as 1e999 or the 23
  // digits of [EPOCHS], counts as out of range and not as unreadable, and the message repeats it
  // as it was written.
  const Case cases[] = {
      {"[GAIN] 500", "[GAIN] the value 500.\nThe legal range is between 0.000001 and 100.0", [](TrainingSettings&) {}},
      {"[GAIN] 0.5\n[GAIN] 500", "[GAIN] the value 500.\nThe legal range is between 0.000001 and 100.0",
       [](TrainingSettings& s) { s.gain = 0.5f; }},
      {"[TOLERANCE] 2", "[TOLERANCE] the value 2.\nThe legal range is between 0.0 and 1.0", [](TrainingSettings&) {}},
      {"[TOLERANCE] 1e999", "[TOLERANCE] the value 1e999.\nThe legal range is between 0.0 and 1.0",
       [](TrainingSettings&) {}},
      {"[MINWEIGHTS] 1e999", "[MINWEIGHTS] the value 1e999.\nThe legal range is between -1000000.0 and 1000000.0",
       [](TrainingSettings&) {}},
      {"[MAXWEIGHTS] -2e6", "[MAXWEIGHTS] the value -2e6.\nThe legal range is between -1000000.0 and 1000000.0",
       [](TrainingSettings&) {}},
      {"[RPROPWTMIN] 0.001", "[RPROPWTMIN] the value 0.001.\nThe legal range is between 0.000001 and 0.0001",
       [](TrainingSettings&) {}},
      {"[QUICKPROPMU] 0.5", "[QUICKPROPMU] the value 0.5.\nThe legal range is between 1.0 and 10.0",
       [](TrainingSettings&) {}},
      {"[EPOCHS] 0", "[EPOCHS] the value 0.\nThe legal range is between 1 and 2000000000", [](TrainingSettings&) {}},
      {"[EPOCHS] -5", "[EPOCHS] the value -5.\nThe legal range is between 1 and 2000000000", [](TrainingSettings&) {}},
      {"[EPOCHS] 99999999999999999999999",
       "[EPOCHS] the value 99999999999999999999999.\nThe legal range is between 1 and 2000000000",
       [](TrainingSettings&) {}},
      {"[EPOCHS] 3000000000", "[EPOCHS] the value 3000000000.\nThe legal range is between 1 and 2000000000",
       [](TrainingSettings&) {}},
      {"[SATURATION] 101", "[SATURATION] the value 101.\nThe legal range is between 0 and 100",
       [](TrainingSettings&) {}},
      {"[PERTURBATION] -1", "[PERTURBATION] the value -1.\nThe legal range is between 0 and 100",
       [](TrainingSettings&) {}},
      {"[WEIGHTDECAY] 2", "[WEIGHTDECAY] the value 2.\nThe legal range is between 0.0 and 1.0",
       [](TrainingSettings&) {}},
      {"[WEIGHTDECAY] -0.1", "[WEIGHTDECAY] the value -0.1.\nThe legal range is between 0.0 and 1.0",
       [](TrainingSettings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    hp.messages.clear();
    // The momentum behind the refused value shows that the scan goes on, and the read as a whole
    // still counts as successful.
    ASSERT_TRUE(read(c.content + "\n[MOMENTUM] 0.5\n"));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.caption, "Error");
    EXPECT_EQ(m.text, "Improper value in network file\nn.net gives " + c.message);
    TrainingSettings expected;
    c.expect(expected);
    expected.momentum = 0.5f;
    expectSameSettings(settings, expected);
  }
}

// A value that is no number of its key's type, or no token of its list, was used
// anyway: [TOLERANCE] abc took the next key's value, [EPOCHS] 1e3 gave 1 epoch and 0100
// gave 64, [TRAINING] FOOBAR trained as PATTERN, [LAYERDATA] 2 with [LAYERS] 3 made a
// 2-1-1 network. Such a file is refused as a whole: nothing changes.
TEST_F(NetworkFile, AValueThatDoesNotParseRefusesTheFile) {
  struct Case {
    std::string content;
    std::string message;  // after "Invalid network file n.net!\n"
  };
  const std::string gain = "[GAIN] 0.5\n";
  // Whole-number keys take plain decimal digits only, so 1e3, 0x100 and 100.0 are all refused, as
  // are nan and inf for the others. A count of sizes that differs from [LAYERS] is told with the
  // line of [LAYERDATA], also when [LAYERS] comes later. Of the long value of 301 characters the
  // first 118 and the last 119 remain around three dots.
  const Case cases[] = {
      {gain + "[TOLERANCE] abc\n[GAIN] 0.7", "Line 2: the value 'abc' of [TOLERANCE] is not a number"},
      {"[TOLERANCE] none", "Line 1: the value 'none' of [TOLERANCE] is not a number"},
      {gain + "[MOMENTUM] 0.5x %c", "Line 2: the value '0.5x' of [MOMENTUM] is not a number"},
      {"[MINWEIGHTS] --1", "Line 1: the value '--1' of [MINWEIGHTS] is not a number"},
      {"[RPROPWTINC] 1.2.3", "Line 1: the value '1.2.3' of [RPROPWTINC] is not a number"},
      {"[GAIN] nan", "Line 1: the value 'nan' of [GAIN] is not a number"},
      {"[GAIN] inf", "Line 1: the value 'inf' of [GAIN] is not a number"},
      {"[GAIN] 0x1p-3", "Line 1: the value '0x1p-3' of [GAIN] is not a number"},
      {"[EPOCHS] 1e3", "Line 1: the value '1e3' of [EPOCHS] is not a whole number"},
      {"[EPOCHS] 0x100", "Line 1: the value '0x100' of [EPOCHS] is not a whole number"},
      {"[EPOCHS] 100.0", "Line 1: the value '100.0' of [EPOCHS] is not a whole number"},
      {"\r\n\r\n[PERTURBATION] abc\n[GAIN] 0.5", "Line 3: the value 'abc' of [PERTURBATION] is not a whole number"},
      {"[PLOTMEM] yes", "Line 1: the value 'yes' of [PLOTMEM] is not a whole number"},
      {"[LAYERS] three", "Line 1: the value 'three' of [LAYERS] is not a whole number"},
      {"[TRAINING] FOOBAR",
       "Line 1: the value 'FOOBAR' of [TRAINING] is none of PATTERN, BATCH, RPROP, "
       "QUICKPROP, DBD and SHUFFLE"},
      {"[TRAINING] " + std::string(80, 'Q'), "Line 1: the value '" + std::string(80, 'Q') +
                                                 "' of [TRAINING] is none of PATTERN, BATCH, RPROP, QUICKPROP, "
                                                 "DBD and SHUFFLE"},
      {"[LAYERS] 3\n[LAYERDATA] 2 \t%one size", "Line 2: [LAYERDATA] gives 1 size for the 3 layers of [LAYERS]"},
      {"[LAYERS] 4\n[LAYERDATA] 2 3\n", "Line 2: [LAYERDATA] gives 2 sizes for the 4 layers of [LAYERS]"},
      {"[LAYERDATA] 2 3 1 1\n[GAIN] 0.5", "Line 1: [LAYERDATA] gives 4 sizes for the 3 layers of [LAYERS]"},
      {"[LAYERDATA] 2 3 1\n[LAYERS] 4", "Line 1: [LAYERDATA] gives 3 sizes for the 4 layers of [LAYERS]"},
      {"[LAYERS] 3\n[LAYERDATA] 2 abc 1", "Line 2: the value 'abc' of [LAYERDATA] is not a whole number"},
      {"[TARGETCOLUMNS] 3 x", "Line 1: the value 'x' of [TARGETCOLUMNS] is not a whole number"},
      {"[HIDDENACTIVATION] SOFTPLUS",
       "Line 1: the value 'SOFTPLUS' of [HIDDENACTIVATION] is none of SIGMOID, "
       "TANH and RELU"},
      {gain + "[OUTPUTACTIVATION] TANH",
       "Line 2: the value 'TANH' of [OUTPUTACTIVATION] is none of SIGMOID, "
       "LINEAR and SOFTMAX"},
      {"[INITIALIZATION] XAVIER", "Line 1: the value 'XAVIER' of [INITIALIZATION] is none of RANGE, GLOROT and HE"},
      {"[WEIGHTDECAY] small", "Line 1: the value 'small' of [WEIGHTDECAY] is not a number"},
      // What was found is shown as text: control characters escaped, a long value cut.
      {std::string("[GAIN] a\x01\0b", 11), "Line 1: the value 'a\\x01\\x00b' of [GAIN] is not a number"},
      {"[GAIN] " + std::string(300, 'a') + "z",
       "Line 1: the value '" + std::string(118, 'a') + "..." + std::string(118, 'a') + "z' of [GAIN] is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    hp.messages.clear();
    resetSettings(session.settings, session.flags);
    // Neither the default nor a value found in the files, so an unwanted reset would show as much
    // as an unwanted change.
    settings.gain = 0.25f;
    settings.trainingFile = "/kept.trn";
    const TrainingSettings before = settings;
    // The two lines in front hold a good value and one outside its range. Neither may have an
    // effect: the momentum is not applied, and the gain of 900 gets no message of its own, since
    // the file is refused as a whole.
    EXPECT_FALSE(readNetworkFile(session, dir.write("n.net", "[MOMENTUM] 0.9\n[GAIN] 900\n" + c.content)));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.caption, "Error");
    // The two keys in front of the case's own take one line each.
    std::string expected = c.message;
    const size_t number = expected.find(' ') + 1;
    const size_t end = expected.find(':');
    expected.replace(number, end - number, std::to_string(std::stoi(expected.substr(number)) + 2));
    EXPECT_EQ(m.text, "Invalid network file n.net!\n" + expected);
    expectSameSettings(settings, before);
  }
}

TEST_F(NetworkFile, AMinimumWeightAboveTheMaximumIsRefused) {
  // The file is still read, and only the pair of bounds is dropped. A minimum of 5 would have
  // fitted the old maximum of 10, but it is not taken by itself.
  ASSERT_TRUE(read("[MINWEIGHTS] 5\n[MAXWEIGHTS] 1\n[GAIN] 0.5\n"));
  const ShownMessage& m = onlyMessage();
  EXPECT_EQ(m.caption, "Error");
  EXPECT_EQ(m.text,
            "Improper weight bounds in network file\nn.net gives [MINWEIGHTS] 5.0 above "
            "[MAXWEIGHTS] 1.0.\nThe minimum may not exceed the maximum");
  EXPECT_EQ(settings.minWeights, -10.0f) << "both bounds keep their values";
  EXPECT_EQ(settings.maxWeights, 10.0f);
  EXPECT_EQ(settings.gain, 0.5f);
}

TEST_F(NetworkFile, MethodTokenSelectsTheMethod) {
  ASSERT_TRUE(read("[TRAINING] Rprop"));
  // parseTrainingMethod lower-cases the string it is given, so this call also changes the stored
  // name. The next read resets it.
  EXPECT_EQ(parseTrainingMethod(settings.methodName), TrainingMethod::Rprop);
  // The % ends the token even without a blank in front of it.
  ASSERT_TRUE(read("[TRAINING] quickProp%x"));
  EXPECT_EQ(parseTrainingMethod(settings.methodName), TrainingMethod::QuickProp);
}

TEST_F(NetworkFile, LayerCountOutsideTheListIsRefused) {
  // Both sides of the legal 2 to 7, and a number that does not fit in 32 bits, which has to end in
  // the same message.
  for (const char* count : {"8", "1", "0", "-3", "99999999999"}) {
    SCOPED_TRACE(count);
    hp.messages.clear();
    resetSettings(session.settings, session.flags);
    // Four layers instead of the default three, to tell a count that was kept from one that was
    // reset. For the same reason the file is read without the helper's reset.
    settings.layerCount = 4;
    settings.layerSizes[3] = 1;
    // Eleven sizes follow. Once the count is refused they are neither stored nor reported as a
    // mismatch, so a single message remains.
    ASSERT_TRUE(readNetworkFile(
        session, dir.write("n.net", std::string("[LAYERS] ") + count + "\n[LAYERDATA] 2 3 4 5 6 7 8 9 10 11 12\n")));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.caption, "Error");
    // rfind with position 0 matches only at the start of the text, so this checks how the message
    // begins.
    EXPECT_EQ(m.text.rfind("Improper # of layers in network file\nn.net contains ", 0), 0u) << m.text;
    EXPECT_NE(m.text.find("The number of layers must be between 2 and 7"), std::string::npos);
    EXPECT_EQ(settings.layerCount, 4) << "the previous count stays";
    EXPECT_EQ(settings.layerSizes[3], 1) << "and the sizes given for the refused one are not taken";
    EXPECT_EQ(settings.layerSizes[4], 0) << "nothing beyond the count is written";
  }
  hp.messages.clear();
  // The largest legal count is accepted, and the entry behind the seventh size stays 0.
  ASSERT_TRUE(read("[LAYERS] 7\n[LAYERDATA] 1 2 3 4 5 6 7\n"));
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_EQ(settings.layerCount, 7);
  EXPECT_EQ(settings.layerSizes[6], 7);
  EXPECT_EQ(settings.layerSizes[7], 0);
}

TEST_F(NetworkFile, LayerSizeNoNetworkCanHaveIsRefused) {
  // Just below the range, a negative number, and one more than the largest size of 1000000.
  for (const char* size : {"0", "-4", "1000001"}) {
    SCOPED_TRACE(size);
    hp.messages.clear();
    resetSettings(session.settings, session.flags);
    ASSERT_TRUE(read(std::string("[LAYERS] 3\n[LAYERDATA] 2 ") + size + " 1\n[GAIN] 0.5\n"));
    const ShownMessage& m = onlyMessage();
    EXPECT_EQ(m.caption, "Error");
    // The message counts layers from 0, so the second size is that of layer 1.
    EXPECT_EQ(m.text, std::string("Improper # of neurons in network file\nn.net gives layer 1 ") + size +
                          " neurons.\nThe legal range is between 1 and 1000000");
    EXPECT_EQ(settings.layerSizes[0], 2);
    // The 5 is the middle size of the default 1 5 1; the sizes on either side of the refused one
    // are taken.
    EXPECT_EQ(settings.layerSizes[1], 5) << "the entry keeps its value";
    EXPECT_EQ(settings.layerSizes[2], 1);
    EXPECT_EQ(settings.gain, 0.5f) << "the scan goes on";
  }
}

TEST_F(NetworkFile, RelativeDataFileNamesAreBesideTheNetworkFile) {
  const std::string content = "[TRAININGFILE] xor.trn\n[WEIGHTSFILE] sub/xor.wts\n[TESTFILE] /abs/xor.tst\n";
  ASSERT_TRUE(read(content));
  // The name is resolved against the folder of n.net and not against the working directory of the
  // program.
  EXPECT_EQ(settings.trainingFile, dir.path("xor.trn"));
  EXPECT_EQ(settings.weightsFile, dir.path("sub/xor.wts"));
  EXPECT_EQ(settings.testFile, "/abs/xor.tst");
}

// A data file in the network file's folder or below it is stored relative to that
// folder, any other by its absolute name; each reads back as the file it was.
TEST_F(NetworkFile, DataFileNamesAreStoredRelativeToTheNetworkFilesFolder) {
  const std::string folder = dir.path("nets");
  const std::string parent = dir.dir().string();
  // name is what the setting holds before writing, stored what stands in the file, readBack what
  // the setting holds after reading. The dots in a path are resolved on the way, and nets2 does
  // not count as lying below nets although its name starts the same.
  struct Case {
    std::string name;
    std::string stored;
    std::string readBack;
  } cases[] = {
      {folder + "/xor.trn", "xor.trn", folder + "/xor.trn"},
      {folder + "/./data/../data/x.wts", "data/x.wts", folder + "/data/x.wts"},
      {parent + "/other/x.tst", parent + "/other/x.tst", parent + "/other/x.tst"},
      {folder + "/../nets2/x.trn", parent + "/nets2/x.trn", parent + "/nets2/x.trn"},
      {"/abs/xor.tst", "/abs/xor.tst", "/abs/xor.tst"},
      {"", "", ""},
  };
  // The folder has to exist before a network file can be written into it.
  std::filesystem::create_directory(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetSettings(session.settings, session.flags);
    settings.trainingFile = c.name;
    const std::string net = folder + "/n.net";
    ASSERT_TRUE(writeNetworkFile(session.settings, net));
    // The CR LF is part of the search, so the stored name must end there; for an empty name it
    // must follow the blank directly.
    EXPECT_NE(readAll(net).find("[TRAININGFILE] " + c.stored + "\r\n"), std::string::npos);
    resetSettings(session.settings, session.flags);
    ASSERT_TRUE(readNetworkFile(session, net));
    EXPECT_EQ(settings.trainingFile, c.readBack);
  }
}

TEST_F(NetworkFile, NextKeyScansToTheClosingBracket) {
  // Text outside brackets, mixed case, a key of 60 letters and a bracket that never closes, in one
  // file, because each call goes on where the last one stopped.
  const std::string path = dir.write("k.net", "text [One] x [tWo]\n[" + std::string(60, 'k') + "] [open");
  TextReader in;
  ASSERT_TRUE(in.open(path));
  std::string key;
  ASSERT_TRUE(nextKey(in, key));
  EXPECT_EQ(key, "one");
  EXPECT_EQ(in.get(), ' ') << "the key scanner stops right after ]";
  ASSERT_TRUE(nextKey(in, key));
  EXPECT_EQ(key, "two");
  ASSERT_TRUE(nextKey(in, key));
  // The surplus letters are dropped but still consumed, so the scanner stands behind the ]
  // afterwards.
  EXPECT_EQ(key, std::string(kMaxKeyLength, 'k'));
  EXPECT_FALSE(nextKey(in, key)) << "the file ends before ]";
  EXPECT_FALSE(nextKey(in, key));
}

// The desktop program runs under the user's locale (the toolkit applies it), where the
// case rules of the C library need not be ASCII's: Turkish maps I to a dotless i, or
// leaves it. Keys, method tokens and header words must still match in any letter case.
TEST_F(NetworkFile, LetterCaseIgnoresTheLocale) {
  // Copied into a string, since the text setlocale returns may be overwritten by a later call.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  bool turkish = false;
  // The name of the locale differs between systems, so the first one installed is used. A failed
  // setlocale leaves the locale as it was, so skipping the test needs no clean-up.
  for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR.UTF-8", "tr_TR.utf8", "tr_TR"})
    if (!turkish && std::setlocale(LC_CTYPE, name)) turkish = true;
  if (!turkish) GTEST_SKIP() << "no Turkish locale installed";
  // The local variable has the same name as the helper, hence this->. Results are only collected
  // while the Turkish locale is set and checked after it has been restored, so no check can leave
  // the test with the locale still changed.
  const bool read = this->read("[TRAINING] QUICKPROP\n[MINWEIGHTS] -3\n[LAYERDATA] 2 4 1\n");
  // A copy, as parseTrainingMethod lower-cases its argument; the setting is checked below for its
  // original spelling.
  std::string token = settings.methodName;
  const TrainingMethod method = parseTrainingMethod(token);
  const bool loaded = readTrainingFile(session, dir.write("x.trn", "[inputs] 1\n[outputs] 1\n1 2\n"));
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_TRUE(read);
  EXPECT_EQ(settings.methodName, "QUICKPROP");
  EXPECT_EQ(settings.minWeights, -3.0f);
  EXPECT_EQ(settings.layerSizes[1], 4);
  EXPECT_EQ(method, TrainingMethod::QuickProp);
  EXPECT_EQ(token, "quickprop");
  EXPECT_TRUE(loaded) << "lower-case headers";
}

TEST_F(NetworkFile, UnopenableFileFailsWithoutMessage) {
  settings.gain = 0.5f;
  // The reader and the writer only report failure by their result; telling the user is left to the
  // caller.
  EXPECT_FALSE(readNetworkFile(session, dir.path("missing.net")));
  EXPECT_EQ(settings.gain, 0.5f);
  EXPECT_TRUE(hp.messages.empty());
  EXPECT_FALSE(writeNetworkFile(session.settings, dir.path("no/such/dir/n.net")));
  EXPECT_FALSE(saveFile(session, FileKind::Network, dir.path("no/such/dir/n.net")));
  EXPECT_TRUE(hp.messages.empty());
}

TEST_F(NetworkFile, FailedWriteKeepsThePreviousFile) {
  const std::string path = dir.write("keep.net", "[GAIN] 0.5\n");
  // The limit on the file size applies to a whole process, so it is set in a child and the test
  // program itself stays unaffected.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is the case to be tested.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100, 100};  // the file needs about 800 bytes
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit leaves the child without running the exit handlers or flushing buffers it shares with
    // the test program. The code is 0 when the write failed, as it should.
    _exit(writeNetworkFile(session.settings, path) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a write error is a failed write";
  EXPECT_EQ(readAll(path), "[GAIN] 0.5\n");
  // The old content is intact and no half-written file is left beside it.
  EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(NetworkFile, DispatchByKind) {
  const std::string path = dir.path("d.net");
  settings.gain = 0.5f;
  ASSERT_TRUE(saveFile(session, FileKind::Network, path));
  // Without this reset the gain of 0.5 would still be in the settings, and the load would prove
  // nothing.
  resetSettings(session.settings, session.flags);
  ASSERT_TRUE(loadFile(session, FileKind::Network, path));
  EXPECT_EQ(settings.gain, 0.5f);
}

TEST_F(NetworkFile, ExamplesOpenWithTheirData) {
  struct Example {
    const char* net;
    int32_t sizes[3];
    uint32_t patterns;
  };
  // The sizes and the number of patterns are those of the shipped examples, so a change to their
  // data has to be repeated here.
  for (const Example& e : {Example{"xor.net", {2, 3, 1}, 4}, Example{"digits.net", {64, 32, 10}, 1797}}) {
    SCOPED_TRACE(e.net);
    resetSettings(session.settings, session.flags);
    // The folder comes from a macro that must be defined as a string for the build.
    ASSERT_TRUE(readNetworkFile(session, std::string(CORVALO_EXAMPLES_DIR) + "/" + e.net));
    EXPECT_EQ(settings.layerCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(settings.layerSizes[i], e.sizes[i]);
    EXPECT_LE(settings.errorMargin, 0.5f);
    // The name can be used as it stands, because reading the network file has already resolved it
    // against the examples folder.
    ASSERT_TRUE(readTrainingFile(session, settings.trainingFile)) << settings.trainingFile;
    EXPECT_EQ(trainingSet.count, e.patterns);
    ASSERT_TRUE(readTestingFile(session, settings.testFile)) << settings.testFile;
    EXPECT_EQ(testingSet.count, e.patterns);
    EXPECT_TRUE(hp.messages.empty());
  }
}

}  // namespace
}  // namespace corvalo::test
