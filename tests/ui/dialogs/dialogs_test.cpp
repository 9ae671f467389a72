// The advanced parameter dialogs and the About box, played by a scripted user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session/commands.h"
#include "core/settings/settings.h"
#include "temp_dir.h"
#include "ui/desktop/desktop.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/advanced_dialogs.h"
#include "ui/dialogs/help_text.h"
#include "ui/platform/headless/headless.h"
#include "ui/platform/help_anchor.h"

namespace corvalo::test {
namespace {

// The dialogs run modally, so a test queues its user script first and then opens the dialog, which
// plays the script. Results are judged from the settings, the recorded messages and the help
// calls.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    // The desktop is global and outlives the fixture. Resetting its settings both before and after
    // a test keeps values from leaking in either direction.
    resetSettings(desktop.settings, desktop.flags);
  }
  void TearDown() override {
    setPlatform(nullptr);
    resetSettings(desktop.settings, desktop.flags);
  }
  // Runs `open` with `script` as the user; the script ends with OK unless it ended the
  // dialog itself.
  void play(void (*open)(Window*), std::function<void(HeadlessWindow&)> script) {
    // The script has to be queued before open() is called, because the dialog takes its user from
    // the queue. Scripts may capture a test's locals by reference, since the dialog is over when
    // play() returns.
    hp.queueModal([script](HeadlessWindow& d) {
      script(d);
      if (!d.dialogResult()) d.click(AdvancedId::Ok);
    });
    open(nullptr);
  }
  // Leaving the edit is what makes the dialog check and store the text. A script that looks at the
  // settings while the dialog is open must therefore use this and not type() alone.
  static void enter(HeadlessWindow& d, int id, const char* text) {
    d.type(id, text);
    d.leave(id);
  }

  HeadlessPlatform hp;
};

// runUnitsAndDecay returns a bool, which does not fit the function pointer play() takes; this
// wrapper drops the result.
void openUnits(Window* owner) { runUnitsAndDecay(owner); }

TEST_F(DialogsTest, FieldsOpenWithTheSettingsTrimmed) {
  settings.rpropWtMax = 50.0f;
  settings.rpropWtMin = 0.000001f;
  std::vector<std::string> shown;
  play(runRpropParameters, [&](HeadlessWindow& d) {
    // Edits 10 to 14 stand for rpropWtInc, rpropWtDec, rpropWtMin, rpropWtMax and rpropIniWt, in
    // that order, and the expected texts below follow it.
    for (int id = 10; id <= 14; ++id) shown.push_back(d.text(id));
    EXPECT_EQ(d.title(), "Advanced RPROP Parameters");
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"1.2", "0.5", "0.000001", "50.0", "0.001"}));
  play(runDbdParameters, [&](HeadlessWindow& d) {
    EXPECT_EQ(d.text(10), "0.06");
    EXPECT_EQ(d.title(), "Advanced DBD Parameters");
  });
  play(runQuickPropParameters, [&](HeadlessWindow& d) {
    EXPECT_EQ(d.text(10), "1.75");
    EXPECT_EQ(d.title(), "Advanced QuickProp Parameters");
  });
  // The platform notes each modal dialog by its template name, so this shows that the three
  // functions opened three different templates, in the order called.
  EXPECT_EQ(hp.modalDialogs, (std::vector<std::string>{"ADVRPROP", "ADVDBD", "ADVQUICK"}));
}

// Each entry: dialog, edit, text typed, the range message (empty: accepted) and the text
// the edit shows afterwards.
TEST_F(DialogsTest, EntriesAreCheckedAgainstTheirRanges) {
  struct Case {
    void (*open)(Window*);
    int id;
    const char* typed;
    const char* message;
    const char* shown;
    // A pointer to member lets one loop check the right setting for each row, whichever dialog it
    // belongs to.
    float TrainingSettings::*setting;
    float stored;
  };
  // A refused row expects the default in both the edit and the setting: 2.5 is above 2.0, so
  // rpropWtInc stays 1.2. Bounds themselves are accepted, as "0" for rpropWtDec and "10" for
  // quickPropMu show.
  const Case cases[] = {
      {runRpropParameters, 10, "2.5", "Enter a value between 1.0 and 2.0", "1.2", &TrainingSettings::rpropWtInc, 1.2f},
      {runRpropParameters, 12, "0.00005", "", "0.00005", &TrainingSettings::rpropWtMin, 0.00005f},
      {runRpropParameters, 12, "0.0002", "Enter a value between 0.000001 and 0.0001", "0.000001",
       &TrainingSettings::rpropWtMin, 0.000001f},
      {runRpropParameters, 11, "0", "", "0.0", &TrainingSettings::rpropWtDec, 0.0f},
      {runRpropParameters, 13, "abc", "Enter a value between 0.001 and 100.0", "50.0", &TrainingSettings::rpropWtMax,
       50.0f},
      {runRpropParameters, 14, "1", "", "1.0", &TrainingSettings::rpropIniWt, 1.0f},
      {runDbdParameters, 11, "0", "Enter a value between 0.001 and 1.0", "0.2", &TrainingSettings::dbdWtDec, 0.2f},
      {runDbdParameters, 12, "0", "", "0.0", &TrainingSettings::dbdAverage, 0.0f},
      {runDbdParameters, 10, "", "Enter a value between 0.001 and 1.0", "0.06", &TrainingSettings::dbdWtInc, 0.06f},
      {runQuickPropParameters, 10, "10", "", "10.0", &TrainingSettings::quickPropMu, 10.0f},
      {runQuickPropParameters, 10, "10.01", "Enter a value between 1.0 and 10.0", "1.75",
       &TrainingSettings::quickPropMu, 1.75f},
  };
  for (const Case& c : cases) {
    // Each row starts from the defaults again; otherwise a value accepted in one row would be what
    // the next refusal falls back to.
    resetSettings(desktop.settings, desktop.flags);
    hp.messages.clear();
    std::string shown;
    bool focused = false;
    play(c.open, [&](HeadlessWindow& d) {
      enter(d, c.id, c.typed);
      shown = d.text(c.id);
      // The focus is read inside the script, before play() clicks OK and moves it. By then a
      // refused edit already shows its old valid value, so that click adds no second message.
      focused = d.focus() == c.id && d.isAllSelected(c.id);
    });
    SCOPED_TRACE(std::string(c.typed) + " into " + std::to_string(c.id));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(settings.*c.setting, c.stored);
    if (*c.message == '\0') {
      EXPECT_TRUE(hp.messages.empty());
    } else {
      ASSERT_EQ(hp.messages.size(), 1u);
      EXPECT_EQ(hp.messages[0].text, c.message);
      EXPECT_EQ(hp.messages[0].caption, "Error");
      EXPECT_EQ(hp.messages[0].icon, MessageIcon::Error);
      EXPECT_TRUE(focused) << "the rejected edit keeps the focus, its text selected";
    }
  }
}

TEST_F(DialogsTest, OkKeepsAnEditThatStillHasTheFocus) {
  hp.queueModal([](HeadlessWindow& d) {
    d.type(10, "1.5");
    d.click(AdvancedId::Ok);  // the edit loses the focus to OK first
  });
  runRpropParameters(nullptr);
  EXPECT_EQ(settings.rpropWtInc, 1.5f);
  EXPECT_TRUE(hp.messages.empty());
}

// Accepted edits and Defaults hold until the dialog ends: OK keeps them, Cancel, Escape
// and the close box (all one Close on this back end) put back every field as it was.
TEST_F(DialogsTest, CancelPutsBackEveryFieldOkKeepsThem) {
  // The fields and the typed texts run in parallel, in the order of the edits from FirstEdit on.
  // Each text must be in range and differ from half the default, or the checks below could not
  // tell an edit from no edit.
  const struct {
    void (*open)(Window*);
    std::vector<float TrainingSettings::*> fields;
    std::vector<const char*> typed;
  } dialogs[] = {
      {runDbdParameters,
       {&TrainingSettings::dbdWtInc, &TrainingSettings::dbdWtDec, &TrainingSettings::dbdAverage},
       {"0.5", "0.5", "0.5"}},
      {runRpropParameters,
       {&TrainingSettings::rpropWtInc, &TrainingSettings::rpropWtDec, &TrainingSettings::rpropWtMin,
        &TrainingSettings::rpropWtMax, &TrainingSettings::rpropIniWt},
       {"1.5", "0.3", "0.00005", "7", "0.5"}},
      {runQuickPropParameters, {&TrainingSettings::quickPropMu}, {"3"}},
  };
  enum class End { Ok, Cancel, CloseBox };
  for (const auto& d : dialogs)
    for (const End end : {End::Ok, End::Cancel, End::CloseBox})
      for (const bool defaults : {false, true}) {
        resetSettings(desktop.settings, desktop.flags);
        // Halving moves each field off its default, so that Defaults causes a visible change:
        // dbdWtInc goes from 0.06 to 0.03. A halved value may be out of range, such as 0.6 for
        // rpropWtInc, but each edit is typed over before the dialog ends.
        for (auto field : d.fields) settings.*field = 0.5f * settings.*field;  // not the defaults
        const TrainingSettings before = settings;
        std::vector<float> edited;
        hp.queueModal([&](HeadlessWindow& w) {
          for (size_t k = 0; k < d.fields.size(); ++k)
            enter(w, AdvancedId::FirstEdit + static_cast<int>(k), d.typed[k]);
          if (defaults) w.click(AdvancedId::Defaults);
          // The values must be taken while the dialog is still open, because Cancel and the close
          // box undo them.
          for (auto field : d.fields) edited.push_back(settings.*field);
          if (end == End::Ok) w.click(AdvancedId::Ok);
          if (end == End::Cancel) w.click(AdvancedId::Cancel);
          if (end == End::CloseBox) w.closeBox();
        });
        d.open(nullptr);
        SCOPED_TRACE(testing::Message() << hp.modalDialogs.back() << " end " << static_cast<int>(end) << " defaults "
                                        << defaults);
        EXPECT_TRUE(hp.messages.empty());
        for (size_t k = 0; k < d.fields.size(); ++k) {
          // Without this check the Cancel cases would pass even if the dialog had never stored
          // anything.
          EXPECT_NE(edited[k], before.*d.fields[k]) << "the edit took effect at once";
          // The comparison is exact on purpose. Half of rpropWtMin is about 0.0000005, which six
          // decimals show as 0.0, so putting it back from the edit's text would fail here.
          EXPECT_EQ(settings.*d.fields[k], end == End::Ok ? edited[k] : before.*d.fields[k]) << k;
        }
      }
  // Early stopping alike.
  settings.patience = 30u;
  // patience is an unsigned integer and does not fit the table of float members, so it gets its
  // own run.
  hp.queueModal([](HeadlessWindow& w) {
    enter(w, AdvancedId::FirstEdit, "12");
    w.click(AdvancedId::Cancel);
  });
  runEarlyStopping(nullptr);
  EXPECT_EQ(settings.patience, 30u);
}

// Enter presses OK without moving the focus: the edit being typed in is checked first,
// and a refused value keeps the dialog open with that edit focused and selected.
TEST_F(DialogsTest, OkByEnterChecksTheEditBeingTypedIn) {
  hp.queueModal([&](HeadlessWindow& w) {
    w.type(10, "2.5");
    // The command is sent directly because click() would take the focus away from the edit first,
    // which is the other path to the check.
    w.send(Message{MessageType::Command, AdvancedId::Ok, kButtonClicked});
    EXPECT_FALSE(w.dialogResult()) << "still open";
    EXPECT_EQ(w.focus(), 10);
    EXPECT_TRUE(w.isAllSelected(10));
    w.type(10, "1.5");
    // The refusal left the dialog open, so the same script can correct the text and press OK
    // again. 1.5 lies between 1.0 and 2.0, and the dialog ends with result 0.
    w.send(Message{MessageType::Command, AdvancedId::Ok, kButtonClicked});
    EXPECT_EQ(w.dialogResult(), 0);
  });
  runRpropParameters(nullptr);
  // Exactly one message: 2.5 was refused once, and the corrected text raised nothing.
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Enter a value between 1.0 and 2.0");
  EXPECT_EQ(settings.rpropWtInc, 1.5f);
}

TEST_F(DialogsTest, DefaultsWriteTheFactoryTextsAndValues) {
  settings.rpropWtInc = 1.9f;
  settings.rpropWtDec = 0.1f;
  settings.rpropWtMin = 0.00005f;
  settings.rpropWtMax = 3.0f;
  settings.rpropIniWt = 0.5f;
  std::vector<std::string> shown;
  // play() adds the OK that keeps the restored values; ending with Cancel would bring back the 1.9
  // and the others set above.
  play(runRpropParameters, [&](HeadlessWindow& d) {
    d.click(AdvancedId::Defaults);
    for (int id = 10; id <= 14; ++id) shown.push_back(d.text(id));
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"1.2", "0.5", "0.000001", "50.0", "0.001"}));
  EXPECT_EQ(settings.rpropWtInc, 1.2f);
  EXPECT_EQ(settings.rpropWtDec, 0.5f);
  EXPECT_EQ(settings.rpropWtMin, 0.000001f);
  EXPECT_EQ(settings.rpropWtMax, 50.0f);
  EXPECT_EQ(settings.rpropIniWt, 0.001f);

  settings.dbdWtInc = 0.5f;
  settings.dbdWtDec = 0.5f;
  settings.dbdAverage = 0.5f;
  shown.clear();
  play(runDbdParameters, [&](HeadlessWindow& d) {
    d.click(AdvancedId::Defaults);
    for (int id = 10; id <= 12; ++id) shown.push_back(d.text(id));
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"0.06", "0.2", "0.7"}));
  EXPECT_EQ(settings.dbdWtInc, 0.06f);
  EXPECT_EQ(settings.dbdWtDec, 0.2f);
  EXPECT_EQ(settings.dbdAverage, 0.7f);

  settings.quickPropMu = 9.0f;
  // Starting from 9.0 makes the return to 1.75 visible.
  play(runQuickPropParameters, [&](HeadlessWindow& d) { d.click(AdvancedId::Defaults); });
  EXPECT_EQ(settings.quickPropMu, 1.75f);
}

TEST_F(DialogsTest, HelpOpensAtTheKeywordAndOkOrCloseQuitsIt) {
  const struct {
    void (*open)(Window*);
    const char* keyword;
  } cases[] = {{runDbdParameters, "Delta Bar Delta"},
               {runRpropParameters, "RPROP"},
               {runQuickPropParameters, "QuickProp"},
               {runEarlyStopping, "Early Stopping"},
               {openUnits, "Units"}};
  for (const auto& c : cases) {
    for (const bool closeBox : {false, true}) {
      // Calls are counted for one opening at a time, so the list is emptied before each.
      hp.helpCalls.clear();
      bool stillOpen = false;
      play(c.open, [&](HeadlessWindow& d) {
        d.click(AdvancedId::Help);
        // Noted right after the click and before either ending, to show that Help leaves the
        // dialog open.
        stillOpen = d.isVisible() && !d.dialogResult();
        // When the close box has ended the dialog, play() sees the result and does not click OK.
        if (closeBox) d.closeBox();
      });
      SCOPED_TRACE(c.keyword);
      EXPECT_TRUE(stillOpen);
      // One call comes from the Help button and one from the end of the dialog, so both endings
      // must give two, in this order.
      ASSERT_EQ(hp.helpCalls.size(), 2u);
      EXPECT_EQ(hp.helpCalls[0].command, HelpCommand::Keyword);
      EXPECT_EQ(hp.helpCalls[0].keyword, c.keyword);
      EXPECT_EQ(hp.helpCalls[1].command, HelpCommand::Quit);
      EXPECT_FALSE(hp.helpOpen);
    }
  }
}

TEST_F(DialogsTest, EarlyStoppingTakesWholeEpochsFromZeroToAMillion) {
  settings.patience = 30u;
  const struct {
    const char* typed;
    const char* message;  // empty: accepted
    const char* shown;
    uint32_t stored;
  } cases[] = {
      {"25", "", "25", 25u},
      {"1000000", "", "1000000", 1000000u},
      {"0", "", "0", 0u},
      {"1000001", "Enter a value between 0 and 1000000", "30", 30u},
      {"", "Enter a value between 0 and 1000000", "30", 30u},
  };
  for (const auto& c : cases) {
    settings.patience = 30u;
    hp.messages.clear();
    std::string opened, shown;
    play(runEarlyStopping, [&](HeadlessWindow& d) {
      EXPECT_EQ(d.title(), "Early Stopping");
      // Read before typing, to prove that the edit opens with the stored setting.
      opened = d.text(10);
      enter(d, 10, c.typed);
      shown = d.text(10);
    });
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(opened, "30");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(settings.patience, c.stored);
    if (*c.message == 0) {
      EXPECT_TRUE(hp.messages.empty());
    } else {
      ASSERT_EQ(hp.messages.size(), 1u);
      EXPECT_EQ(hp.messages[0].text, c.message);
    }
  }
  // The last row was refused and left patience at 30, so the 0 seen here comes from Defaults.
  play(runEarlyStopping, [&](HeadlessWindow& d) {
    d.click(AdvancedId::Defaults);
    EXPECT_EQ(d.text(10), "0");
  });
  EXPECT_EQ(settings.patience, 0u);
  EXPECT_EQ(hp.modalDialogs.back(), "ADVSTOP");
}

// The units dialog: its radio groups and the decay open with the settings, a click and a
// checked entry store them, Cancel puts back, Defaults restores sigmoid units, the range,
// no decay; a change marks the network file as changed.
TEST_F(DialogsTest, UnitsAndDecayChooseTheUnitsOfTheNextRun) {
  settings.hiddenActivation = HiddenActivation::Relu;
  std::vector<bool> opened;
  play(openUnits, [&](HeadlessWindow& d) {
    // Three groups of three buttons start at 20, 30 and 40. Relu is the third hidden choice, so 22
    // is checked, while the other two groups open on their first button.
    for (int id : {20, 21, 22, 30, 31, 32, 40, 41, 42}) opened.push_back(d.isChecked(id));
    EXPECT_EQ(d.text(UnitsId::Decay), "0.0");
    // A choice is addressed as the first id of its group plus an offset: +1 is Tanh here, +2 is
    // Softmax and +2 is He. The ids in a group must therefore stay consecutive.
    d.click(UnitsId::HiddenSigmoid + 1);
    d.click(UnitsId::OutputSigmoid + 2);
    d.click(UnitsId::InitRange + 2);
    enter(d, UnitsId::Decay, "2");  // refused
    enter(d, UnitsId::Decay, "0.001");
  });
  EXPECT_EQ(opened, (std::vector<bool>{false, false, true, true, false, false, true, false, false}));
  // The 2 was above 1.0 and gave this one message; the 0.001 entered after it was accepted and is
  // the value stored.
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Enter a value between 0.0 and 1.0");
  EXPECT_EQ(settings.hiddenActivation, HiddenActivation::Tanh);
  EXPECT_EQ(settings.outputActivation, OutputActivation::Softmax);
  EXPECT_EQ(settings.initialization, Initialization::He);
  EXPECT_EQ(settings.weightDecay, 0.001f);
  EXPECT_TRUE(flags.networkDirty);

  // Cleared so that the cancelled dialog below can be seen to leave it alone, even though it
  // changed settings while it was open.
  flags.networkDirty = false;
  hp.queueModal([](HeadlessWindow& d) {
    d.click(UnitsId::OutputSigmoid + 1);
    enter(d, UnitsId::Decay, "0.5");
    d.click(AdvancedId::Cancel);
  });
  // Called directly and not through openUnits, because the result matters here: a cancelled dialog
  // reports false.
  EXPECT_FALSE(runUnitsAndDecay(nullptr));
  EXPECT_EQ(settings.outputActivation, OutputActivation::Softmax);
  EXPECT_EQ(settings.weightDecay, 0.001f);
  EXPECT_FALSE(flags.networkDirty);

  play(openUnits, [](HeadlessWindow& d) { d.click(AdvancedId::Defaults); });
  EXPECT_EQ(settings.hiddenActivation, HiddenActivation::Sigmoid);
  EXPECT_EQ(settings.outputActivation, OutputActivation::Sigmoid);
  EXPECT_EQ(settings.initialization, Initialization::Range);
  EXPECT_EQ(settings.weightDecay, 0.0f);

  // The output units decide a CSV training file's scaling: it is read again for them.
  TempDir dir;
  // One input column and one target column with targets 10, 20 and 30 or more would do; what
  // counts is that the file is loaded under sigmoid output units, restored by Defaults just above.
  ASSERT_TRUE(loadTraining(desktop, dir.write("t.csv", "x,y\n1,10\n2,20\n3,40\n")));
  ASSERT_FALSE(desktop.currentScaling->targets[0].scale.standardized);
  play(openUnits, [](HeadlessWindow& d) { d.click(UnitsId::OutputSigmoid + 1); });
  EXPECT_TRUE(desktop.currentScaling->targets[0].scale.standardized);
  // Standardizing subtracts the mean, 20 for the targets 10, 20 and 30 of such a column, so
  // positive and negative parts cancel and the sum is zero whatever the divisor. The tolerance
  // allows for float rounding.
  EXPECT_NEAR(trainingSet.outputs[0][0] + trainingSet.outputs[1][0] + trainingSet.outputs[2][0], 0.0f, 1e-6f);
  // The loaded data sits in the global desktop, and TearDown resets just its settings and flags,
  // so it is dropped here.
  newNetwork(desktop);

  // During a run the units stay: the dialog does not open.
  trainingRun.running = 1;
  EXPECT_FALSE(runUnitsAndDecay(nullptr));
  // The run is only pretended by setting the flag. It must go back to 0, since trainingRun is
  // global and later tests would find a run in progress.
  trainingRun.running = 0;
  EXPECT_EQ(hp.messages.back().text, "Stop the run to change the units.");
}

TEST_F(DialogsTest, AboutShowsNameVersionDateAndLicence) {
  std::string text, licence;
  hp.queueModal([&](HeadlessWindow& d) {
    text = d.text(kAboutTextId);
    licence = d.text(kAboutLicenceId);
    EXPECT_EQ(d.title(), "About");
    d.click(1);
  });
  runAboutBox(nullptr);
  EXPECT_EQ(text, "Corvalo32 Version 1.0\nAugust 1996");
  EXPECT_EQ(licence, "Free software under\nthe MIT licence.");
  // The two endings differ: OK makes no help call, while the close box below sends Quit although
  // help was never opened.
  EXPECT_TRUE(hp.helpCalls.empty()) << "OK leaves the help window alone";

  hp.queueModal([](HeadlessWindow& d) { d.closeBox(); });
  runAboutBox(nullptr);
  ASSERT_EQ(hp.helpCalls.size(), 1u);
  EXPECT_EQ(hp.helpCalls[0].command, HelpCommand::Quit);
}

TEST(HelpText, HasAnAnchorForEveryKeywordAndTheFileFormats) {
  const std::string html = helpHtml();
  // These are the five keywords the dialogs pass to help. helpAnchor turns each into the anchor
  // name that the page must contain for Help to land there.
  for (const char* keyword : {"Delta Bar Delta", "RPROP", "QuickProp", "Early Stopping", "Units"}) {
    const std::string anchor = "name=\"" + helpAnchor(keyword) + "\"";
    EXPECT_NE(html.find(anchor), std::string::npos) << anchor;
  }
  // These topics are looked for as plain text anywhere in the page, not as anchors.
  for (const char* topic : {".net", ".trn", ".tst", ".wts", ".out", "Cross-Validate Training"})
    EXPECT_NE(html.find(topic), std::string::npos) << topic;
}

}  // namespace
}  // namespace corvalo::test
