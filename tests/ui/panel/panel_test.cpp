/*
 * Runs the whole program on the headless platform and plays its user: a test queues the answers
 * for coming dialogs, clicks or types, then checks the window, the recorded messages and the files
 * written. Most of the state it checks is shared and global (settings, flags, network, the current
 * run), so a test reads the panel and the engine side by side. Clicks act on this thread, while
 * training runs on a worker whose hand-overs are handled only when the test pumps events. Answers
 * have to be queued before the action that asks for them, and a run has to be waited for before
 * its results are read.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "core/engine/random.h"
#include "core/engine/run/training_run.h"
#include "core/session/commands.h"
#include "core/session/port.h"
#include "core/settings/profile.h"
#include "panel_fixture.h"
#include "ui/desktop/desktop.h"
#include "ui/desktop/out_of_memory.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/report_window.h"
#include "ui/panel/status_line.h"
#include "ui/resources/resources.h"

namespace corvalo::test {
namespace {

// Reads in binary so that the \r\n line ends several tests look for arrive unchanged. A file that
// cannot be opened gives an empty string and no failure of its own, so a missing file shows up as
// a search that finds nothing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- start-up

TEST_F(PanelTest, StartShowsOnlyTheMainWindowWithDefaults) {
  // The two secondary windows exist from the start but are hidden; the report window is not among
  // the three. The count is an ASSERT because the lines below dereference the result of find() for
  // the plot and the view.
  ASSERT_EQ(hp.windows().size(), 3u);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->name(), "NetProps");
  EXPECT_EQ(w->title(), "Corvalo32 - (untitled)");
  // Both views wait with half the main window's size in a column to its right, the view
  // below the plot, clear of the main window's frame and of each other.
  const Rect main = w->frame();
  const Rect plot = hp.find("ORVErrorPlot")->frame();
  const Rect view = hp.find("ORVNetworkView")->frame();
  for (const Rect& r : {plot, view}) {
    // A frame's right edge is also the left edge of a window placed directly beside it, so
    // equality means the two touch without overlapping. The halves are whole-number divisions: an
    // odd width of 601 would give 300.
    EXPECT_EQ(r.left, main.right);
    EXPECT_EQ(r.width(), main.width() / 2);
    EXPECT_EQ(r.height(), main.height() / 2);
  }
  EXPECT_EQ(plot.top, main.top);
  // Only an overlap is ruled out here: the view may start at the plot's bottom edge or leave a gap
  // below it.
  EXPECT_GE(view.top, plot.bottom);
  EXPECT_FALSE(hp.find("ORVErrorPlot")->isVisible());
  EXPECT_FALSE(hp.find("ORVNetworkView")->isVisible());
  EXPECT_EQ(hp.find("ORVErrorPlot")->title(), "Network Error Plot");
  EXPECT_EQ(hp.find("ORVNetworkView")->title(), "Network View");

  // Writing text into the edits counts as a change, as the test of New shows, so the start has to
  // end with both flags clear. Otherwise closing an untouched program would ask to save.
  EXPECT_FALSE(flags.networkDirty);
  EXPECT_FALSE(flags.weightsDirty);
  for (int id : {Id::Train, Id::Stop, Id::Test, Id::SaveWeights}) EXPECT_FALSE(w->isEnabled(id)) << id;
  EXPECT_FALSE(w->toolbarIsEnabled(Id::Train));
  EXPECT_FALSE(w->toolbarIsEnabled(Id::Stop));
  // Train and Stop on the toolbar show the state of the run as a pair. At rest Stop is pressed in
  // and disabled at the same time, so its check mark says nothing about whether it can be clicked.
  EXPECT_TRUE(w->toolbarIsChecked(Id::Stop));

  // These texts are compared as strings, so they also fix how values are shown: fractional
  // settings keep at least one decimal ("0.0", "-10.0"), while counts and percentages have none.
  // With one hidden layer just the first size row is filled; the next one is empty and, as checked
  // below, disabled.
  const std::pair<int, const char*> shown[] = {
      {Id::LearningRate, "0.1"}, {Id::Momentum, "0.0"},    {Id::Tolerance, "0.01"}, {Id::Epochs, "100000"},
      {Id::ErrorMargin, "0.1"},  {Id::PatternClip, "1.0"}, {Id::HiddenLayers, "1"}, {Id::Inputs, "1"},
      {Id::Hidden1, "5"},        {Id::Hidden1 + 1, ""},    {Id::Outputs, "1"},      {Id::MinWeight, "-10.0"},
      {Id::MaxWeight, "10.0"},   {Id::Perturbation, "20"}, {Id::Saturation, "80"},
  };
  for (auto [id, text] : shown) EXPECT_EQ(w->text(id), text) << id;
  EXPECT_TRUE(w->isChecked(Id::Online));
  EXPECT_TRUE(w->isChecked(Id::CrossValidate));
  EXPECT_TRUE(w->isChecked(Id::PreventSaturation));
  EXPECT_TRUE(w->isEnabled(Id::Hidden1));
  EXPECT_FALSE(w->isEnabled(Id::Hidden1 + 1));
  EXPECT_FALSE(w->isEnabled(Id::Hidden1Label + 1));
}

// With neither change flag set the close asks nothing, which is why no answer is queued and the
// message list has to stay empty.
TEST_F(PanelTest, ClosingTheMainWindowPostsQuitZero) {
  w->closeBox();
  EXPECT_TRUE(w->isDestroyed());
  EXPECT_EQ(hp.quitCode, 0);
  EXPECT_TRUE(hp.messages.empty());
}

// Uses a plain TEST, because the fixture's SetUp insists on a successful start. The platform id
// has to be set before startProgram, which turns down the value 0 before it has made any window.
TEST(Startup, RefusesAPlatformThatIsNeither95NorNT) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  hp.platformIdValue = 0;
  ProgramWindows windows;
  int exitCode = -5;
  EXPECT_FALSE(startProgram(windows, exitCode));
  // The -5 put in beforehand shows that the refusal really writes the exit code: a start that left
  // it alone would fail here instead of passing by chance.
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "This program requires Windows 95 or NT");
  EXPECT_EQ(hp.messages[0].caption, "Error");
  EXPECT_EQ(hp.messages[0].owner, nullptr);
  EXPECT_TRUE(hp.windows().empty());
  EXPECT_EQ(runProgram(), 0);
  // The platform is a local object, so the global pointer to it is cleared before the object goes
  // out of scope.
  setPlatform(nullptr);
}

// An empty optional stands for a query that gave no answer, and that is no reason to refuse. Each
// pass ends the program it started, so the second pass again counts exactly three windows and not
// those left by the first.
TEST(Startup, AFailingPlatformQueryCarriesOn) {
  HeadlessPlatform hp;
  setPlatform(&hp);
  for (std::optional<int> id : {std::optional<int>(), std::optional<int>(1)}) {
    hp.platformIdValue = id;
    ProgramWindows windows;
    int exitCode = -5;
    EXPECT_TRUE(startProgram(windows, exitCode));
    EXPECT_TRUE(hp.messages.empty());
    EXPECT_EQ(hp.windows().size(), 3u);
    endProgram(windows);
  }
  setPlatform(nullptr);
}

// The headless platform whose dialog windows cannot be created.
class NoDialogPlatform final : public Platform {
 public:
  // A fixed accepted id takes the start past the platform check, so the failure under test is the
  // one of the main window.
  std::optional<int> platformId() override { return 2; }
  // A null window is how this platform reports that creation failed. The other calls, apart from
  // the platform id, go on to the inner headless platform, so messages and the quit code are
  // recorded there as usual.
  std::unique_ptr<Window> createDialogWindow(const DialogTemplate&, WindowProc, Window*) override { return nullptr; }
  std::unique_ptr<Window> createWindow(const WindowSpec& spec, WindowProc proc) override {
    return hp.createWindow(spec, std::move(proc));
  }
  int runModal(const DialogTemplate& d, Window* o, WindowProc p) override { return hp.runModal(d, o, std::move(p)); }
  void endDialog(Window& d, int r) override { hp.endDialog(d, r); }
  Answer messageBox(Window* o, std::string_view t, std::string_view c, MessageIcon i, MessageButtons b) override {
    return hp.messageBox(o, t, c, i, b);
  }
  std::optional<std::string> openFileDialog(Window* o, const FileDialogSpec& s) override {
    return hp.openFileDialog(o, s);
  }
  std::optional<std::string> saveFileDialog(Window* o, const FileDialogSpec& s) override {
    return hp.saveFileDialog(o, s);
  }
  bool fileExists(const std::string& p) override { return hp.fileExists(p); }
  std::unique_ptr<ImageCanvas> createImage(int32_t w, int32_t h) override { return hp.createImage(w, h); }
  std::string preference(std::string_view k) override { return hp.preference(k); }
  void setPreference(std::string_view k, std::string_view v) override { hp.setPreference(k, v); }
  void setCursor(Cursor c) override { hp.setCursor(c); }
  void setClassicAppearance(bool on) override { hp.setClassicAppearance(on); }
  bool classicAppearance() const override { return hp.classicAppearance(); }
  Rect workArea() override { return hp.workArea(); }
  std::unique_ptr<ProgressDialog> createProgressDialog(Window* o, std::string_view c) override {
    return hp.createProgressDialog(o, c);
  }
  void setClipboardText(std::string_view t) override { hp.setClipboardText(t); }
  void help(Window* o, HelpCommand c, std::string_view k) override { hp.help(o, c, k); }
  int run() override { return hp.run(); }
  void postQuit(int code) override { hp.postQuit(code); }
  void processEventsUntil(const std::function<bool()>& done) override { hp.processEventsUntil(done); }
  void callOnUiThread(const std::function<void()>& fn) override { hp.callOnUiThread(fn); }
  [[noreturn]] void exitProcess(int status) override { hp.exitProcess(status); }

  // Holds the recordings. A test reads p.hp, not p, to see what was shown and which code was
  // posted.
  HeadlessPlatform hp;
};

// The failure has to be told in a box and still end in an orderly way: return value 0, quit code
// 0, no window left over and a null global main window, so that nothing later can reach a window
// that was never made.
TEST(Startup, MainWindowFailureEndsTheProgramWithoutAWindow) {
  NoDialogPlatform p;
  setPlatform(&p);
  EXPECT_EQ(runProgram(), 0);
  ASSERT_EQ(p.hp.messages.size(), 1u);
  EXPECT_EQ(p.hp.messages[0].text, "Could not create main window");
  EXPECT_EQ(p.hp.messages[0].caption, "Error");
  EXPECT_EQ(p.hp.quitCode, 0);
  EXPECT_TRUE(p.hp.windows().empty());
  EXPECT_EQ(mainWindow, nullptr);
  setPlatform(nullptr);
}

// ---- validation

TEST_F(PanelTest, LeavingAFieldChecksAndStoresIt) {
  // Whole-number fields read the leading digits and drop the rest, and leaving the field rewrites
  // the edit to what was stored: "12abc" becomes 12 without a message. Fractional fields are
  // stricter, as "0.5x" in the table below shows.
  enter(Id::Epochs, "12abc");
  EXPECT_EQ(settings.epochs, 12u);
  EXPECT_EQ(w->text(Id::Epochs), "12");
  EXPECT_TRUE(hp.messages.empty());

  // Each row starts from the values in force, and a refusal changes none of them, so the rows do
  // not depend on each other. "0abc" is read as 0 and fails the lower limit of 1. The weight
  // limits bound one another: a minimum of 20 is checked against the current maximum of 10.0, and
  // a maximum of -11 against the current minimum of -10.0.
  const struct {
    int id;
    const char* typed;
    const char* message;
    const char* kept;
  } rejected[] = {
      {Id::Epochs, "0abc", "Enter a value between 1 and 2000000000", "12"},
      {Id::Epochs, "", "Enter a value between 1 and 2000000000", "12"},
      {Id::HiddenLayers, "6", "Enter a value between 0 and 5", "1"},
      {Id::Momentum, "0.5x", "Enter a value between 0.0 and 1.0", "0.0"},
      {Id::LearningRate, "0.0000001", "Enter a value between 0.000001 and 100.0", "0.1"},
      {Id::MinWeight, "20", "Enter a value between -1000000.0 and 10.0", "-10.0"},
      {Id::MaxWeight, "-11", "Enter a value between -10.0 and 1000000.0", "10.0"},
      {Id::Hidden1, "1000001", "Enter a value between 1 and 1000000", "5"},
      {Id::Saturation, "101", "Enter a value between 0 and 100", "80"},
  };
  // A refusal has four effects, all checked: one message, the old text back in the edit, the focus
  // returned to that field, and its text selected so that the next keystroke replaces it.
  for (const auto& r : rejected) {
    SCOPED_TRACE(r.typed);
    hp.messages.clear();
    enter(r.id, r.typed);
    ASSERT_EQ(hp.messages.size(), 1u);
    EXPECT_EQ(hp.messages[0].text, r.message);
    EXPECT_EQ(hp.messages[0].caption, "Error");
    EXPECT_EQ(w->text(r.id), r.kept);
    EXPECT_EQ(w->focus(), r.id);
    EXPECT_TRUE(w->isAllSelected(r.id));
  }
  // The edits showing their old text is not enough; the stored values have to be untouched as
  // well. A layer count of 3 is one hidden layer plus the input and the output layer.
  EXPECT_EQ(settings.epochs, 12u);
  EXPECT_EQ(settings.layerCount, 3);
  EXPECT_EQ(settings.momentum, 0.0f);
  EXPECT_EQ(settings.gain, 0.1f);
  EXPECT_EQ(settings.minWeights, -10.0f);

  hp.messages.clear();
  // Exponents are accepted and shown again in plain decimals, so "1e-3" reads back as "0.001". The
  // learning rate typed next is exactly the lower limit, which belongs to the range; 0.0000001
  // above was below it.
  enter(Id::Momentum, "1e-3");
  enter(Id::LearningRate, "0.000001");
  EXPECT_EQ(w->text(Id::Momentum), "0.001");
  EXPECT_EQ(settings.momentum, 0.001f);
  EXPECT_EQ(settings.gain, 0.000001f);
  EXPECT_TRUE(hp.messages.empty());
}

TEST_F(PanelTest, EditsDuringTypingChangeOnlyTheTextAndTheDirtyFlag) {
  // Typing and leaving are two separate events. The first marks the network file as changed at
  // once; the value is checked and stored at the second, so between the two the edit and the
  // settings differ.
  ASSERT_TRUE(w->type(Id::Tolerance, "0.5"));
  EXPECT_TRUE(flags.networkDirty);
  EXPECT_EQ(settings.tolerance, 0.01f);
  w->leave(Id::Tolerance);
  EXPECT_EQ(settings.tolerance, 0.5f);
}

TEST_F(PanelTest, FieldEditsReachAnExistingNetwork) {
  loadTraining(xorTraining());
  hp.queueSaveFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::Randomize));
  EXPECT_FALSE(network);  // nothing to randomise yet
  EXPECT_FALSE(flags.weightsDirty);
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/out.out");
  ASSERT_TRUE(w->click(Id::Test));  // builds the network
  ASSERT_TRUE(network);
  enter(Id::Momentum, "0.25");
  EXPECT_EQ(network->getMomentum(), 0.25f);
  enter(Id::MinWeight, "-3.7");
  enter(Id::MaxWeight, "4.9");
  // The network takes whole numbers as weight limits and the fraction is cut off toward zero: -3.7
  // becomes -3, not -4, and 4.9 becomes 4, not 5. The settings behind the fields are fractional,
  // so the two need not be equal.
  EXPECT_EQ(network->getMinWeight(), -3);
  EXPECT_EQ(network->getMaxWeight(), 4);
  // With no run in progress a change of method reaches the network during the click itself. During
  // a run it waits for the next hand-over, which a later test checks.
  ASSERT_TRUE(w->click(Id::Rprop));
  EXPECT_EQ(network->getMethod(), TrainingMethod::Rprop);
}

// Every rate of the network (under RPROP: every step) as one list.
std::vector<float> allRates(const NeuralNet& net) {
  std::vector<float> rates;
  const ProfileInt* n = net.getLayerSizes();
  // Layer 0 is the input layer and has no incoming weights, so the walk starts at 1. Entry
  // [i][j][k] belongs to the link from neuron k of layer i-1 to neuron j of layer i. A 2-5-1
  // network gives 5 x (1 + 2) + 1 x (1 + 5) = 21 rates.
  for (int32_t i = 1; i < net.getLayerCount(); ++i)
    for (int32_t j = 0; j < n[i]; ++j) {
      rates.push_back(net.getBiasRates()[i][j]);
      for (int32_t k = 0; k < n[i - 1]; ++k) rates.push_back(net.getWeightRates()[i][j][k]);
    }
  return rates;
}

// RPROP's steps start at its initial step whatever the learning rate; the next method
// that uses the rate gets it.
TEST_F(PanelTest, RpropStepsStartAtTheirInitialStepNotAtTheLearningRate) {
  loadTraining(xorTraining());
  enter(Id::LearningRate, "0.5");
  enter(Id::Epochs, "1");
  enter(Id::Tolerance, "0");
  // The step is put straight into the settings, without the RPROP dialog. It differs from the
  // learning rate of 0.5 so that the check below can tell which of the two the network was given.
  settings.rpropIniWt = 0.02f;
  ASSERT_TRUE(w->click(Id::Rprop));
  ASSERT_TRUE(w->click(Id::Train));  // builds the network
  waitForRunEnd();
  ASSERT_TRUE(network);
  // The first epoch has no previous sums to compare with: every step stays.
  for (float r : allRates(*network)) ASSERT_EQ(r, 0.02f);
  // The same network goes on with another method. Its rate arrays still hold the 0.02 steps of the
  // RPROP run, so they have to be filled again before the batch epoch; otherwise the loop below
  // would find the old steps.
  ASSERT_TRUE(w->click(Id::Batch));
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  for (float r : allRates(*network)) ASSERT_EQ(r, 0.5f);
}

// ---- method group

TEST_F(PanelTest, MethodClicksFollowTheTable) {
  // The rows are one continuous sequence on one window, each starting from what the row before
  // left, so they cannot be reordered freely. The two boxes act as toggles: a second click on the
  // DBD box falls back to BATCH, and a second one on the shuffle box falls back to PATTERN.
  struct Step {
    int click;
    const char* method;
    bool rateEnabled;
    int radio;  // the one radio button ticked afterwards
    bool dbd;
    bool shuffle;
  };
  const Step steps[] = {
      {Id::UseDbd, "DBD", false, Id::Batch, true, false},
      {Id::RandomizePatterns, "SHUFFLE", true, Id::Online, false, true},
      {Id::RandomizePatterns, "PATTERN", true, Id::Online, false, false},
      {Id::Batch, "BATCH", true, Id::Batch, false, false},
      {Id::UseDbd, "DBD", false, Id::Batch, true, false},
      {Id::UseDbd, "BATCH", true, Id::Batch, false, false},
      {Id::Rprop, "RPROP", false, Id::Rprop, false, false},
      {Id::QuickProp, "QUICKPROP", true, Id::QuickProp, false, false},
      {Id::RandomizePatterns, "SHUFFLE", true, Id::Online, false, true},
      {Id::Batch, "BATCH", true, Id::Batch, false, false},
      {Id::Online, "PATTERN", true, Id::Online, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    ASSERT_TRUE(w->click(s.click));
    EXPECT_EQ(settings.methodName, s.method);
    EXPECT_EQ(w->isEnabled(Id::LearningRate), s.rateEnabled);
    EXPECT_EQ(w->isEnabled(Id::LearningRateLabel), s.rateEnabled);
    // Walks all four buttons, not just the expected one, so that a second button left ticked is
    // caught too. DBD has no button of its own and ticks Batch; SHUFFLE ticks Online.
    for (int radio : {Id::Online, Id::Batch, Id::Rprop, Id::QuickProp})
      EXPECT_EQ(w->isChecked(radio), radio == s.radio) << radio;
    EXPECT_EQ(w->isChecked(Id::UseDbd), s.dbd);
    EXPECT_EQ(w->isChecked(Id::RandomizePatterns), s.shuffle);
    EXPECT_TRUE(flags.learningRateChanged);
  }
}

// The first click on Online after a start clears the flag even though the typed text had set it;
// the second click sets it. The test depends on being the first to click that button, so no
// earlier click on it may be added here.
TEST_F(PanelTest, TheFirstOnlineClickClearsTheDirtyFlagOnlyOnce) {
  ASSERT_TRUE(w->type(Id::Tolerance, "0.2"));
  ASSERT_TRUE(flags.networkDirty);
  ASSERT_TRUE(w->click(Id::Online));
  EXPECT_FALSE(flags.networkDirty);
  ASSERT_TRUE(w->click(Id::Online));
  EXPECT_TRUE(flags.networkDirty);
}

TEST_F(PanelTest, OtherMethodClicksAndCheckBoxesSetTheDirtyFlag) {
  // The flag is cleared before every click, so each control has to set it by itself. The two boxes
  // start out ticked, which means these clicks switch them off, and the checks below rely on that.
  for (int id : {Id::Batch, Id::PreventSaturation, Id::CrossValidate}) {
    flags.networkDirty = false;
    ASSERT_TRUE(w->click(id));
    EXPECT_TRUE(flags.networkDirty) << id;
  }
  EXPECT_EQ(settings.prevSat, 0);
  EXPECT_FALSE(w->isEnabled(Id::Saturation));
  EXPECT_FALSE(w->isEnabled(Id::SaturationLabel));
  // The state of the cross-validation box is stored in plotMem: 1 when ticked, 0 after this click.
  EXPECT_EQ(settings.plotMem, 0);
}

// The stored name is matched without regard to case, and a name that matches none of the methods
// is shown as Online. Showing it leaves the stored text alone; it is the reading back at the end
// that replaces it.
TEST_F(PanelTest, RefreshShowsTheStoredMethod) {
  const struct {
    const char* token;
    int radio;
    bool rate;
    bool dbd;
    bool shuffle;
  } cases[] = {
      {"rprop", Id::Rprop, false, false, false},        {"RpRoP", Id::Rprop, false, false, false},
      {"dbd", Id::Batch, false, true, false},           {"Shuffle", Id::Online, true, false, true},
      {"QUICKPROP", Id::QuickProp, true, false, false}, {"nonsense", Id::Online, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    settings.methodName = c.token;
    refreshAllFields(*w);
    for (int radio : {Id::Online, Id::Batch, Id::Rprop, Id::QuickProp})
      EXPECT_EQ(w->isChecked(radio), radio == c.radio) << radio;
    EXPECT_EQ(w->isEnabled(Id::LearningRate), c.rate);
    EXPECT_EQ(w->isChecked(Id::UseDbd), c.dbd);
    EXPECT_EQ(w->isChecked(Id::RandomizePatterns), c.shuffle);
  }
  // The last case left "nonsense" in the settings with Online ticked. Reading the fields derives
  // the name from the buttons, so the unknown word becomes PATTERN. This check needs the unknown
  // name to stay last in the table.
  readAllFields();
  EXPECT_EQ(settings.methodName, "PATTERN");
}

// ---- topology

TEST_F(PanelTest, ChangingTheHiddenLayerCountSwitchesRowsAndDiscardsTheNetwork) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/a.out");
  ASSERT_TRUE(w->click(Id::Test));
  ASSERT_TRUE(network);

  enter(Id::HiddenLayers, "1");  // the same count: nothing happens
  EXPECT_TRUE(network);

  // A new count discards the network because its shape no longer fits. All three open rows show 1,
  // including the first, which showed 5 before: the old size is not carried over. The total is 5
  // layers, three hidden ones plus input and output.
  enter(Id::HiddenLayers, "3");
  EXPECT_FALSE(network);
  EXPECT_EQ(settings.layerCount, 5);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(w->isEnabled(Id::Hidden1 + i));
    EXPECT_TRUE(w->isEnabled(Id::Hidden1Label + i));
    EXPECT_EQ(w->text(Id::Hidden1 + i), "1");
  }
  for (int i = 3; i < 5; ++i) {
    EXPECT_FALSE(w->isEnabled(Id::Hidden1 + i));
    EXPECT_FALSE(w->isEnabled(Id::Hidden1Label + i));
    EXPECT_EQ(w->text(Id::Hidden1 + i), "");
  }
  // A network built now has the shape on the screen: 2-1-1-1-1.
  hp.queueSaveFile(dir + "/b.out");
  ASSERT_TRUE(w->click(Id::Test));
  ASSERT_TRUE(network);
  // Stops the test if the depth is wrong, since the lines below index the size array up to entry
  // 4.
  ASSERT_EQ(network->getLayerCount(), 5);
  EXPECT_EQ(network->getLayerSizes()[0], 2);
  EXPECT_EQ(network->getLayerSizes()[2], 1);
  EXPECT_EQ(network->getLayerSizes()[4], 1);

  enter(Id::Hidden1, "1");  // unchanged: kept
  EXPECT_TRUE(network);
  // A changed size discards the network just as a changed count does, while entering the size
  // already in force keeps it. Entry 0 of layerSizes is the input layer, so the first hidden row
  // is entry 1.
  enter(Id::Hidden1, "4");
  EXPECT_FALSE(network);
  EXPECT_EQ(settings.layerSizes[1], 4);
}

// ---- prompts, title, files

TEST_F(PanelTest, ExitAsksBothQuestionsInOrderAndCancelKeepsTheProgram) {
  // Both flags are set by hand while no network exists, so the questions here go by the flags
  // alone.
  flags.networkDirty = flags.weightsDirty = true;
  const struct {
    std::vector<Answer> answers;
    size_t questions;
    bool closes;
  } cases[] = {
      {{Answer::Cancel}, 1, false},
      {{Answer::No, Answer::Cancel}, 2, false},
      {{Answer::No, Answer::No}, 2, true},
  };
  // The cases share one window, so the one that closes it has to come last. A No followed by
  // Cancel leaves the first question due again: the third case is asked about the network once
  // more.
  for (const auto& c : cases) {
    hp.messages.clear();
    // Answers are used up in the order in which the questions come, network first and weights
    // second.
    for (Answer a : c.answers) hp.queueAnswer(a);
    w->command(Id::Exit);
    ASSERT_EQ(hp.messages.size(), c.questions);
    EXPECT_EQ(hp.messages[0].text, "Network not saved\nSave current changes in (untitled)?");
    EXPECT_EQ(hp.messages[0].caption, "Corvalo32");
    EXPECT_EQ(hp.messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(hp.messages[0].buttons, MessageButtons::YesNoCancel);
    if (c.questions == 2) {
      EXPECT_EQ(hp.messages[1].text, "Weights not saved\nSave current changes in (untitled)?");
    }
    EXPECT_EQ(w->isDestroyed(), c.closes);
  }
  EXPECT_EQ(hp.quitCode, 0);
}

// A cancelled save dialog counts as a Cancel of the whole exit. If it counted as a No, the program
// would go on to the weights question and then close with the network unsaved.
TEST_F(PanelTest, YesOnAnUntitledNetworkShowsTheSaveDialogAndItsCancelCancelsTheExit) {
  flags.networkDirty = flags.weightsDirty = true;
  hp.queueAnswer(Answer::Yes);
  hp.queueSaveFile(std::nullopt);
  w->command(Id::Exit);
  ASSERT_EQ(hp.saveDialogs.size(), 1u);
  EXPECT_EQ(std::string(hp.saveDialogs[0].defaultExtension), "net");
  EXPECT_TRUE(hp.saveDialogs[0].overwritePrompt);
  EXPECT_EQ(hp.messages.size(), 1u);  // no weights question
  EXPECT_FALSE(w->isDestroyed());
  EXPECT_FALSE(hp.quitCode.has_value());
}

TEST_F(PanelTest, YesSavesTheNetworkAndTheWeightsBeforeClosing) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/t.out");
  ASSERT_TRUE(w->click(Id::Test));
  // A known weights name is not enough to write without asking: the dialog still comes and just
  // offers this name. It is set by hand because these weights were drawn and not loaded from a
  // file.
  settings.weightsFile = dir + "/known.wts";
  flags.networkDirty = flags.weightsDirty = true;
  hp.queueAnswer(Answer::Yes);
  hp.queueSaveFile(dir + "/saved.net");
  hp.queueAnswer(Answer::Yes);
  hp.queueSaveFile(dir + "/saved.wts");  // asked even though a name is known
  w->closeBox();
  EXPECT_TRUE(w->isDestroyed());
  // The three dialogs are those of the test output, the network and the weights, in that order, so
  // index 2 below is the weights dialog.
  EXPECT_EQ(hp.saveDialogs.size(), 3u);
  EXPECT_EQ(hp.saveDialogs[2].initialName, "known.wts");
  EXPECT_EQ(hp.saveDialogs[2].folder, dir) << "where saved.net was written";
  // The training file lies in the folder the network file is saved to, so it is written as a bare
  // name. The second search finds 2 5 1: two inputs and one output from the data and the default
  // five hidden neurons.
  EXPECT_NE(readFile(dir + "/saved.net").find("[TRAININGFILE] xor.trn\r\n"), std::string::npos);
  EXPECT_NE(readFile(dir + "/saved.wts").find("[layersizes] 2 5 1"), std::string::npos);
}

TEST_F(PanelTest, SaveAsTitlesTheWindowAndSaveWritesUnderThatName) {
  flags.networkDirty = true;
  hp.queueSaveFile(dir + "/first.net");
  w->command(Id::SaveNetwork);  // untitled: Save as
  EXPECT_EQ(w->title(), "Corvalo32 - first.net");
  EXPECT_FALSE(flags.networkDirty);
  EXPECT_EQ(networkFileName, dir + "/first.net");
  enter(Id::Epochs, "77");
  EXPECT_TRUE(flags.networkDirty);
  w->command(Id::SaveNetwork);
  // The count is still one after two saves: once the file has a name, Save writes to it without a
  // dialog. The change flag goes down at each successful write and up again with the edit in
  // between.
  EXPECT_EQ(hp.saveDialogs.size(), 1u);
  EXPECT_NE(readFile(dir + "/first.net").find("[EPOCHS] 77"), std::string::npos);
  EXPECT_FALSE(flags.networkDirty);
}

// A field typed into and not yet left is what Save and Save As write.
TEST_F(PanelTest, SavingWritesTheFieldsAsTheyShowEvenBeforeTheyAreLeft) {
  // The field is typed into but never left, so the settings do not hold the value yet. Saving
  // therefore has to read the fields first; writing the stored settings would put the old learning
  // rate into the file.
  ASSERT_TRUE(w->type(Id::LearningRate, "0.25"));
  hp.queueSaveFile(dir + "/typed.net");
  w->command(Id::SaveNetworkAs);
  EXPECT_NE(readFile(dir + "/typed.net").find("[GAIN] 0.25\t\t%learning gain\r\n"), std::string::npos);
  ASSERT_TRUE(w->type(Id::Epochs, "321"));
  w->command(Id::SaveNetwork);
  EXPECT_NE(readFile(dir + "/typed.net").find("[EPOCHS] 321\t\t%max # of training cycles\r\n"), std::string::npos);
}

// The folder does not exist, so the write has to fail. The window takes the chosen name before the
// write is known to have worked, and the message names the file without its folder.
TEST_F(PanelTest, AFailedSaveAsKeepsTheNewTitleAndSaysSo) {
  hp.queueSaveFile(dir + "/no/such/dir/x.net");
  w->command(Id::SaveNetworkAs);
  EXPECT_EQ(w->title(), "Corvalo32 - x.net");
  EXPECT_EQ(lastMessage(), "Could not write file x.net");
  EXPECT_EQ(hp.messages.back().caption, "Corvalo32");
  EXPECT_EQ(hp.messages.back().icon, MessageIcon::Warning);
}

// A cancelled Open, or one whose file cannot be read or is no network file, keeps what
// the user had: the settings with their data-file names, the network, the change flags,
// the title and the recent networks.
TEST_F(PanelTest, ACancelledOrFailedOpenChangesNothing) {
  const std::string trn = xorTraining();
  const std::string net = file("kept.net", "[EPOCHS] 5\n[LAYERDATA] 2 3 1\n[TRAININGFILE] xor.trn\n");
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  ASSERT_TRUE(flags.trainingLoaded);
  // Gives the panel something to lose: an edit that is in no file. The 7 differs from the 5 in the
  // file, so the checks below can tell kept settings from settings read again.
  enter(Id::Epochs, "7");
  ASSERT_EQ(settings.epochs, 7u);
  // Builds a network without a run, so that its address can be compared after each failed Open. A
  // network thrown away and built anew would normally show as a different pointer.
  ASSERT_EQ(buildNetworkIfNone(desktop), NetworkBuild::Built);
  const NeuralNet* kept = network.get();
  struct Case {
    std::optional<std::string> answer;
    std::vector<std::string> messages;  // after "Network not saved"
  };
  const auto notNetwork = [](const char* title) {
    return std::string("Not a network file\n") + title +
           " holds none of the keys of a network file, such as [LAYERS] or [TRAINING]";
  };
  // A cancelled dialog gives no message and a missing file gives one. A file that can be read but
  // has no known key gives two: what is wrong with it, then that it was not read. A bracketed word
  // such as [sic] is not enough, nor are the keys of a training file.
  const Case cases[] = {
      {std::nullopt, {}},
      {dir + "/missing.net", {"Could not read file missing.net!"}},
      {file("letter.txt", "Dear user,\n[sic] this is no network.\n"),
       {notNetwork("letter.txt"), "Could not read file letter.txt!"}},
      {file("empty.net", ""), {notNetwork("empty.net"), "Could not read file empty.net!"}},
      {trn, {notNetwork("xor.trn"), "Could not read file xor.trn!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("cancelled"));
    hp.messages.clear();
    hp.openDialogs.clear();
    // Every pass needs its own No, because a failed Open leaves the change flag set and the
    // question comes again.
    hp.queueAnswer(Answer::No);  // "Network not saved"
    hp.queueOpenFile(c.answer);
    w->command(Id::OpenNetwork);
    ASSERT_EQ(hp.openDialogs.size(), 1u);
    EXPECT_TRUE(hp.openDialogs[0].pathMustExist);
    EXPECT_TRUE(hp.openDialogs[0].createPrompt);
    EXPECT_EQ(hp.openDialogs[0].initialName, net);
    ASSERT_EQ(hp.messages.size(), 1 + c.messages.size());
    EXPECT_EQ(hp.messages[0].text, "Network not saved\nSave current changes in kept.net?");
    for (size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(hp.messages[i + 1].text, c.messages[i]);
    EXPECT_EQ(w->title(), "Corvalo32 - kept.net");
    EXPECT_EQ(settings.epochs, 7u);
    EXPECT_EQ(w->text(Id::Epochs), "7");
    EXPECT_EQ(settings.trainingFile, trn);
    EXPECT_EQ(w->text(Id::TrainingFileDisplay), "xor.trn");
    EXPECT_TRUE(flags.trainingLoaded);
    EXPECT_TRUE(flags.networkDirty);
    EXPECT_EQ(network.get(), kept);
    EXPECT_EQ(hp.preferences["RecentNetworks/1"], net);
    EXPECT_EQ(hp.preferences["RecentNetworks/2"], "");
  }
  // Beyond the displayed fields, the kept state also has to work: a run takes the 7 epochs of the
  // edit, and the save that follows writes them to the file still in force.
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_EQ(trainingRun.epochCount, 7u);
  w->command(Id::SaveNetwork);
  const std::string saved = readFile(net);
  EXPECT_NE(saved.find("[EPOCHS] 7"), std::string::npos);
  EXPECT_NE(saved.find("[TRAININGFILE] xor.trn\r\n"), std::string::npos) << saved;
}

TEST_F(PanelTest, OpenReadsTheNetworkAndTheFilesItNames) {
  const std::string trn = xorTraining();
  const std::string tst = xorTesting();
  const std::string net = file("xor.net",
                               "[TRAINING] rprop\n[EPOCHS] 250\n[LAYERS] 3\n[LAYERDATA] 2 3 1\n"
                               "[TRAININGFILE] " +
                                   trn + "\n[TESTFILE] " + tst + "\n");
  // One queued answer is enough, because the data files named in the network file exist and are
  // loaded without a dialog.
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  EXPECT_EQ(w->title(), "Corvalo32 - xor.net");
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_TRUE(flags.testingLoaded);
  EXPECT_TRUE(w->isEnabled(Id::Train));
  EXPECT_TRUE(w->toolbarIsEnabled(Id::Train));
  EXPECT_TRUE(w->isEnabled(Id::Test));
  EXPECT_TRUE(w->isChecked(Id::Rprop));
  EXPECT_FALSE(w->isEnabled(Id::LearningRate));
  EXPECT_EQ(w->text(Id::Epochs), "250");
  EXPECT_EQ(w->text(Id::Hidden1), "3");
  EXPECT_EQ(w->text(Id::TrainingFileDisplay), "xor.trn");
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "xor.tst");
  // Loading fills many fields, which alone would mark the network as changed, so both flags have
  // to be down once Open has finished.
  EXPECT_FALSE(flags.networkDirty);
  EXPECT_FALSE(flags.weightsDirty);
}

// The command works as a toggle, and the menu tick, the setting and the change flag move together.
// The tick must also follow a setting that came from elsewhere: a file with [KEEPBEST] 1 sets it,
// and New takes it away.
TEST_F(PanelTest, KeepBestIsACheckItemKeptInTheNetworkFile) {
  EXPECT_FALSE(w->isMenuItemChecked(Id::KeepBest));
  w->command(Id::KeepBest);
  EXPECT_TRUE(w->isMenuItemChecked(Id::KeepBest));
  EXPECT_EQ(settings.keepBest, 1);
  EXPECT_TRUE(flags.networkDirty);
  w->command(Id::KeepBest);
  EXPECT_FALSE(w->isMenuItemChecked(Id::KeepBest));
  EXPECT_EQ(settings.keepBest, 0);

  const std::string net = file("best.net", "[KEEPBEST] 1\n[PATIENCE] 7\n");
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  EXPECT_TRUE(w->isMenuItemChecked(Id::KeepBest));
  EXPECT_EQ(settings.patience, 7u);
  w->command(Id::NewNetwork);
  EXPECT_FALSE(w->isMenuItemChecked(Id::KeepBest));
}

TEST_F(PanelTest, AKeepBestRunEndsShowingTheBestEpochsFigures) {
  // Noisy targets: the held-out error has its lowest point inside the run.
  std::string text = "[INPUTS] 2\n[OUTPUTS] 1\n";
  uint32_t state = 5;
  // A small generator of its own keeps the data the same in every run, whatever the program's
  // random source does. The unsigned product wraps around by definition, and bits 16 to 30 give a
  // value from 0 to 1: state 5 becomes 1222621274, those bits are 18655, and the first number is
  // about 0.569.
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f;
  };
  for (int p = 0; p < 40; ++p) {
    const float x = next(), y = next();
    // The second comparison is true for about one pattern in five and flips the target there. That
    // noise cannot be learned from the inputs, so going on fits the training patterns better and
    // the held-out ones worse.
    const bool target = (x + y > 1.0f) != (next() < 0.2f);
    text += std::to_string(x) + " " + std::to_string(y) + (target ? " 1\n" : " 0\n");
  }
  // Weights from a fixed seed: with weights from the clock the lowest held-out error
  // falls on the last epoch in some seconds.
  desktop.random.fixSeed(3u);
  loadTraining(file("noisy.trn", text));
  desktop.random.fixSeed(1u);
  enter(Id::Epochs, "2000");
  enter(Id::LearningRate, "1.0");
  enter(Id::Momentum, "0.5");
  enter(Id::Tolerance, "0");
  // Tolerance and error margin at 0 keep the run from ending early because the error is small or
  // the patterns count as correct. The run then gets past its best epoch, which the comparison
  // below needs.
  enter(Id::ErrorMargin, "0");
  w->command(Id::KeepBest);
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  ASSERT_EQ(trainingRun.keptBest, 1);
  // The desktop outlives this test, so the fixed seed is lifted again; later tests would otherwise
  // draw the same weights.
  desktop.random.fixSeed(std::nullopt);
  ASSERT_LT(trainingRun.bestEpoch, 2000u);
  // At the end the panel shows the epoch whose weights were kept and marks it, not the last epoch
  // trained. The error held by the run is likewise set back to the one of that epoch, so the
  // figures belong to the weights now in the network.
  EXPECT_EQ(w->text(Id::EpochDisplay), std::to_string(trainingRun.bestEpoch) + " (best)");
  EXPECT_EQ(trainingRun.lastTestingError, trainingRun.bestTestingError);
  desktop.random.fixSeed(std::nullopt);
}

TEST_F(PanelTest, StatusLineShowsTheRunHowItEndedAndWhatTestWrote) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  enter(Id::Epochs, "5");
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  // rfind with position 0 can match at the start only, so this is a test for a prefix. What
  // follows is the time the run took, which differs from one run to the next.
  EXPECT_EQ(w->text(Id::StatusText).rfind("Epoch limit reached after 5 epochs in ", 0), 0u) << w->text(Id::StatusText);
  // The progress value goes from 0 to 1000, so 1000 is a full bar; New puts it back to 0.
  EXPECT_EQ(w->text(Id::StatusProgress), "1000");

  hp.queueSaveFile(dir + "/answers.out");
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_EQ(w->text(Id::StatusText), "Wrote 4 patterns to answers.out");

  // A finished run leaves both the network and the weights unsaved, so New asks twice.
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  w->command(Id::NewNetwork);
  EXPECT_EQ(w->text(Id::StatusText), "");
  EXPECT_EQ(w->text(Id::StatusProgress), "0");
}

TEST(StatusLine, Texts) {
  // With no epoch done there is no speed to work out, so the text stops after the count.
  EXPECT_EQ(progressText(0, 300, 0.0), "Epoch 0 of 300");
  EXPECT_EQ(progressText(120, 300, 0.5), "Epoch 120 of 300, 240 epochs/s, 0.75 s left");
  EXPECT_EQ(progressText(100, 100000, 2.0), "Epoch 100 of 100000, 50 epochs/s, 33 min 18 s left");
  EXPECT_EQ(progressText(300, 300, 1.0), "Epoch 300 of 300, 300 epochs/s");

  // The rows cover each way a run can end and the steps of the time format: 2.414 is shown as 2.41
  // s, 12.5 keeps one decimal, 75.2 becomes 1 min 15 s, and 7300 becomes 2 h 01 min with its last
  // 40 seconds dropped. One epoch is written in the singular.
  const struct {
    StopReason reason;
    uint32_t epochs;
    double seconds;
    bool kept;
    const char* text;
  } cases[] = {
      {StopReason::EpochLimit, 300, 2.414, false, "Epoch limit reached after 300 epochs in 2.41 s"},
      {StopReason::Tolerance, 12, 0.01, false, "Tolerance reached after 12 epochs in 0.01 s"},
      {StopReason::AllCorrect, 1, 0.0, false, "Every pattern correct after 1 epoch in 0.00 s"},
      {StopReason::Stopped, 40, 75.2, false, "Stopped after 40 epochs in 1 min 15 s"},
      {StopReason::Patience, 40, 12.5, true, "No improvement for 15 epochs after 40 epochs in 12.5 s; kept epoch 25"},
      {StopReason::NotANumber, 3, 7300.0, false, "Error not a number after 3 epochs in 2 h 01 min"},
      {StopReason::Infinite, 1, 0.0, false, "Error infinite after 1 epoch in 0.00 s"},
  };
  // No fixture prepares the globals for this plain TEST, so it resets the settings itself and does
  // so again at the end. The patience set next is the 15 that appears in the text about missing
  // improvement.
  resetSettings(desktop.settings, desktop.flags);
  settings.patience = 15u;
  for (const auto& c : cases) {
    trainingRun.stopReason = c.reason;
    trainingRun.keptBest = c.kept ? 1 : 0;
    // The best epoch is filled in for every row, yet it may appear only in the row whose run kept
    // it; the exact comparison catches it anywhere else.
    trainingRun.bestEpoch = 25u;
    EXPECT_EQ(endText(c.epochs, c.seconds), c.text);
  }
  // The note about collapsed outputs is an addition to the normal ending and does not replace it.
  // Both run fields are put back afterwards because they are global.
  trainingRun.keptBest = 0;
  trainingRun.stopReason = StopReason::EpochLimit;
  trainingRun.collapsed = 1;
  EXPECT_EQ(endText(300, 2.414),
            "Epoch limit reached after 300 epochs in 2.41 s; the outputs collapsed: the same for every pattern");
  trainingRun.collapsed = 0;
  resetSettings(desktop.settings, desktop.flags);
}

TEST(ReportPlace, BesideTheMainWindowWhereTheScreenHasRoom) {
  const Rect report{0, 0, 300, 200};
  // The report is 300 wide and 200 high on a 1024 x 1024 screen, and the places are tried in the
  // order right, left, below. In the third case 900 + 300 passes the edge and 200 - 300 is
  // negative, so it goes below at 500. In the fourth nothing fits: 1024 - 300 = 724. In the last
  // the top of 950 is pulled up to 1024 - 200 = 824.
  const struct {
    Rect main;
    Point at;
  } cases[] = {
      {{100, 50, 600, 450}, {600, 50}},     // right
      {{500, 50, 1000, 450}, {200, 50}},    // left
      {{200, 100, 900, 500}, {200, 500}},   // below
      {{0, 0, 1000, 900}, {724, 0}},        // no room: at the right edge
      {{100, 950, 600, 1000}, {600, 824}},  // right, kept on the screen
  };
  for (const auto& c : cases)
    EXPECT_EQ(placeReportBeside(c.main, report, Rect{0, 0, 1024, 1024}), c.at) << c.main.left << "," << c.main.top;
}

TEST_F(PanelTest, ReportWindowShowsTheCurrentNetworkCopiesAndRefreshesAfterARun) {
  w->command(Id::ViewReport);
  Window* report = reportWindow();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isVisible());
  const Rect main = w->frame(), beside = report->frame();
  // Any of the three places is accepted, because the one chosen depends on the size of the work
  // area. What matters is that the two frames do not overlap.
  EXPECT_TRUE(beside.left >= main.right || beside.right <= main.left || beside.top >= main.bottom)
      << "the report first opens beside the main window, not over it";
  EXPECT_EQ(report->text(ReportId::Text), "No training set is loaded: there is nothing to report on.\n");

  loadTraining(xorTraining());
  enter(Id::Epochs, "3");
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  const std::string first = report->text(ReportId::Text);
  EXPECT_EQ(first, currentReportText());
  // XOR has four patterns and cross-validation holds one of them out, which leaves the three named
  // in the first line and the one in the held-out set.
  EXPECT_EQ(first.rfind("training set: 3 patterns\n", 0), 0u) << first;  // cross-validation on
  EXPECT_NE(first.find("held-out set: 1 patterns"), std::string::npos) << first;
  // The seed is optional, so it is checked before it is read. A network whose weights came from a
  // file need not have one.
  ASSERT_TRUE(network && network->weightSeed());
  EXPECT_NE(first.find("\nweights drawn from seed " + std::to_string(*network->weightSeed()) + "\n"), std::string::npos)
      << first;

  ASSERT_TRUE(static_cast<HeadlessWindow*>(report)->click(ReportId::Copy));
  EXPECT_EQ(hp.clipboard, first);

  // The second run carries on with the trained network, so its figures differ from those of the
  // first. The report is open throughout and has to change by itself, without another View
  // command.
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_NE(report->text(ReportId::Text), first) << "refreshed at the end of the run";
  EXPECT_EQ(report->text(ReportId::Text), currentReportText());

  // The close box just hides the report: the pointer taken at the top is still good afterwards,
  // and the View command shows the same window again.
  static_cast<HeadlessWindow*>(report)->closeBox();
  EXPECT_FALSE(report->isVisible());
  w->command(Id::ViewReport);
  EXPECT_TRUE(report->isVisible());
}

TEST_F(PanelTest, ReportWindowSavesTextCsvOrJsonByTheFileNameAndCloses) {
  w->command(Id::ViewReport);
  auto* report = static_cast<HeadlessWindow*>(reportWindow());
  ASSERT_NE(report, nullptr);
  // Save is available only while there are figures. The same button is checked again after the
  // run, by then with a report to write.
  EXPECT_FALSE(report->isEnabled(ReportId::Save)) << "nothing to report on yet";

  loadTraining(xorTraining());
  enter(Id::Epochs, "3");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  ASSERT_TRUE(report->isEnabled(ReportId::Save));
  const std::string text = report->text(ReportId::Text);
  ASSERT_TRUE(network->weightSeed());
  // Taken before the weights are drawn again below. The JSON file has to name this seed, that of
  // the network the shown figures came from, and not the seed of the network as it stands when
  // Save is clicked.
  const uint32_t seed = *network->weightSeed();
  // The figures shown are saved, not those of a network changed since.
  ASSERT_TRUE(w->click(Id::Randomize));

  hp.queueSaveFile(dir + "/report.txt", "txt");
  ASSERT_TRUE(report->click(ReportId::Save));
  ASSERT_EQ(hp.saveDialogs.size(), 1u);
  EXPECT_EQ(hp.saveDialogs.back().filters.size(), 3u);
  EXPECT_EQ(readFile(dir + "/report.txt"), text);

  // The second argument says txt although the name ends in CSV, so the content shows which of the
  // two decides: the ending of the file name, without regard to case.
  hp.queueSaveFile(dir + "/REPORT.CSV", "txt");
  ASSERT_TRUE(report->click(ReportId::Save));
  const std::string csv = readFile(dir + "/REPORT.CSV");
  // Fields that do not apply stay empty but keep their commas, so every row has the five columns
  // of the heading: the pattern count of 3 has neither a row nor a column.
  EXPECT_EQ(csv.rfind("set,figure,row,column,value\ntraining,patterns,,,3\n", 0), 0u) << csv;
  EXPECT_NE(csv.find("\nheld-out,patterns,,,1\n"), std::string::npos) << csv;

  hp.queueSaveFile(dir + "/report.json", "txt");
  ASSERT_TRUE(report->click(ReportId::Save));
  const std::string json = readFile(dir + "/report.json");
  EXPECT_EQ(json.rfind("{\n  \"report\": [\n", 0), 0u) << json;
  EXPECT_NE(json.find("\n  \"seed\": " + std::to_string(seed) + "\n}\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\"name\": \"held-out\""), std::string::npos) << json;

  // A file that cannot be written is said, and the window stays.
  hp.queueSaveFile(dir + "/no/such/folder/report.txt", "txt");
  ASSERT_TRUE(report->click(ReportId::Save));
  ASSERT_FALSE(hp.messages.empty());
  EXPECT_EQ(hp.messages.back().text, "Could not write file report.txt!");
  EXPECT_TRUE(report->isVisible());

  // Close hides the window in the same way as its close box; the pointer stays usable for the
  // check that follows.
  ASSERT_TRUE(report->click(ReportId::Close));
  EXPECT_FALSE(report->isVisible());
}

// Weights that saturate every neuron: the network answers about 0 to every pattern.
constexpr const char* kSaturatedXorWeights = "[layers] 3\n[layersizes] 2 3 1\n0 0 -50\n0 0 -50\n0 0 -50\n0 0 0 -50\n";

TEST_F(PanelTest, ARunThatEndsCollapsedSaysSoInTheStatusLineAndTheReport) {
  loadTraining(xorTraining());
  enter(Id::Epochs, "2");
  // Together with the saturated weights just two epochs are needed: with a bias of -50 on every
  // neuron there is next to no slope to learn from, so the outputs are still alike when the run
  // ends.
  enter(Id::Tolerance, "0");
  hp.queueOpenFile(file("flat.wts", kSaturatedXorWeights));
  ASSERT_TRUE(w->click(Id::LoadWeights));
  ASSERT_TRUE(flags.weightsReady);
  // Opened before the run on purpose, so that the warning has to reach a report that is already on
  // the screen.
  w->command(Id::ViewReport);
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_NE(w->text(Id::StatusText).find("; the outputs collapsed: the same for every pattern"), std::string::npos)
      << w->text(Id::StatusText);
  EXPECT_NE(reportWindow()->text(ReportId::Text).find("warning           the outputs collapsed"), std::string::npos)
      << reportWindow()->text(ReportId::Text);
  // Fresh weights, trained long enough to learn (a fixed seed: a few random ones start
  // out answering alike).
  desktop.random.fixSeed(1u);
  ASSERT_TRUE(w->click(Id::Randomize));
  desktop.random.fixSeed(std::nullopt);
  // Switches cross-validation off, so that all four XOR patterns are trained. With one held out
  // the network would learn from three of them.
  ASSERT_TRUE(w->click(Id::CrossValidate));
  enter(Id::Epochs, "5000");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  // The warning belongs to one run. It must be gone from both places once a later run ends with
  // outputs that differ.
  EXPECT_EQ(w->text(Id::StatusText).find("collapsed"), std::string::npos) << w->text(Id::StatusText);
  EXPECT_EQ(reportWindow()->text(ReportId::Text).find("collapsed"), std::string::npos);
}

TEST_F(PanelTest, OpenDropsANetworkOfThePreviousShape) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/first.out");
  ASSERT_TRUE(w->click(Id::Test));
  ASSERT_TRUE(network);
  // A 4-2-1 network file whose training file is gone: no load replaces the network.
  const std::string net = file("wide.net", "[LAYERS] 3\n[LAYERDATA] 4 2 1\n[TRAININGFILE] " + dir + "/gone.trn\n");
  // The topology of the network file is taken over even though its training file cannot be loaded.
  // A 2-5-1 network left in place would then not fit the four inputs in the settings, so it has to
  // go.
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  EXPECT_EQ(settings.layerSizes[0], 4);
  EXPECT_FALSE(network);
}

TEST_F(PanelTest, OpenWithAMissingTrainingFileAsksForItAndCancelLeavesNoTrainingSet) {
  const std::string net = file("lost.net", "[TRAININGFILE] " + dir + "/gone.trn\n");
  hp.queueOpenFile(net);
  // Two dialogs come, so two answers are queued: the first picks the network file and this one
  // turns down the search for a replacement.
  hp.queueOpenFile(std::nullopt);  // the replacement is not picked
  w->command(Id::OpenNetwork);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Cannot find file gone.trn!");
  EXPECT_EQ(hp.messages[0].caption, "Error");
  EXPECT_EQ(hp.messages[0].icon, MessageIcon::Error);
  ASSERT_EQ(hp.openDialogs.size(), 2u);
  EXPECT_EQ(std::string(hp.openDialogs[1].defaultExtension), "trn");
  EXPECT_TRUE(hp.openDialogs[1].fileMustExist);
  // The name that could not be found is not offered again. After the cancel it is also dropped
  // from the settings and the display, so a later save does not write it back.
  EXPECT_EQ(hp.openDialogs[1].initialName, "");
  EXPECT_FALSE(flags.trainingLoaded);
  EXPECT_FALSE(w->isEnabled(Id::Train));
  EXPECT_TRUE(settings.trainingFile.empty());
  EXPECT_EQ(w->text(Id::TrainingFileDisplay), "");
}

// Each missing file is handled by itself: turning down a replacement for the weights does not stop
// Open from loading the training file, which is there.
TEST_F(PanelTest, OpenWithAMissingFilePicksAReplacement) {
  const std::string trn = xorTraining();
  const std::string net = file("moved.net", "[WEIGHTSFILE] " + dir + "/gone.wts\n[TRAININGFILE] " + trn + "\n");
  hp.queueOpenFile(net);
  hp.queueOpenFile(std::nullopt);  // no weights file picked
  w->command(Id::OpenNetwork);
  ASSERT_EQ(hp.openDialogs.size(), 2u);
  EXPECT_STREQ(hp.openDialogs[1].title, "Select Weights File");
  EXPECT_EQ(lastMessage(), "Cannot find file gone.wts!");
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_FALSE(flags.weightsReady);
  EXPECT_EQ(w->text(Id::WeightsFileDisplay), "");
}

// A training file that is there but cannot be reached (a loop of symbolic links) was
// "Cannot find file" and a dialog to pick another; it is a file that could not be read,
// as a network file is (the command-line trainer adds the system's reason).
TEST_F(PanelTest, OpenWithAnUnreachableTrainingFileSaysItCouldNotBeRead) {
  const std::string loop = dir + "/loop.trn";
  // The two links point at each other, so following either one never ends and the system refuses
  // to open it. The name exists, which is what separates this case from a missing file. The
  // targets are bare names and are looked up in the folder of the links.
  ASSERT_EQ(symlink("loop2.trn", loop.c_str()), 0);
  ASSERT_EQ(symlink("loop.trn", (dir + "/loop2.trn").c_str()), 0);
  const std::string net = file("loop.net", "[TRAININGFILE] loop.trn\n");
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Could not read file loop.trn!");
  // The one dialog is the one for the network file itself. A missing training file would have
  // brought a second one.
  EXPECT_EQ(hp.openDialogs.size(), 1u) << "no dialog for another file";
  EXPECT_FALSE(flags.trainingLoaded);
  EXPECT_TRUE(settings.trainingFile.empty());
}

// A weights file that ends early said "Incompatible network topology", then "Could not
// read file (untitled)!".
TEST_F(PanelTest, ATruncatedWeightsFileSaysSoAndIsNamed) {
  // A 2-3-1 network needs 3 x (2 + 1) + 1 x (3 + 1) = 13 values, each neuron having its weights
  // and a bias. The file stops in the middle of the second hidden neuron, after 5.
  const std::string wts = file("cut.wts", "[layers]  3\n[layersizes] 2 3 1\n0.5 -1.25 3\n1e-06 10");
  hp.queueOpenFile(wts);
  ASSERT_TRUE(w->click(Id::LoadWeights));
  // The first message explains what is wrong and the second says which file was not read. Both
  // name the file, since the settings no longer hold a name to show.
  ASSERT_EQ(hp.messages.size(), 2u);
  EXPECT_EQ(hp.messages[0].text,
            "Truncated weights data file cut.wts!\nIt ends after 5 of the 13 values of its 2-3-1 network\n"
            "Weights NOT loaded");
  EXPECT_EQ(hp.messages[1].text, "Could not read file cut.wts!");
  EXPECT_TRUE(settings.weightsFile.empty());
  EXPECT_EQ(w->text(Id::WeightsFileDisplay), "");
  EXPECT_FALSE(flags.weightsReady);
}

// A weights file that is not read leaves the one loaded before: its network and
// values, its name, and its unsaved changes (the save question was answered No). It
// left a new network of the file's shape and forgot the name.
TEST_F(PanelTest, AWeightsFileNotReadKeepsTheLoadedOne) {
  const std::string good = file("good.wts", "[layers]  3\n[layersizes] 2 3 1\n1 2 3\n4 5 6\n7 8 9\n\n1 2 3 4\n\n");
  hp.queueOpenFile(good);
  ASSERT_TRUE(w->click(Id::LoadWeights));
  ASSERT_TRUE(flags.weightsReady);
  const NeuralNet* net = network.get();
  flags.weightsDirty = true;  // trained since
  // The three files fail at different points: too few values, a size that is no number, and no
  // file at all. The first also asks for a 4-3-1 shape, so a reader that took over the topology
  // before it had read all the values would change the input count checked at the end.
  for (const std::string& bad : {file("cut.wts", "[layers]  3\n[layersizes] 4 3 1\n0.5 -1.25 3"),
                                 file("size.wts", "[layers]  3\n[layersizes] 2 three 1\n"), dir + "/missing.wts"}) {
    SCOPED_TRACE(bad);
    hp.messages.clear();
    // The No allows the dialog to go on, but it must not clear the flag for good when nothing is
    // loaded. Each pass therefore meets the same question again.
    hp.queueAnswer(Answer::No);
    hp.queueOpenFile(bad);
    ASSERT_TRUE(w->click(Id::LoadWeights));
    EXPECT_EQ(lastMessage(), "Could not read file " + bad.substr(dir.size() + 1) + "!");
    EXPECT_EQ(network.get(), net);
    // The third row of the file, 7 8 9, is the third hidden neuron with two weights and its bias,
    // so [1][2][1] is its second weight, 8.
    EXPECT_EQ(network->getWeights()[1][2][1], 8.0f);
    EXPECT_EQ(settings.weightsFile, good);
    EXPECT_EQ(w->text(Id::WeightsFileDisplay), "good.wts");
    EXPECT_TRUE(flags.weightsReady);
    EXPECT_TRUE(w->isEnabled(Id::SaveWeights));
    EXPECT_TRUE(flags.weightsDirty) << "still not saved";
    EXPECT_EQ(settings.inputCount(), 2);
  }
}

// The training file of a network file is read with the network file's hidden layers,
// whatever count the panel showed before.
TEST_F(PanelTest, OpenKeepsTheTopologyOfTheNetworkFile) {
  loadTraining(xorTraining());  // the panel shows 1 hidden layer
  ASSERT_EQ(w->text(Id::HiddenLayers), "1");
  // Four layers are two hidden ones of 3 and 4 neurons. Loading the training file sets the input
  // and output sizes from its data; if it also read the hidden layer count from the panel, which
  // still shows 1, the network would come out with three layers.
  const std::string net = file("deep.net",
                               "[EPOCHS] 1\n[LAYERS] 4\n[LAYERDATA] 2 3 4 1\n"
                               "[TRAININGFILE] xor.trn\n");
  hp.queueAnswer(Answer::No);
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  ASSERT_TRUE(flags.trainingLoaded);
  EXPECT_EQ(settings.layerCount, 4);
  EXPECT_EQ(w->text(Id::HiddenLayers), "2");
  EXPECT_EQ(w->text(Id::Hidden1 + 1), "4");
  // Training and then saving prove that the topology has reached the network and the file as well,
  // beyond the fields on the screen.
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  ASSERT_TRUE(network);
  EXPECT_EQ(network->getLayerCount(), 4);
  EXPECT_EQ(network->getLayerSizes()[2], 4);
  hp.queueSaveFile(dir + "/deep2.net");
  w->command(Id::SaveNetworkAs);
  const std::string saved = readFile(dir + "/deep2.net");
  EXPECT_NE(saved.find("[LAYERS] 4\t"), std::string::npos);
  EXPECT_NE(saved.find("[LAYERDATA] 2 3 4 1 \t"), std::string::npos);
}

// After a network of another shape, Open still loads the weights and testing files its
// network file names, and the previous run's figures go.
TEST_F(PanelTest, OpenAfterAnotherShapeLoadsEveryNamedFile) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  enter(Id::Epochs, "3");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  ASSERT_EQ(w->text(Id::EpochDisplay), "3");
  // A 3-2-2 network with all three files.
  file("three.trn", "[INPUTS] 3\n[OUTPUTS] 2\n0 0 1 1 0\n1 0 0 0 1\n");
  file("three.tst", "[INPUTS] 3\n0 0 1\n1 1 1\n0 1 0\n");
  // For 3-2-2 the first block has two neurons with three weights and a bias each, the second has
  // two with two weights and a bias. The row 4 5 6 is the second output neuron, so [2][1][0],
  // checked below, is 4.
  file("three.wts", "[layers]  3\n[layersizes] 3 2 2\n1 2 3 4\n5 6 7 8\n\n1 2 3\n4 5 6\n\n");
  const std::string net = file("three.net",
                               "[LAYERS] 3\n[LAYERDATA] 3 2 2\n[TRAININGFILE] three.trn\n"
                               "[WEIGHTSFILE] three.wts\n[TESTFILE] three.tst\n");
  // The run left the network and the weights unsaved, so two questions come before the file
  // dialog.
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_TRUE(flags.weightsReady);
  EXPECT_TRUE(flags.testingLoaded);
  EXPECT_TRUE(w->isEnabled(Id::Test));
  EXPECT_EQ(w->text(Id::WeightsFileDisplay), "three.wts");
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "three.tst");
  EXPECT_EQ(w->text(Id::TestingPatterns), "Patterns: 3");
  EXPECT_EQ(settings.testFile, dir + "/three.tst");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->getWeights()[2][1][0], 4.0f);
  // Figures left from the earlier run would describe a network that no longer exists, so all five
  // displays have to be empty.
  for (int id : {Id::EpochDisplay, Id::RmsErrorDisplay, Id::MaxErrorDisplay, Id::CorrectDisplay, Id::PercentDisplay})
    EXPECT_EQ(w->text(id), "") << id;
}

TEST_F(PanelTest, DataButtonsMarkTheNetworkFileNotSavedEvenWhenCancelled) {
  loadTraining(xorTraining());
  // Loading the file set the flag already; it is cleared so that the next click alone has to set
  // it. The cancelled dialog marks the network as changed yet keeps both the name and the loaded
  // file.
  flags.networkDirty = false;
  hp.queueOpenFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::TrainingData));
  EXPECT_TRUE(flags.networkDirty);
  EXPECT_EQ(w->text(Id::TrainingFileDisplay), "xor.trn");
  EXPECT_EQ(settings.trainingFile, dir + "/xor.trn");
  const FileDialogSpec& spec = hp.openDialogs.back();
  ASSERT_EQ(spec.filters.size(), 3u);
  EXPECT_STREQ(spec.filters[0].description, "Training Files (*.trn)");
  EXPECT_STREQ(spec.filters[1].description, "CSV Files (*.csv)");
  EXPECT_STREQ(spec.filters[1].pattern, "*.csv");
  EXPECT_STREQ(spec.filters[2].pattern, "*.*");
  EXPECT_EQ(spec.initialName, dir + "/xor.trn");
}

TEST_F(PanelTest, AnUnreadableFileIsReportedAndForgotten) {
  // Nothing was loaded before, so an empty name afterwards shows that the failed choice was not
  // kept. The message uses the bare name, without the folder.
  hp.queueOpenFile(dir + "/absent.tst");
  ASSERT_TRUE(w->click(Id::TestingData));
  EXPECT_EQ(lastMessage(), "Could not read file absent.tst!");
  EXPECT_TRUE(settings.testFile.empty());
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "");
}

// /dev/zero froze the window (the reader spun for ever) and a FIFO blocked the open
// until a writer came. Every data button refuses them at once, as an unreadable file.
TEST_F(PanelTest, SpecialFilesAreRefusedAtOnceByEveryDataButton) {
  const std::string fifo = dir + "/pipe.trn";
  // A named pipe with no writer: opening it for reading in the ordinary way would wait for one,
  // and in this test none ever comes.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    int button;
    std::string file;
    // The name the message shows is the last part of the path. For the scratch folder, itself one
    // of the cases, that is the text after its last slash.
    std::string title;
  } cases[] = {
      {Id::TrainingData, "/dev/zero", "zero"},
      {Id::TrainingData, fifo, "pipe.trn"},
      {Id::TrainingData, dir, dir.substr(dir.rfind('/') + 1)},
      {Id::LoadWeights, "/dev/zero", "zero"},
      {Id::TestingData, fifo, "pipe.trn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    hp.messages.clear();
    hp.queueOpenFile(c.file);
    ASSERT_TRUE(w->click(c.button));
    ASSERT_EQ(hp.messages.size(), 1u) << lastMessage();
    EXPECT_EQ(lastMessage(), "Could not read file " + c.title + "!");
    EXPECT_EQ(hp.messages[0].caption, "Corvalo32");
  }
  EXPECT_FALSE(flags.trainingLoaded);
  EXPECT_FALSE(flags.testingLoaded);
  EXPECT_FALSE(flags.weightsReady);
}

TEST_F(PanelTest, LoadWeightsWithUnsavedWeightsAsksFirst) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/x.out");
  ASSERT_TRUE(w->click(Id::Test));
  w->click(Id::Randomize);
  ASSERT_TRUE(flags.weightsDirty);

  // Cancel has to stop the command before its file dialog opens, which the count of two dialogs
  // confirms. No file answer is queued for this click.
  hp.queueAnswer(Answer::Cancel);
  ASSERT_TRUE(w->click(Id::LoadWeights));
  EXPECT_EQ(lastMessage(), "Weights not saved\nSave current changes in (untitled)?");
  EXPECT_TRUE(flags.weightsDirty);
  EXPECT_EQ(hp.openDialogs.size(), 2u);  // only the two data files

  hp.queueAnswer(Answer::No);
  hp.queueOpenFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::LoadWeights));
  // Answering No gives the changes up at once: the flag is down although the dialog that followed
  // was cancelled and no other weights were loaded.
  EXPECT_FALSE(flags.weightsDirty);
  ASSERT_EQ(hp.openDialogs.size(), 3u);
  EXPECT_STREQ(hp.openDialogs[2].title, "Select Weights File");
}

TEST_F(PanelTest, RandomizeAndPerturbChangeWeightsOnlyWithANetwork) {
  // Both buttons can be clicked without a network and then do nothing. The flag must stay down,
  // since there are no weights that could be saved.
  ASSERT_TRUE(w->click(Id::Randomize));
  ASSERT_TRUE(w->click(Id::Perturb));
  EXPECT_FALSE(flags.weightsDirty);
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/x.out");
  ASSERT_TRUE(w->click(Id::Test));
  // One weight is enough to see the change. It is read from the network built by Test, because
  // loading the data alone builds none.
  const float before = network->getWeights()[1][0][0];
  ASSERT_TRUE(w->click(Id::Perturb));
  EXPECT_TRUE(flags.weightsDirty);
  EXPECT_NE(network->getWeights()[1][0][0], before);
}

// Ctrl+W closes (hides) each secondary window; the main window stays.
TEST_F(PanelTest, CtrlWClosesThePlotTheViewAndTheReport) {
  ASSERT_TRUE(w->command(Id::ViewErrorPlot));
  ASSERT_TRUE(w->command(Id::ViewNetwork));
  ASSERT_TRUE(w->command(Id::ViewReport));
  for (const char* name : {"ORVErrorPlot", "ORVNetworkView", "REPORT"}) {
    SCOPED_TRACE(name);
    HeadlessWindow* window = hp.find(name);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // The return value says whether the window took the key. The main window answers false and
    // stays, so the shortcut cannot close the program.
    EXPECT_TRUE(window->press("Ctrl+W"));
    EXPECT_FALSE(window->isVisible());
  }
  EXPECT_FALSE(w->press("Ctrl+W"));
  EXPECT_TRUE(w->isVisible());
}

// View > Classic Appearance switches the look at once and is kept for the next start.
TEST_F(PanelTest, ClassicAppearanceIsAToggleKeptFromOneStartToTheNext) {
  EXPECT_FALSE(hp.classic);
  EXPECT_FALSE(w->isMenuItemChecked(Id::ClassicAppearance));
  ASSERT_TRUE(w->command(Id::ClassicAppearance));
  EXPECT_TRUE(hp.classic);
  EXPECT_TRUE(w->isMenuItemChecked(Id::ClassicAppearance));
  EXPECT_FALSE(flags.networkDirty) << "a look is no setting of the network";
  // The program is ended and started again on the same platform object, whose stored preferences
  // live on. The look is switched off by hand in between, so only the preference can bring it
  // back.
  endProgram(windows);
  hp.classic = false;
  int exitCode = -5;
  ASSERT_TRUE(startProgram(windows, exitCode));
  // The windows were made anew, so the fixture's pointer has to be taken again before it is used.
  w = static_cast<HeadlessWindow*>(mainWindow);
  EXPECT_TRUE(hp.classic) << "chosen again before the windows are made";
  EXPECT_TRUE(w->isMenuItemChecked(Id::ClassicAppearance));
  ASSERT_TRUE(w->command(Id::ClassicAppearance));
  EXPECT_FALSE(hp.classic);
  EXPECT_EQ(hp.preferences.at("Appearance/classic"), "0");
}

// Training > Apply to File needs a network with weights (a network of Test's random
// weights is none); the chosen file is answered without becoming the testing data; during
// a run the item is disabled.
TEST_F(PanelTest, ApplyToFileNeedsWeightsAndWritesTheOutputsOfItsFile) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/random.out");
  ASSERT_TRUE(w->click(Id::Test));  // builds a network of random weights
  ASSERT_TRUE(network);
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ApplyToFile));
  EXPECT_FALSE(w->command(Id::ApplyToFile));
  enter(Id::Epochs, "3");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ApplyToFile));
  hp.queueSaveFile(dir + "/trained.out");
  ASSERT_TRUE(w->click(Id::Test));
  // The chosen file is a training file, so it has a target column besides the two inputs. The
  // output still equals that of the testing file: the targets play no part in the answers.
  hp.queueOpenFile(xorTraining());
  hp.queueSaveFile(dir + "/applied.out");
  ASSERT_TRUE(w->command(Id::ApplyToFile));
  EXPECT_EQ(w->text(Id::TestingFileDisplay), "xor.tst");
  EXPECT_EQ(readFile(dir + "/applied.out"), readFile(dir + "/trained.out")) << "the same inputs, the same weights";
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();

  // The largest epoch count allowed and a tolerance of 0 keep the run going while the menu is
  // checked; Esc then ends it as Stop would.
  settings.epochs = 2000000000u;
  w->setText(Id::Epochs, "2000000000");
  w->setText(Id::Tolerance, "0");
  ASSERT_TRUE(w->click(Id::Train));
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ApplyToFile));
  EXPECT_FALSE(w->isMenuItemEnabled(Id::Test));
  EXPECT_TRUE(w->isMenuItemEnabled(Id::Stop));
  ASSERT_TRUE(w->press("Esc"));
  waitForRunEnd();
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ApplyToFile));
  EXPECT_TRUE(w->isMenuItemEnabled(Id::Train));
}

// What the session's port is told, in place of the desktop's boxes.
class RecordingPort final : public Port {
 public:
  // The answers given here all decline: No to a question, no file chosen, no progress display. A
  // command that asked for something would get no further than that.
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string& caption, Tone tone) override {
    // The first two members of a Problem and its last one are left empty, since this port is
    // handed only the text, the caption and the tone.
    told.push_back({{}, 0, text, caption, tone, std::nullopt});
  }
  std::optional<std::string> chooseFile(FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<Progress> progress(const std::string&) override { return nullptr; }
  std::vector<Problem> told;
};

// Test without a testing set is refused by the session's command, and the refusal
// reaches the person through the session's port as its other problems do.
TEST_F(PanelTest, TestWithoutATestingSetIsToldThroughTheSessionsPort) {
  RecordingPort recording;
  Port* const kept = desktop.port;
  desktop.port = &recording;
  // Sent as a message because the button is disabled without testing data and an ordinary click
  // would not get through. This reaches the handler itself.
  w->send(Message{MessageType::Command, Id::Test, kButtonClicked});
  // Put back before the first check: an ASSERT that fails leaves the test at once, and the desktop
  // would then keep a pointer to a local object that is gone.
  desktop.port = kept;
  ASSERT_EQ(recording.told.size(), 1u);
  EXPECT_EQ(recording.told[0].text, "Test Data not loaded");
  EXPECT_EQ(recording.told[0].caption, "Error");
  EXPECT_EQ(recording.told[0].tone, Tone::Plain) << "an OK box without an icon on the desktop";
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
  EXPECT_FALSE(network) << "no network is built for a test without data";
}

TEST_F(PanelTest, TestNeedsATestingSetAndBuildsTheNetwork) {
  EXPECT_FALSE(w->command(Id::Test)) << "the menu item is disabled with its button";
  w->send(Message{MessageType::Command, Id::Test, kButtonClicked});
  EXPECT_EQ(lastMessage(), "Test Data not loaded");
  EXPECT_EQ(hp.messages.back().caption, "Error");
  EXPECT_EQ(hp.messages.back().icon, MessageIcon::None);
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  // Loading the two data files does not build a network; that is left to the command that first
  // needs one.
  ASSERT_FALSE(network);
  hp.queueSaveFile(dir + "/result.out");
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_TRUE(network);
  EXPECT_FALSE(readFile(dir + "/result.out").empty());
  EXPECT_EQ(std::string(hp.saveDialogs.back().defaultExtension), "out");
}

TEST_F(PanelTest, NewEmptiesTheDisplaysAndLeavesAnUntitledNetworkNotSaved) {
  loadTraining(xorTraining());
  // A made-up figure stands in for a finished run, so there is something to be emptied without
  // training. Since no run took place the weights count as saved, and one No is enough.
  w->setText(Id::EpochDisplay, "9");
  hp.queueAnswer(Answer::No);
  w->command(Id::NewNetwork);
  for (int id : {Id::TrainingPatterns, Id::MaxErrorDisplay, Id::EpochDisplay, Id::RmsErrorDisplay, Id::CorrectDisplay,
                 Id::TestingPatterns, Id::PercentDisplay})
    EXPECT_EQ(w->text(id), "") << id;
  EXPECT_EQ(w->title(), "Corvalo32 - (untitled)");
  // New also releases the patterns and does not just blank the displays, which is why Train is
  // disabled afterwards.
  EXPECT_EQ(trainingSet.count, 0u);
  EXPECT_FALSE(w->isEnabled(Id::Train));
  EXPECT_TRUE(flags.networkDirty);  // the refresh rewrote the fields
}

TEST_F(PanelTest, ViewCommandsShowAndHelpOpensTheContents) {
  w->command(Id::ViewErrorPlot);
  EXPECT_TRUE(hp.find("ORVErrorPlot")->isVisible());
  EXPECT_FALSE(hp.find("ORVNetworkView")->isVisible());
  w->command(Id::ViewNetwork);
  EXPECT_TRUE(hp.find("ORVNetworkView")->isVisible());
  w->command(Id::Help);
  ASSERT_EQ(hp.helpCalls.size(), 1u);
  EXPECT_EQ(hp.helpCalls[0].command, HelpCommand::Contents);
  EXPECT_EQ(hp.helpCalls[0].owner, w);
}

// What the network view drew since the last look.
struct Drawn {
  bool erased = false;  // painted afresh
  size_t inputs = 0;    // squares outlined in black and not filled black (the legend's are)
  size_t lines = 0;     // weights and biases: the lines that are not black
  // Compares the three counts together, so one EXPECT_EQ covers a whole drawing.
  bool operator==(const Drawn&) const = default;
  // Used by the test library when a comparison fails: it then prints words instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const Drawn& d) {
    return out << (d.erased ? "erased, " : "not erased, ") << d.inputs << " inputs, " << d.lines << " lines";
  }
};

// A shown network view draws the network that each command leaves, at once: not the one
// before it until the next run refreshes the view.
TEST_F(PanelTest, TheShownViewDrawsTheNetworkEachCommandLeaves) {
  auto* view = static_cast<HeadlessWindow*>(networkViewWindow);
  w->command(Id::ViewNetwork);
  view->recording().ops.clear();
  std::vector<Color> pens;  // of those lines
  // Sums up what was recorded since the last call and empties the recording, so each check sees
  // the effect of one step. An empty recording gives "not erased", which is how a view that was
  // not redrawn is found out. The pen colours stay available until the next call.
  const auto drawn = [&] {
    Drawn d;
    pens.clear();
    for (const CanvasOp& op : view->recording().ops) {
      const bool black = op.pen == Color{0, 0, 0};
      d.erased = d.erased || op.kind == CanvasOpKind::Erase;
      d.inputs += op.kind == CanvasOpKind::Rectangle && black && !(op.brush == Color{0, 0, 0}) ? 1 : 0;
      if (op.kind == CanvasOpKind::Line && !black) pens.push_back(op.pen);
    }
    d.lines = pens.size();
    view->recording().ops.clear();
    return d;
  };
  file("a.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n1 1 1\n");
  file("a.wts", "[layers] 3\n[layersizes] 2 3 1\n1 2 3 4 5 6\n1 2 3\n\n1 2 3\n1\n\n");
  file("b.trn", "[INPUTS] 3\n[OUTPUTS] 2\n0 0 1 1 0\n1 0 0 0 1\n");
  file("b.wts", "[layers] 3\n[layersizes] 3 2 2\n1 2 3 4 5 6\n1 2\n\n1 2 3 4\n1 2\n\n");
  const std::string a = file("a.net", "[LAYERDATA] 2 3 1\n[TRAININGFILE] a.trn\n[WEIGHTSFILE] a.wts\n");
  const std::string b = file("b.net", "[LAYERDATA] 3 2 2\n[TRAININGFILE] b.trn\n[WEIGHTSFILE] b.wts\n");
  const std::string c = file("c.net", "[LAYERDATA] 4 2 1\n");
  const Drawn nothing{true, 0, 0};
  // A view has one line for each weight and each bias. A 2-3-1 network has 6 + 3 between input and
  // hidden layer and 3 + 1 up to the output, 13 in all; the 3-2-2 one has 6 + 2 + 4 + 2 = 14. The
  // two totals and the input counts differ, so neither network can pass for the other.
  const Drawn ofA{true, 2, 6 + 3 + 3 + 1};
  const Drawn ofB{true, 3, 6 + 2 + 4 + 2};

  // Called directly, so no file dialog and no queued path are needed. The weights named in the
  // file are loaded with it, and the view has to be drawn before the call returns.
  openNetworkFile(*w, a);
  EXPECT_EQ(drawn(), ofA);
  openNetworkFile(*w, b);
  EXPECT_EQ(drawn(), ofB);
  // Copied because the next call empties the list. The counts stay the same when the weights are
  // drawn anew, so the colours alone can show that the new values are on the screen.
  const std::vector<Color> fromFile = pens;
  ASSERT_TRUE(w->click(Id::Randomize));
  EXPECT_EQ(drawn(), ofB);
  EXPECT_NE(pens, fromFile) << "weights of 1 to 6 are all yellow; random ones are not";
  ASSERT_TRUE(w->click(Id::Perturb));
  EXPECT_EQ(drawn(), ofB);
  enter(Id::Hidden1, "4");  // the network no longer fits the topology
  EXPECT_EQ(drawn(), nothing);
  hp.queueAnswer(Answer::No);  // the randomized weights are not saved
  hp.queueOpenFile(dir + "/b.wts");
  ASSERT_TRUE(w->click(Id::LoadWeights));
  EXPECT_EQ(drawn(), ofB);
  hp.queueAnswer(Answer::No);
  openNetworkFile(*w, c);  // another shape and no weights: no network
  ASSERT_FALSE(network);
  EXPECT_EQ(drawn(), nothing);
  hp.queueOpenFile(dir + "/a.trn");
  ASSERT_TRUE(w->click(Id::TrainingData));
  openNetworkFile(*w, a);
  EXPECT_EQ(drawn(), ofA);
  w->command(Id::NewNetwork);
  EXPECT_EQ(drawn(), nothing);
}

TEST_F(PanelTest, AdvancedAndAboutRunTheirDialogs) {
  for (int id : {Id::DbdParameters, Id::RpropParameters, Id::QuickPropParameters, Id::About}) w->command(id);
  // Four commands and four dialogs: each one has to open exactly one and return without input from
  // the test.
  EXPECT_EQ(hp.modalDialogs.size(), 4u);
}

TEST(Tooltips, EveryToolbarButtonHasItsTextAndOtherIdsAreUnknown) {
  // Entries with command 0 stand for no button that can be clicked, so they are passed over.
  for (const ToolbarButton& b : mainToolbar())
    if (b.command != 0) {
      EXPECT_STREQ(toolbarTooltip(b.command), b.tooltip);
    }
  EXPECT_STREQ(toolbarTooltip(Id::Train), "Train Network");
  EXPECT_STREQ(toolbarTooltip(Id::Stop), "Stop Training Network");
  EXPECT_STREQ(toolbarTooltip(Id::ViewErrorPlot), "View Training Error");
  // Test has a menu item and a button on the panel but none on the toolbar, so it serves as the
  // unknown id.
  EXPECT_STREQ(toolbarTooltip(Id::Test), "Unknown");
}

// ---- runs

TEST_F(PanelTest, TrainStopAndTheControlStates) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  EXPECT_TRUE(w->isEnabled(Id::Train));
  EXPECT_TRUE(w->toolbarIsEnabled(Id::Train));
  EXPECT_TRUE(w->isEnabled(Id::Test));
  // With both limits at 0 neither a small error nor correct patterns can end the run, so it is
  // still going when the states are checked and when Stop is clicked.
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");

  ASSERT_TRUE(w->click(Id::Train));
  // The worker waits for this thread after its first epoch: the run is in progress.
  EXPECT_FALSE(w->isEnabled(Id::Train));
  EXPECT_TRUE(w->isEnabled(Id::Stop));
  EXPECT_FALSE(w->isEnabled(Id::Test));
  for (int id : {Id::TrainingData, Id::LoadWeights, Id::TestingData, Id::SaveWeights, Id::HiddenLayers, Id::Hidden1})
    EXPECT_FALSE(w->isEnabled(id)) << id;
  EXPECT_FALSE(w->toolbarIsEnabled(Id::Train));
  EXPECT_TRUE(w->toolbarIsChecked(Id::Train));
  EXPECT_TRUE(w->toolbarIsEnabled(Id::Stop));
  // Starting a run counts as changing both files, before any result is shown. The weights are also
  // marked ready, which is what the Apply to File command waits for.
  EXPECT_TRUE(flags.networkDirty && flags.weightsDirty && flags.weightsReady);
  EXPECT_TRUE(network);

  // Handling the hand-overs is what lets the worker go on; without it the run would stand still
  // after its first epoch and the count would not reach 20.
  pumpUntil([&] { return trainingRun.epochCount >= 20u; });
  ASSERT_TRUE(w->click(Id::Stop));
  waitForRunEnd();
  EXPECT_FALSE(w->isEnabled(Id::Stop));
  EXPECT_TRUE(w->isEnabled(Id::Test));
  for (int id : {Id::TrainingData, Id::LoadWeights, Id::TestingData, Id::SaveWeights, Id::HiddenLayers, Id::Hidden1})
    EXPECT_TRUE(w->isEnabled(id)) << id;
  EXPECT_TRUE(w->toolbarIsEnabled(Id::Train));
  EXPECT_FALSE(w->toolbarIsEnabled(Id::Stop));
  EXPECT_TRUE(w->toolbarIsChecked(Id::Stop));
  EXPECT_FALSE(w->toolbarIsChecked(Id::Train));
  EXPECT_EQ(w->text(Id::EpochDisplay), std::to_string(trainingRun.epochCount));
  // The controls come back only after the worker has let go of the network, so from here on this
  // thread may read it or throw it away.
  EXPECT_FALSE(trainingRun.networkInUse.load());
}

TEST_F(PanelTest, AWorkerThatCannotStartGivesTheControlsBack) {
  loadTraining(xorTraining());
  // A stack of 2 to the power of 52 bytes is 4 PiB, far more than a process can map, so starting
  // the thread fails for certain. The size is set back to 0 right after the click, before a
  // failing check could leave it in force for later tests.
  setWorkerStackSize(size_t{1} << 52);
  ASSERT_TRUE(w->click(Id::Train));
  setWorkerStackSize(0);
  // Everything the click had already switched for the run has to be undone, as no worker exists
  // that would do it at its end. A flag left set would lock the panel for good.
  EXPECT_EQ(trainingRun.running, 0);
  EXPECT_FALSE(trainingRun.networkInUse.load());
  EXPECT_EQ(trainingRun.epochCount, 0u);
  EXPECT_TRUE(w->isEnabled(Id::Train));
  EXPECT_FALSE(w->isEnabled(Id::Stop));
  EXPECT_TRUE(w->isEnabled(Id::TrainingData));
  EXPECT_TRUE(w->toolbarIsEnabled(Id::Train));
  EXPECT_FALSE(w->toolbarIsEnabled(Id::Stop));
  EXPECT_TRUE(w->toolbarIsChecked(Id::Stop));
  ASSERT_TRUE(w->click(Id::Train));  // and a later Train starts normally
  waitForRunEnd();
  EXPECT_GT(trainingRun.epochCount, 0u);
}

TEST_F(PanelTest, APlotOpenedAfterTheRunDrawsItsCurve) {
  loadTraining(xorTraining());
  enter(Id::Epochs, "30");
  enter(Id::Tolerance, "0");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  auto* plot = static_cast<HeadlessWindow*>(errorPlotWindow);
  // The plot was hidden during the run. Emptying its recording makes sure that the lines counted
  // below were drawn when it was shown, from the stored error history.
  plot->recording().ops.clear();
  w->command(Id::ViewErrorPlot);
  size_t curve = 0;
  // Adds a true or false for every drawing step, so the result is the number of lines in the blue
  // of the curve.
  for (const CanvasOp& op : plot->recording().ops) curve += op.kind == CanvasOpKind::Line && op.pen == Color{0, 0, 255};
  EXPECT_GE(curve, 30u) << "the legend line and one segment per entry";
  EXPECT_EQ(errorHistory.rescalePending, 0);
}

// Values outside their fields' ranges once reached the run from a network file: the
// panel said "Enter a value between ..." at Train and trained with the refused value (with
// [TOLERANCE] 1e999 no epoch ran). Open refuses them now; the run uses the defaults.
TEST_F(PanelTest, ValuesARefusedFileBringsNeverReachTheRun) {
  const std::string net = file("bad.net",
                               "[GAIN] 500\n[TOLERANCE] 1e999\n[MINWEIGHTS] -1e30\n[MAXWEIGHTS] 1e30\n"
                               "[EPOCHS] 1\n[LAYERDATA] 2 3 1\n[TRAININGFILE] " +
                                   xorTraining() + "\n");
  hp.queueOpenFile(net);
  w->command(Id::OpenNetwork);
  ASSERT_TRUE(flags.trainingLoaded);
  // One message for each of the four refused values. The epoch count, the layers and the training
  // file are in range, so they are taken over from the same file.
  ASSERT_EQ(hp.messages.size(), 4u);
  for (const ShownMessage& m : hp.messages) {
    EXPECT_EQ(m.text.rfind("Improper value in network file\nbad.net gives [", 0), 0u) << m.text;
    // 1e999 is too large for a floating-point number and would turn into infinity. The message
    // must not show that converted value to the user.
    EXPECT_EQ(m.text.find("inf"), std::string::npos) << m.text;
  }
  EXPECT_EQ(w->text(Id::LearningRate), "0.1");
  EXPECT_EQ(w->text(Id::Tolerance), "0.01");
  EXPECT_EQ(w->text(Id::MinWeight), "-10.0");
  hp.messages.clear();
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_TRUE(hp.messages.empty()) << lastMessage();
  EXPECT_EQ(trainingRun.epochCount, 1u);
  ASSERT_TRUE(network);
  EXPECT_EQ(network->getWeightRates()[1][0][0], 0.1f);
  // Goes through the weights into the three hidden neurons. They would be far outside 10 if the
  // limits of 1e30 from the file had reached the network.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 2; ++k) EXPECT_LE(std::fabs(network->getWeights()[1][j][k]), 10.0f);
}

// Train and Test refuse a network too big for this machine with one message, and the
// panel stays as it was: 2-1000000-1000000-1 needs about 24 TB.
TEST_F(PanelTest, TrainAndTestRefuseANetworkTooBigForMemory) {
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  enter(Id::HiddenLayers, "2");
  enter(Id::Hidden1, "1000000");
  enter(Id::Hidden1 + 1, "1000000");
  // Makes sure that the sizes were accepted as entered. The link between the two hidden layers
  // alone has 1000000 x 1000000 weights, and at 24 bytes for each that makes the 24 TB in the
  // message.
  ASSERT_EQ(settings.layerSizes[2], 1000000);
  // Both commands build the network when there is none, so both have to refuse it in the same way.
  // After the first refusal the panel must be ready for the second click, without a run left
  // marked as active.
  for (int id : {Id::Train, Id::Test}) {
    SCOPED_TRACE(id);
    hp.messages.clear();
    ASSERT_TRUE(w->click(id));
    ASSERT_EQ(hp.messages.size(), 1u);
    EXPECT_EQ(hp.messages[0].caption, "Not enough memory");
    EXPECT_EQ(hp.messages[0].text.rfind("A 2-1000000-1000000-1 network needs 24", 0), 0u) << hp.messages[0].text;
    EXPECT_FALSE(network);
    EXPECT_FALSE(runActive());
    EXPECT_TRUE(w->isEnabled(Id::Train));
    EXPECT_TRUE(w->isEnabled(Id::Test));
    EXPECT_TRUE(w->isEnabled(Id::TrainingData));
  }
  // The size is checked before the dialog, so the user is not asked to name a file that could not
  // be written.
  EXPECT_TRUE(hp.saveDialogs.empty()) << "Test asked for no output file";
}

// Runs `body` in a child process whose address space may grow by `extra` bytes beyond
// what it maps now; true when the body returned true there (a child that ran out of
// memory and ended the program, or crashed, gives false).
bool inLimitedChild(uint64_t extra, const std::function<bool()>& body) {
  // Text still waiting in the buffers would be copied into the child and could come out twice, so
  // it is written before the process splits.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    unsigned long long pages = 0;
    // The first number in this file is the size of the whole address space in pages. The limit is
    // that size plus the extra, so what is mapped already does not count against the body.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    const bool read = f && std::fscanf(f, "%llu", &pages) == 1;
    if (f) std::fclose(f);
    const struct rlimit limit = {pages * 4096 + extra, RLIM_INFINITY};
    // _exit leaves without running the exit handlers and destructors that belong to the parent's
    // test program. The limit is set in the child alone, so the parent keeps its memory.
    if (!read || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    bool passed = false;
    // Nothing may escape from the body: an exception that got out would unwind into the test
    // library's code inside the child, which would then go on as a second test run.
    try {
      passed = body();
    } catch (...) {  // the program's end (HeadlessExit), or an allocation that failed
    }
    _exit(passed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit status, so that is checked first. Just a normal exit
  // with 0 counts as passed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve far more address space
#else
constexpr bool kSanitized = false;
#endif

// Under a limit that left no room for the copy of the best epoch, a keep-best run ended
// in std::bad_alloc after the check of the network had passed.
TEST_F(PanelTest, AKeepBestRunWithoutRoomForItsCopyIsRefused) {
  if (kSanitized) GTEST_SKIP() << "under a sanitizer";
  loadTraining(xorTraining());
  enter(Id::HiddenLayers, "2");
  enter(Id::Hidden1, "1000");
  enter(Id::Hidden1 + 1, "1000");  // a million weights: a copy takes 4 MB
  enter(Id::Epochs, "1");
  enter(Id::Tolerance, "0");
  // Test builds the network before the limit, without a run (a child process must not
  // inherit the hand-over's state from a worker that is gone).
  loadTesting(xorTesting());
  hp.queueSaveFile(dir + "/out.out");
  ASSERT_TRUE(w->click(Id::Test));
  ASSERT_TRUE(network);
  // The extra megabyte is less than the copy needs: 2-1000-1000-1 has 1003000 weights and 2001
  // biases, and at 4 bytes each that is about 4.02 MB, shown as 4.0 MB.
  EXPECT_TRUE(inLimitedChild(uint64_t{1} << 20, [&] {
    w->command(Id::KeepBest);
    hp.messages.clear();
    w->click(Id::Train);
    // Collected in a variable, because a failed check inside the child would not reach the parent;
    // the exit status is all that comes back. The reason goes to the error output for the same
    // purpose.
    const bool refused =
        hp.messages.size() == 1 && hp.messages[0].caption == "Not enough memory" &&
        hp.messages[0].text.find("Keeping the best epoch of the 2-1000-1000-1 network needs 4.0 MB") == 0 &&
        !runActive();
    if (!refused) std::fprintf(stderr, "%s\n", hp.messages.empty() ? "no message" : hp.messages[0].text.c_str());
    // Without the copy the run fits, on as many threads as the memory left holds.
    w->command(Id::KeepBest);
    // Set to 0 so that the 1 tested at the end can only come from the second run, the one without
    // the copy.
    trainingRun.epochCount = 0u;
    w->click(Id::Train);
    waitForRunEnd();
    return refused && trainingRun.epochCount == 1u;
  }));
}

TEST_F(PanelTest, OneEpochRunShowsEpochOne) {
  loadTraining(xorTraining());
  enter(Id::Epochs, "1");
  enter(Id::Tolerance, "0");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_EQ(trainingRun.epochCount, 1u);
  EXPECT_EQ(errorHistory.count, 1u);
  EXPECT_EQ(w->text(Id::EpochDisplay), "1");
  EXPECT_EQ(w->text(Id::CorrectDisplay).find_first_not_of("0123456789"), std::string::npos);
  char rms[64];
  // Formats the error as the panel does, with six decimals, so the two texts can be compared
  // exactly.
  std::snprintf(rms, sizeof rms, "%f", static_cast<double>(trainingRun.lastTrainingError));
  EXPECT_EQ(w->text(Id::RmsErrorDisplay), rms);
}

TEST_F(PanelTest, TrainRefusesCrossValidationOfOnePattern) {
  loadTraining(file("one.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 1 1\n"));
  // The test needs cross-validation to be on, which is the default. It would hold out the single
  // pattern and leave nothing to train on, so Train refuses before it starts a worker.
  ASSERT_EQ(settings.plotMem, 1);
  hp.messages.clear();
  ASSERT_TRUE(w->click(Id::Train));
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text.find("Cross-validation holds out the only pattern"), 0u) << hp.messages[0].text;
  EXPECT_FALSE(runActive());
  EXPECT_TRUE(w->isEnabled(Id::Train));
  EXPECT_TRUE(w->isEnabled(Id::TrainingData));
  // Without cross-validation the pattern trains.
  ASSERT_TRUE(w->click(Id::CrossValidate));
  enter(Id::Epochs, "2");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  EXPECT_EQ(trainingRun.epochCount, 2u);
}

TEST_F(PanelTest, TrainHandsTheTrainingPartToTheRun) {
  std::string tenPatterns = "[INPUTS] 1\n[OUTPUTS] 1\n";
  for (int p = 0; p < 10; ++p) tenPatterns += std::to_string(p % 2) + " " + std::to_string(p % 2) + "\n";
  loadTraining(file("ten.trn", tenPatterns));
  enter(Id::Epochs, "1");
  ASSERT_TRUE(w->click(Id::Train));
  waitForRunEnd();
  // Cross-validation is on by default and holds out one of the ten patterns. The run has to be
  // given the count of the remaining nine, not that of the whole set.
  EXPECT_EQ(trainingRun.trainingPatternCount, 9u);
}

TEST_F(PanelTest, ChangesDuringARunReachTheNetworkBetweenEpochs) {
  loadTraining(xorTraining());
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  enter(Id::Epochs, "2000000000");
  ASSERT_TRUE(w->click(Id::Train));
  // Nothing is handed over until the worker waits for this thread between two epochs.
  enter(Id::Momentum, "0.5");
  ASSERT_TRUE(w->click(Id::Rprop));
  // The settings hold the new values already but the network does not: it belongs to the worker
  // during a run, so changes are kept back until the worker waits for this thread.
  EXPECT_EQ(network->getMomentum(), 0.0f);
  EXPECT_EQ(network->getMethod(), TrainingMethod::Pattern);
  pumpUntil([&] { return network->getMomentum() == 0.5f; });
  // The method was changed before the pump began, so it has to arrive in the same hand-over as the
  // momentum and needs no further waiting.
  EXPECT_EQ(network->getMethod(), TrainingMethod::Rprop);
  EXPECT_EQ(trainingRun.running, 1);  // applied during the run, not at its end
  ASSERT_TRUE(w->click(Id::Stop));
  waitForRunEnd();
}

TEST_F(PanelTest, ATopologyEditDuringARunDiscardsTheNetworkOnlyAfterIt) {
  loadTraining(xorTraining());
  enter(Id::Tolerance, "0");
  ASSERT_TRUE(w->click(Id::Train));
  hp.queueSaveFile(dir + "/during.net");
  w->command(Id::SaveNetworkAs);  // reading the fields back enables the hidden rows
  ASSERT_TRUE(w->isEnabled(Id::Hidden1));
  // The worker is still using the network when its size is edited, so it can only be marked for
  // removal here. It goes when the run has ended, while the new size is in the settings at once.
  enter(Id::Hidden1, "7");
  EXPECT_TRUE(network);
  ASSERT_TRUE(w->click(Id::Stop));
  waitForRunEnd();
  EXPECT_FALSE(network);
  EXPECT_EQ(settings.layerSizes[1], 7);
}

TEST_F(PanelTest, CloseDuringARunWaitsForTheWorker) {
  loadTraining(xorTraining());
  enter(Id::Tolerance, "0");
  ASSERT_TRUE(w->click(Id::Train));
  pumpUntil([&] { return trainingRun.epochCount >= 5u; });
  // The run has marked both the network and the weights as changed, so closing asks two questions.
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::No);
  w->closeBox();
  EXPECT_TRUE(w->isDestroyed());
  // By the time the close returns the worker has to be finished, because the network and the
  // patterns it was using are released here.
  EXPECT_FALSE(network);
  EXPECT_EQ(trainingSet.count, 0u);
  EXPECT_EQ(trainingRun.running, 0);
  EXPECT_EQ(hp.quitCode, 0);
}

TEST_F(PanelTest, ACancelledCloseLeavesTheRunStopped) {
  loadTraining(xorTraining());
  enter(Id::Tolerance, "0");
  ASSERT_TRUE(w->click(Id::Train));
  // The run is stopped before the question is asked, so a Cancel keeps the window and the network
  // but does not bring the run back. The controls return once the worker's last hand-over is
  // handled.
  hp.queueAnswer(Answer::Cancel);
  w->closeBox();
  EXPECT_FALSE(w->isDestroyed());
  waitForRunEnd();
  EXPECT_TRUE(network);
  EXPECT_TRUE(w->isEnabled(Id::Train));
}

TEST_F(PanelTest, WeightsSavedByAPromptDuringARunAreThoseBetweenTwoEpochs) {
  // Epochs long enough that the prompt comes while one is in progress.
  std::string text = "[INPUTS] 40\n[OUTPUTS] 4\n";
  // Each line has 44 numbers, 40 inputs and 4 targets, computed from the indexes so that the data
  // are always the same. With 1000 hidden neurons an epoch takes 2000 patterns through 44000
  // weights, long enough for the prompt to fall into the middle of one.
  for (int p = 0; p < 2000; ++p) {
    for (int k = 0; k < 44; ++k) text += std::to_string((p * 7 + k * 3) % 10 / 10.0) + " ";
    text += "\n";
  }
  loadTraining(file("wide.trn", text));
  enter(Id::Hidden1, "1000");
  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->click(Id::Train));
  pumpUntil([&] { return trainingRun.epochCount >= 1u; });
  // Hands the first epoch's figures over: the worker is then in its second epoch.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  while (std::chrono::steady_clock::now() < until) hp.processPending();

  // The session end stops the run and offers the saves without tearing anything down.
  hp.queueAnswer(Answer::No);
  hp.queueAnswer(Answer::Yes);
  hp.queueSaveFile(dir + "/prompt.wts");
  // The return value 1 lets the session end. The answers queued above skip the network and save
  // the weights, and that save has to wait until the worker is between two epochs.
  EXPECT_EQ(w->send(Message{MessageType::QueryEndSession}), 1);
  waitForRunEnd();
  ASSERT_TRUE(network);
  // Written after the run is over and therefore complete. If the prompt had saved in the middle of
  // an epoch, the weights changed after that point would make the two files differ.
  ASSERT_EQ(network->writeWeights(dir + "/final.wts"), 0);
  auto contents = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string saved = contents(dir + "/prompt.wts");
  EXPECT_FALSE(saved.empty());
  // Compared inside EXPECT_TRUE so that a failure prints the short note and not two whole weight
  // files.
  EXPECT_TRUE(saved == contents(dir + "/final.wts")) << "saved in the middle of an epoch";
}

TEST_F(PanelTest, SessionEndAsksAndRefusesOnCancel) {
  flags.networkDirty = true;
  hp.queueAnswer(Answer::Cancel);
  // A Cancel is passed on as 0, which refuses the end of the session. A No gives 1, and even then
  // the window stays: the request just asks, and taking things down is left to the close itself.
  EXPECT_EQ(w->send(Message{MessageType::QueryEndSession}), 0);
  hp.queueAnswer(Answer::No);
  EXPECT_EQ(w->send(Message{MessageType::QueryEndSession}), 1);
  EXPECT_FALSE(w->isDestroyed());
  EXPECT_EQ(hp.messages.size(), 2u);
}

TEST_F(PanelTest, OutOfMemoryOffersTheSavesAndExitsWithMinusOne) {
  flags.networkDirty = true;
  hp.queueAnswer(Answer::No);
  // The headless platform ends the program by throwing, which lets the test see the exit status
  // and go on. The recorded messages can then be read: first the error, then the offer to save.
  try {
    outOfMemoryExit(mainWindow);
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, -1);
  }
  ASSERT_EQ(hp.messages.size(), 2u);
  EXPECT_EQ(hp.messages[0].caption, "ERROR");
  EXPECT_EQ(hp.messages[1].text, "Network not saved\nSave current changes in (untitled)?");
}

}  // namespace
}  // namespace corvalo::test
