// What a Linux desktop user expects of the program, on the headless back end: the
// network named on the command line, the recent networks, the usual keys, windows that
// come back where they were, and file dialogs that start in the right folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "panel_fixture.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/command_line.h"
#include "ui/view/decision_surface.h"

namespace corvalo::test {
namespace {

using Names = std::vector<std::string>;

// HOME names `folder` for the life of the object.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& folder) {
    if (const char* home = std::getenv("HOME")) before_ = home;
    std::filesystem::create_directories(folder);
    setenv("HOME", folder.c_str(), 1);
  }
  ~ScopedHome() {
    if (before_)
      setenv("HOME", before_->c_str(), 1);
    else
      unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> before_;
};

class DesktopTest : public PanelTest {
 protected:
  // A network file naming the XOR training and testing files beside it.
  std::string xorNetwork(const std::string& name = "xor.net") {
    xorTraining();
    xorTesting();
    return file(name, "[LAYERS] 3\n[LAYERDATA] 2 3 1\n[TRAININGFILE] xor.trn\n[TESTFILE] xor.tst\n");
  }
  Names recent() const {
    Names list;
    for (int i = 1; i <= 4; ++i) {
      auto it = hp.preferences.find("RecentNetworks/" + std::to_string(i));
      if (it != hp.preferences.end() && !it->second.empty()) list.push_back(it->second);
    }
    return list;
  }
  // Ends this start of the program and starts it again with the same preferences.
  void restart() {
    endProgram(windows);
    int exitCode = -5;
    ASSERT_TRUE(startProgram(windows, exitCode));
    w = static_cast<HeadlessWindow*>(mainWindow);
  }
};

TEST(ProgramOptions, TheCommandLineNamesAtMostOneNetwork) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    std::string network;
    bool help, version;
  };
  const Case cases[] = {
      {{}, true, "", false, false},
      {{"xor.net"}, true, "xor.net", false, false},
      {{"--version"}, true, "", false, true},
      {{"-h", "a.net"}, true, "a.net", true, false},
      {{"--", "-odd.net"}, true, "-odd.net", false, false},
      {{"a.net", "b.net"}, false, "", false, false},
      {{"--bogus"}, false, "", false, false},
      {{""}, false, "", false, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"corvalo32"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    const auto o = parseProgramOptions(static_cast<int>(argv.size()), argv.data(), error);
    const std::string name = c.args.empty() ? "(none)" : c.args.back();
    ASSERT_EQ(o.has_value(), c.ok) << name;
    EXPECT_EQ(error.empty(), c.ok) << name;
    if (!o) continue;
    EXPECT_EQ(o->networkFile, c.network) << name;
    EXPECT_EQ(o->help, c.help) << name;
    EXPECT_EQ(o->version, c.version) << name;
  }
}

TEST_F(DesktopTest, ANamedNetworkOpensAsTheOpenCommandWouldWithoutItsDialog) {
  const std::string net = xorNetwork();
  openNetworkFile(*w, net);
  EXPECT_TRUE(hp.openDialogs.empty());
  EXPECT_EQ(w->title(), "Corvalo32 - xor.net");
  EXPECT_EQ(networkFileName, net);
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_TRUE(flags.testingLoaded);
  EXPECT_TRUE(w->isEnabled(Id::Train));
  EXPECT_FALSE(flags.networkDirty);

  openNetworkFile(*w, dir + "/absent.net");
  EXPECT_EQ(lastMessage(), "Could not read file absent.net!");
  // A file that cannot be read changes nothing: the open network stays.
  EXPECT_EQ(w->title(), "Corvalo32 - xor.net");
  EXPECT_EQ(networkFileName, net);
  EXPECT_TRUE(flags.trainingLoaded);
  EXPECT_EQ(recent(), Names{net}) << "a file that could not be read is not listed";
}

TEST_F(DesktopTest, ANamedNetworkAsksFirstAboutUnsavedChanges) {
  enter(Id::Epochs, "500");
  hp.queueAnswer(Answer::Cancel);
  openNetworkFile(*w, xorNetwork());
  EXPECT_EQ(lastMessage(), "Network not saved\nSave current changes in (untitled)?");
  EXPECT_EQ(w->title(), "Corvalo32 - (untitled)");
  EXPECT_EQ(settings.epochs, 500u);
}

TEST_F(DesktopTest, TheRecentListKeepsTheLastFourNewestFirst) {
  Names files;
  for (const char* name : {"a.net", "b.net", "c.net", "d.net", "e.net"}) {
    files.push_back(xorNetwork(name));
    openNetworkFile(*w, files.back());
  }
  EXPECT_EQ(recent(), (Names{files[4], files[3], files[2], files[1]}));
  openNetworkFile(*w, files[2]);  // moves to the top, once
  EXPECT_EQ(recent(), (Names{files[2], files[4], files[3], files[1]}));
  hp.queueSaveFile(dir + "/saved & kept.net");
  w->command(Id::SaveNetworkAs);
  EXPECT_EQ(recent(), (Names{dir + "/saved & kept.net", files[2], files[4], files[3]}));
  EXPECT_EQ(w->menuList(Id::RecentNetwork1),
            (Names{"&1 " + dir + "/saved && kept.net", "&2 " + files[2], "&3 " + files[4], "&4 " + files[3]}));

  // A recent item opens its file; one that is gone is reported and dropped.
  w->command(Id::RecentNetwork1 + 2);
  EXPECT_EQ(networkFileName, files[4]);
  EXPECT_EQ(w->title(), "Corvalo32 - e.net");
  EXPECT_EQ(recent()[0], files[4]);
  std::filesystem::remove(files[3]);
  w->command(Id::RecentNetwork1 + 3);
  EXPECT_EQ(lastMessage(), "Could not read file d.net!");
  EXPECT_EQ(recent(), (Names{files[4], dir + "/saved & kept.net", files[2]}));
  EXPECT_EQ(w->menuList(Id::RecentNetwork1).size(), 3u);
  const size_t shown = hp.messages.size();
  w->command(Id::RecentNetwork1 + 3);  // now beyond the list: nothing
  EXPECT_EQ(hp.messages.size(), shown);

  restart();  // the list outlives the program
  EXPECT_EQ(w->menuList(Id::RecentNetwork1).size(), 3u);
}

TEST_F(DesktopTest, TheUsualKeysRunTheirCommands) {
  hp.queueOpenFile(xorNetwork());
  ASSERT_TRUE(w->press("Ctrl+O"));
  EXPECT_EQ(w->title(), "Corvalo32 - xor.net");
  ASSERT_TRUE(w->press("F1"));
  ASSERT_EQ(hp.helpCalls.size(), 1u);
  EXPECT_EQ(hp.helpCalls[0].command, HelpCommand::Contents);

  enter(Id::Tolerance, "0");
  enter(Id::ErrorMargin, "0");
  ASSERT_TRUE(w->press("F5"));
  EXPECT_TRUE(w->isEnabled(Id::Stop));
  EXPECT_FALSE(w->press("Ctrl+T")) << "Train is disabled during the run";
  ASSERT_TRUE(w->press("Esc"));
  waitForRunEnd();
  EXPECT_FALSE(w->press("Ctrl+.")) << "Stop is disabled after the run";
  ASSERT_TRUE(w->press("Ctrl+T"));
  ASSERT_TRUE(w->press("Ctrl+."));
  waitForRunEnd();

  hp.queueSaveFile(dir + "/copy.net");
  ASSERT_TRUE(w->press("Ctrl+Shift+S"));
  EXPECT_EQ(w->title(), "Corvalo32 - copy.net");
  ASSERT_TRUE(w->press("Ctrl+S"));
  EXPECT_EQ(hp.saveDialogs.size(), 1u) << "a titled network saves without a dialog";
  hp.queueAnswer(Answer::No);  // the weights of the run are not saved
  ASSERT_TRUE(w->press("Ctrl+N"));
  EXPECT_EQ(w->title(), "Corvalo32 - (untitled)");
  hp.queueAnswer(Answer::No);  // New left the untitled network not saved
  ASSERT_TRUE(w->press("Ctrl+Q"));
  EXPECT_TRUE(w->isDestroyed());
}

TEST_F(DesktopTest, WindowsComeBackWhereTheyWereFromTheSecondStartOn) {
  // The first start places them beside the main window.
  EXPECT_EQ(errorPlotWindow->frame().left, mainWindow->frame().right);
  ASSERT_TRUE(hp.preferences.empty());

  w->restorePlacement("40,50,700,600");
  auto* plot = static_cast<HeadlessWindow*>(errorPlotWindow);
  w->command(Id::ViewErrorPlot);
  plot->restorePlacement("300,310,700,610");
  const std::string viewAtStart = networkViewWindow->placement();
  w->closeBox();
  ASSERT_TRUE(w->isDestroyed());
  EXPECT_EQ(hp.preferences.at("Placement/MainWindow"), "40,50,700,600");
  EXPECT_EQ(hp.preferences.at("Placement/ErrorPlot"), "300,310,700,610");
  EXPECT_EQ(hp.preferences.count("Placement/NetworkView"), 0u) << "never shown";

  restart();
  EXPECT_EQ(mainWindow->frame(), (Rect{40, 50, 700, 600}));
  EXPECT_EQ(errorPlotWindow->frame(), (Rect{300, 310, 700, 610}));
  // The view that was never shown starts, as at a first start, beside the main window
  // (40,50 to 700,600), below the plot's first place.
  EXPECT_EQ(networkViewWindow->frame().left, 700);
  EXPECT_GE(networkViewWindow->frame().top, 50 + 550 / 2);
  EXPECT_NE(networkViewWindow->placement(), viewAtStart);
}

TEST_F(DesktopTest, TheDecisionSurfaceOpensBesideTheMainWindowThenWhereItWas) {
  w->restorePlacement("600,100,1000,500");
  w->command(Id::ViewDecisionSurface);
  Window* surface = decisionSurfaceWindow();
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(surface->isVisible());
  const Rect first = surface->frame();
  EXPECT_LE(first.right, 600) << "left of the main window";
  surface->restorePlacement("20,700,500,1000");
  w->closeBox();
  ASSERT_TRUE(w->isDestroyed());
  EXPECT_EQ(hp.preferences.at("Placement/DecisionSurface"), "20,700,500,1000");

  restart();
  EXPECT_EQ(decisionSurfaceWindow(), nullptr) << "made only when shown";
  w->command(Id::ViewDecisionSurface);
  ASSERT_NE(decisionSurfaceWindow(), nullptr);
  EXPECT_EQ(decisionSurfaceWindow()->frame(), (Rect{20, 700, 500, 1000}));
  // Not shown in a run: the place stays as it was.
  hp.preferences.erase("Placement/DecisionSurface");
  restart();
  w->closeBox();
  EXPECT_EQ(hp.preferences.count("Placement/DecisionSurface"), 0u);
}

TEST_F(DesktopTest, FileDialogsStartBesideTheNetworkAndSuggestItsName) {
  const ScopedHome home(dir + "/home");
  // Nothing opened yet: the platform's current folder (the build tree has no installed
  // examples) and the kind's own title.
  hp.queueOpenFile(std::nullopt);
  w->command(Id::OpenNetwork);
  ASSERT_EQ(hp.openDialogs.size(), 1u);
  EXPECT_EQ(hp.openDialogs[0].folder, "");
  EXPECT_STREQ(hp.openDialogs[0].title, "Open Network");

  const std::string net = xorNetwork("run.net");
  openNetworkFile(*w, net);
  hp.queueSaveFile(std::nullopt);
  w->send(Message{MessageType::Command, Id::SaveWeights, kButtonClicked});  // disabled: no weights yet
  ASSERT_FALSE(hp.saveDialogs.empty());
  const FileDialogSpec& weights = hp.saveDialogs.back();
  EXPECT_EQ(weights.folder, dir + "/home") << "nothing written yet";
  EXPECT_EQ(weights.initialName, "run.wts");
  EXPECT_STREQ(weights.title, "Save Weights");

  std::filesystem::create_directory(dir + "/out");
  hp.queueSaveFile(dir + "/out/run.out");
  ASSERT_TRUE(w->click(Id::Test));
  const FileDialogSpec& output = hp.saveDialogs.back();
  EXPECT_EQ(output.initialName, "run.out");
  EXPECT_STREQ(output.title, "Save Output");
  EXPECT_EQ(settings.outputFile, dir + "/out/run.out");

  // A held name keeps its own folder and name; the training dialog keeps its title.
  hp.queueOpenFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::TrainingData));
  EXPECT_EQ(hp.openDialogs.back().initialName, dir + "/xor.trn");
  EXPECT_EQ(hp.openDialogs.back().folder, dir);
  EXPECT_STREQ(hp.openDialogs.back().title, "Open Training Data");
  hp.queueOpenFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::LoadWeights));
  EXPECT_STREQ(hp.openDialogs.back().title, "Select Weights File");

  // Untitled again: each kind starts in the folder it last used.
  hp.queueAnswer(Answer::No);
  w->command(Id::NewNetwork);
  hp.queueOpenFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::TestingData));
  EXPECT_EQ(hp.openDialogs.back().folder, "");
  EXPECT_EQ(hp.openDialogs.back().initialName, "");
  loadTraining(xorTraining());
  loadTesting(xorTesting());
  hp.queueSaveFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_EQ(hp.saveDialogs.back().folder, dir + "/out");
  EXPECT_EQ(hp.saveDialogs.back().initialName, "") << "no network name to suggest";
}

// Save dialogs open where the last file was written, else in the home folder: never
// beside a network the user opened from a folder that may not be theirs (the installed
// examples), and a held name keeps only its own name.
TEST_F(DesktopTest, SaveDialogsStartWhereTheLastFileWasWritten) {
  const ScopedHome home(dir + "/home");
  std::filesystem::create_directories(dir + "/shared");
  std::filesystem::create_directories(dir + "/out");
  const std::string shared = dir + "/shared/";
  file("shared/xor.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 0 0\n0 1 1\n1 0 1\n1 1 0\n");
  file("shared/xor.tst", "[INPUTS] 2\n0 0\n1 1\n");
  file("shared/xor.wts", "[layers] 3\n[layersizes] 2 2 1\n1 2 3 4\n1 2\n\n1 2\n1\n\n");
  openNetworkFile(*w, file("shared/xor.net",
                           "[LAYERDATA] 2 2 1\n[TRAININGFILE] xor.trn\n"
                           "[WEIGHTSFILE] xor.wts\n[TESTFILE] xor.tst\n"));
  ASSERT_TRUE(flags.weightsReady);
  struct Save {
    int command;
    std::optional<std::string> answer;  // nullopt: cancelled
    std::string folder, initialName;    // of the dialog
  };
  const Save saves[] = {
      {Id::SaveWeights, std::nullopt, dir + "/home", "xor.wts"},
      {Id::SaveNetworkAs, std::nullopt, dir + "/home", "xor.net"},
      {Id::Test, dir + "/out/xor.out", dir + "/home", "xor.out"},
      {Id::SaveWeights, dir + "/none/xor.wts", dir + "/out", "xor.wts"},  // not written
      {Id::SaveWeights, std::nullopt, dir + "/out", "xor.wts"},           // the network's name again
      {Id::ExportOnnx, std::nullopt, dir + "/out", ""},
      {Id::SaveNetworkAs, dir + "/home/mine.net", dir + "/out", "xor.net"},
      {Id::Test, std::nullopt, dir + "/home", "xor.out"},
  };
  for (const Save& s : saves) {
    SCOPED_TRACE(std::to_string(s.command) + " " + s.answer.value_or("cancelled"));
    hp.queueSaveFile(s.answer);
    w->send(Message{MessageType::Command, s.command, kButtonClicked});
    ASSERT_FALSE(hp.saveDialogs.empty());
    EXPECT_EQ(hp.saveDialogs.back().folder, s.folder);
    EXPECT_EQ(hp.saveDialogs.back().initialName, s.initialName);
    hp.saveDialogs.clear();
  }
  restart();  // kept from one start to the next
  loadTraining(shared + "xor.trn");
  loadTesting(shared + "xor.tst");
  hp.queueSaveFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_EQ(hp.saveDialogs.back().folder, dir + "/home");
  // A folder that has gone since: the home folder again.
  std::filesystem::create_directories(dir + "/gone");
  hp.queueSaveFile(dir + "/gone/xor.out");
  ASSERT_TRUE(w->click(Id::Test));
  std::filesystem::remove_all(dir + "/gone");
  hp.queueSaveFile(std::nullopt);
  ASSERT_TRUE(w->click(Id::Test));
  EXPECT_EQ(hp.saveDialogs.back().folder, dir + "/home");
}

}  // namespace
}  // namespace corvalo::test
