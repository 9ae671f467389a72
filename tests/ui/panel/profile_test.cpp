// What differs between Corvalo32 and Corvalo16, on the real control panel (headless):
// the same suite is built on each profile's libraries and expects that profile's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../core/engine/probe.h"
#include "core/engine/random.h"
#include "core/settings/profile.h"
#include "panel_fixture.h"
#include "ui/desktop/desktop.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/advanced_dialogs.h"
#include "ui/dialogs/help_text.h"
#include "ui/panel/panel_internal.h"
#include "ui/resources/resources.h"

namespace corvalo::test {
namespace {

constexpr bool k16 = profile.bits == 16;

// `count` patterns of `inputs` zeros and one target.
std::string patterns(int inputs, int count, bool targets = true) {
  std::string text = "[INPUTS] " + std::to_string(inputs) + "\n";
  if (targets) text += "[OUTPUTS] 1\n";
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < inputs; ++i) text += "0 ";
    if (targets) text += std::to_string(p % 2);
    text += "\n";
  }
  return text;
}

// A weights file of zeros for the layer sizes given.
std::string weights(const std::vector<int>& sizes) {
  std::string text = "[layers]  " + std::to_string(sizes.size()) + "\r\n[layersizes]";
  for (int n : sizes) {
    text += ' ';
    text += std::to_string(n);
  }
  text += "\r\n";
  for (size_t i = 1; i < sizes.size(); ++i) {
    for (int j = 0; j < sizes[i]; ++j) {
      for (int k = 0; k <= sizes[i - 1]; ++k) text += "0 ";
      text += "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

// Corvalo16 hands fixed values to the network: its three method dialogs disable their
// edits and say why; Corvalo32's edit them. Early stopping acts in both.
TEST(ProfileDialogs, TheMethodDialogsOfCorvalo16DisableWhatItDoesNotUse) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  const DialogTemplate* method[] = {&dbdTemplate(), &rpropTemplate(), &quickPropTemplate()};
  for (const DialogTemplate* t : method) {
    SCOPED_TRACE(t->name);
    int edits = 0;
    bool note = false;
    for (const ControlTemplate& c : t->controls) {
      if (c.kind == ControlKind::Edit) {
        ++edits;
        EXPECT_EQ(c.disabled, k16);
        EXPECT_TRUE(c.number);
      }
      if (c.kind == ControlKind::Label && std::string(c.text).find("Corvalo16 trains with fixed values") == 0)
        note = true;
    }
    EXPECT_GT(edits, 0);
    EXPECT_EQ(note, k16);
  }
  for (const ControlTemplate& c : earlyStoppingTemplate().controls)
    if (c.kind == ControlKind::Edit) {
      EXPECT_FALSE(c.disabled);
    }
  // Played: the user cannot type into Corvalo16's fields, and OK keeps what was there.
  resetSettings(desktop.settings, desktop.flags);
  hp.queueModal([](HeadlessWindow& d) {
    EXPECT_EQ(d.type(10, "1.5"), !k16);
    d.leave(10);
    d.click(AdvancedId::Ok);
  });
  runRpropParameters(nullptr);
  EXPECT_EQ(settings.rpropWtInc, k16 ? 1.2f : 1.5f);
  setPlatform(nullptr);
}

// A CORVALO_THREADS that is no thread count is told once, in a box at start, as
// corvalo-train tells it; Corvalo16's runs have no threads and it says nothing.
TEST(ProgramStart, ABadThreadsVariableIsToldOnce) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  const char* before = std::getenv("CORVALO_THREADS");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  const std::optional<std::string> values[] = {"abc", "0", "-1", "99999", "4", "", std::nullopt};
  for (const auto& value : values) {
    SCOPED_TRACE(value.value_or("(unset)"));
    if (value)
      setenv("CORVALO_THREADS", value->c_str(), 1);
    else
      unsetenv("CORVALO_THREADS");
    hp.messages.clear();
    hp.postQuit(0);  // the loop ends at once
    EXPECT_EQ(runProgram(), 0);
    const bool bad = value && !value->empty() && *value != "4";
    if (!bad || k16) {
      EXPECT_TRUE(hp.messages.empty());
      continue;
    }
    ASSERT_EQ(hp.messages.size(), 1u);
    EXPECT_EQ(hp.messages[0].text,
              "CORVALO_THREADS=" + *value + " is not a thread count from 1 to 256; every core is used");
    EXPECT_EQ(hp.messages[0].caption, "Corvalo32");
    EXPECT_EQ(hp.messages[0].icon, MessageIcon::Warning);
  }
  if (kept)
    setenv("CORVALO_THREADS", kept->c_str(), 1);
  else
    unsetenv("CORVALO_THREADS");
  setPlatform(nullptr);
}

TEST(ProfileStart, TitleToolbarTemplateAndNames) {
  struct Expected {
    const char* title;
    bool toolbar;
    int templateHeight;
    int trainId;
    int trainTop;  // dialog units
    const char* about;
    const char* help;
    bool refusesUnknownPlatform;
  };
  constexpr Expected kExpected =
      k16 ? Expected{"Corvalo16 - (untitled)",        false, 233, 1, 197, "Corvalo16 Version 1.0\nAugust 1996",
                     "<title>Corvalo16 Help</title>", false}
          : Expected{"Corvalo32 - (untitled)",        true, 249, 555, 213, "Corvalo32 Version 1.0\nAugust 1996",
                     "<title>Corvalo32 Help</title>", true};

  const DialogTemplate& t = netPropsTemplate();
  EXPECT_EQ(t.h, kExpected.templateHeight);
  EXPECT_EQ(t.toolbar.empty(), !kExpected.toolbar);
  EXPECT_EQ(std::string(toolbarTooltip(Id::Train)), kExpected.toolbar ? "Train Network" : "Unknown");
  int trains = 0;
  for (const ControlTemplate& c : t.controls)
    if (std::string(c.text) == "Tra&in") {
      ++trains;
      EXPECT_EQ(c.id, kExpected.trainId);
      EXPECT_EQ(c.y, kExpected.trainTop);
    }
  EXPECT_EQ(trains, 1);
  EXPECT_EQ(aboutText(), kExpected.about);
  EXPECT_NE(helpHtml().find(kExpected.help), std::string::npos);
  EXPECT_EQ(helpHtml().find('{'), std::string::npos) << "a placeholder was left in the help";

  // A platform id the 32-bit program refuses (Corvalo16 makes no such check).
  HeadlessPlatform hp;
  setPlatform(&hp);
  hp.platformIdValue = 0;
  ProgramWindows windows;
  int exitCode = -5;
  EXPECT_EQ(startProgram(windows, exitCode), !kExpected.refusesUnknownPlatform);
  if (!kExpected.refusesUnknownPlatform) {
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(mainWindow->title(), kExpected.title);
    EXPECT_TRUE(hp.messages.empty());
    EXPECT_EQ(mainWindow->toolbarIsEnabled(Id::NewNetwork), kExpected.toolbar);
    endProgram(windows);
  }
  setPlatform(nullptr);
}

// The limits, with their messages in Corvalo16; Corvalo32 loads every one of these.
TEST_F(PanelTest, SixteenBitLimitsAndTheirMessages) {
  enum class Load { Training, Testing, Weights, Network };
  const struct {
    const char* name;
    std::string content;
    Load load;
    uint32_t count;         // patterns of a loaded data file
    const char* message16;  // nullptr: both load it
    const char* caption16;
  } cases[] = {
      {"wide.trn", patterns(600, 2), Load::Training, 2,
       "wide.trn contains 600 inputs.\nThe legal range is between 1 and 500", "Invalid # of inputs"},
      {"most.trn", patterns(500, 2), Load::Training, 2, nullptr, nullptr},
      {"many.trn", patterns(1, 10001), Load::Training, 10001,
       "many.trn contains 10001 patterns.\nThe legal range is between 1 and 10000", "Invalid # of patterns"},
      {"full.trn", patterns(1, 10000), Load::Training, 10000, nullptr, nullptr},
      {"many.tst", patterns(1, 10001, false), Load::Testing, 10001,
       "many.tst contains 10001 patterns.\nThe legal range is between 0 and 10000", "Illegal # of patterns"},
      {"wide.wts", weights({600, 2, 1}), Load::Weights, 0,
       "wide.wts contains 600 inputs.\nThe legal range is between 1 and 500", "Invalid of # inputs"},
      {"tall.wts", weights({1, 501, 1}), Load::Weights, 0,
       "tall.wts contains 501 neurons in hidden layer # 1\nThe legal range is between 1 and 500",
       "Invalid of # neurons"},
      {"wide.net", "[LAYERS] 3\n[LAYERDATA] 600 5 1\n", Load::Network, 0,
       "Improper # of neurons in network file\nwide.net gives layer 0 600 neurons.\n"
       "The legal range is between 1 and 500",
       "Error"},
  };
  hp.defaultAnswer = Answer::No;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w->command(Id::NewNetwork);  // each file meets the program as it starts
    if (c.load == Load::Testing) loadTraining(file("one.trn", patterns(1, 2)));
    flags.networkDirty = flags.weightsDirty = false;  // no save prompt before Open
    hp.messages.clear();
    hp.queueOpenFile(file(c.name, c.content));
    switch (c.load) {
      case Load::Training: w->click(Id::TrainingData); break;
      case Load::Testing: w->click(Id::TestingData); break;
      case Load::Weights: w->click(Id::LoadWeights); break;
      case Load::Network: w->command(Id::OpenNetwork); break;
    }
    const bool refused = k16 && c.message16 != nullptr;
    if (refused) {
      // A refused data or weights file is then reported as not read; a network file
      // goes on being read.
      ASSERT_EQ(hp.messages.size(), c.load == Load::Network ? 1u : 2u);
      EXPECT_EQ(hp.messages[0].text, c.message16);
      EXPECT_EQ(hp.messages[0].caption, c.caption16);
      if (c.load != Load::Network) {
        EXPECT_EQ(hp.messages[1].text, std::string("Could not read file ") + c.name + "!");
      }
    } else {
      EXPECT_TRUE(hp.messages.empty()) << lastMessage();
    }
    switch (c.load) {
      case Load::Training:
        EXPECT_EQ(flags.trainingLoaded, !refused);
        if (!refused) {
          EXPECT_EQ(trainingSet.count, c.count);
        }
        break;
      case Load::Testing:
        EXPECT_EQ(flags.testingLoaded, !refused);
        if (!refused) {
          EXPECT_EQ(testingSet.count, c.count);
        }
        break;
      case Load::Weights: EXPECT_EQ(network != nullptr, !refused); break;
      case Load::Network: EXPECT_EQ(settings.layerSizes[0], refused ? 1 : 600); break;
    }
  }
}

// Values beyond a 16-bit field are held at its limit, never wrapped; the weight bounds
// the network receives likewise, so a bound of 100000 never becomes negative. A value
// out of its range is refused with the number the file gives, not a clamped one.
TEST_F(PanelTest, SixteenBitFieldsNeverWrap) {
  xorTraining();
  hp.queueOpenFile(file("big.net",
                        "[PLOTMEM] -70000\n[PREVSAT] 65537\n[PERTURBATION] 100000\n"
                        "[MAXWEIGHTS] 100000\n[MINWEIGHTS] -100000\n[EPOCHS] 1\n[TRAININGFILE] xor.trn\n"));
  w->command(Id::OpenNetwork);
  ASSERT_TRUE(flags.trainingLoaded) << lastMessage();
  EXPECT_EQ(settings.plotMem, k16 ? -32768 : -70000);
  EXPECT_EQ(settings.prevSat, k16 ? 32767 : 65537);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text,
            "Improper value in network file\nbig.net gives [PERTURBATION] the value 100000.\n"
            "The legal range is between 0 and 100");
  EXPECT_EQ(settings.perturbation, 20);
  EXPECT_EQ(settings.maxWeights, 100000.0f);  // the file's value stays in the settings

  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  ASSERT_TRUE(network);
  EXPECT_EQ(network->getMaxWeight(), k16 ? 32767 : 100000);
  EXPECT_EQ(network->getMinWeight(), k16 ? -32768 : -100000);
}

TEST_F(PanelTest, ConflictMessagesEndTheirLinesWithAPeriodInCorvalo16) {
  loadTraining(xorTraining());
  hp.messages.clear();
  hp.queueOpenFile(file("three.wts", weights({3, 2, 1})));
  w->click(Id::LoadWeights);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, k16 ? "Conflicting number of inputs between\nWeights and Training data files.\n"
                                       "Training data will be cleared."
                                     : "Conflicting number of inputs between\nWeights and Training data files\n"
                                       "Training data will be cleared");
  EXPECT_EQ(hp.messages[0].caption, "Error");
}

// A long path is never cut into the name of another file: both programs keep it whole.
TEST_F(PanelTest, LongPathsInANetworkFile) {
  const std::string xorData = "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n";
  hp.defaultAnswer = Answer::No;
  for (size_t length : {120u, 300u}) {
    SCOPED_TRACE(length);
    // Folders of at most 100 characters down to a path of `length` characters.
    const size_t folderLength = length - std::string("/xor.trn").size();
    std::string folder = dir;
    while (folder.size() < folderLength) {
      const size_t part = std::min<size_t>(100, folderLength - folder.size() - 1);
      folder += '/';
      folder += std::string(part, 'd');
    }
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/xor.trn";
    ASSERT_EQ(path.size(), length);
    file(path.substr(dir.size() + 1), xorData);

    hp.messages.clear();
    hp.queueOpenFile(file("long.net", "[TRAININGFILE] " + path + "\n"));
    w->command(Id::OpenNetwork);
    EXPECT_TRUE(flags.trainingLoaded) << lastMessage();
    EXPECT_EQ(settings.trainingFile, path);
    EXPECT_TRUE(hp.messages.empty()) << lastMessage();
  }
}

// Train hands the method to the network: Corvalo32 with the settings' parameters,
// Corvalo16 with its built-in ones whatever the settings (and the dialogs) hold.
TEST_F(PanelTest, MethodParametersReachingTheNetwork) {
  loadTraining(xorTraining());
  enter(Id::Epochs, "1");
  settings.rpropWtInc = 1.9f;
  settings.rpropWtDec = 0.3f;
  settings.rpropWtMax = 80.0f;
  settings.rpropWtMin = 0.00005f;
  settings.rpropIniWt = 0.5f;
  settings.quickPropMu = 4.0f;
  settings.dbdWtInc = 0.5f;
  settings.dbdWtDec = 0.6f;
  settings.dbdAverage = 0.1f;
  for (int method : {Id::Rprop, Id::QuickProp, Id::Batch}) {
    ASSERT_TRUE(w->click(method));
    if (method == Id::Batch) {
      ASSERT_TRUE(w->click(Id::UseDbd));
    }
    ASSERT_TRUE(w->click(Id::Train));
    waitForRunEnd();
  }
  ASSERT_TRUE(network);
  NeuralNetProbe probe{*network};
  EXPECT_EQ(network->getMethod(), TrainingMethod::Dbd);
  const float rprop[] = {probe.rpropIncrease(), probe.rpropDecrease(), probe.rpropMaxStep(), probe.rpropMinStep()};
  const float dbd[] = {probe.dbdIncrease(), probe.dbdDecrease(), probe.dbdAveraging()};
  if (k16) {
    EXPECT_THAT(rprop, ::testing::ElementsAre(1.2f, 0.5f, 50.0f, 0.000001f));
    EXPECT_EQ(probe.quickpropMaxGrowth(), 1.75f);
    EXPECT_THAT(dbd, ::testing::ElementsAre(0.065f, 0.2f, 0.7f));
  } else {
    EXPECT_THAT(rprop, ::testing::ElementsAre(1.9f, 0.3f, 80.0f, 0.00005f));
    EXPECT_EQ(probe.quickpropMaxGrowth(), 4.0f);
    EXPECT_THAT(dbd, ::testing::ElementsAre(0.5f, 0.6f, 0.1f));
  }
  // The settings, and so the network file, keep what the user set.
  EXPECT_EQ(settings.dbdWtInc, 0.5f);
}

// Corvalo32's worker starts every run from the same generator state, so a shuffle run
// repeats whatever the UI thread drew; Corvalo16 trains on the UI thread with the one
// generator that randomizeWeights seeds, so a draw in between changes the shuffle.
TEST_F(PanelTest, ShuffleDrawsAndTheOneGenerator) {
  desktop.random.fixSeed(11u);
  std::string data = "[INPUTS] 2\n[OUTPUTS] 1\n";
  for (int p = 0; p < 12; ++p) data += std::to_string(p) + " 0 0\n";
  loadTraining(file("twelve.trn", data));
  enter(Id::Epochs, "1");
  w->click(Id::CrossValidate);
  ASSERT_EQ(settings.plotMem, 0);
  ASSERT_TRUE(w->click(Id::RandomizePatterns));
  const std::vector<float*> loaded(trainingSet.inputs, trainingSet.inputs + trainingSet.count);

  // One run after Randomize (which seeds), with `extraDraws` draws on the UI thread before
  // the first epoch; the order the shuffle left.
  auto run = [&](int extraDraws) {
    std::copy(loaded.begin(), loaded.end(), trainingSet.inputs);
    if (network) w->click(Id::Randomize);
    EXPECT_TRUE(w->click(Id::Train));
    for (int i = 0; i < extraDraws; ++i) desktop.random.draw();
    waitForRunEnd();
    return std::vector<float*>(trainingSet.inputs, trainingSet.inputs + trainingSet.count);
  };
  std::vector<float*> first, again, drawn;
  run(0);  // builds the network
  first = run(0);
  again = run(0);
  drawn = run(3);
  desktop.random.fixSeed(std::nullopt);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, loaded);
  EXPECT_EQ(first == drawn, !k16);
}

}  // namespace
}  // namespace corvalo::test
