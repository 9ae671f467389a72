// The usual keys and the recent networks on the real Qt back end (offscreen): a key
// press reaches its command through the menus and the window's accelerators, and the
// File menu keeps the last four networks in order from one start to the next.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "scratch_settings.h"
#include "temp_dir.h"
#include "ui/desktop/desktop.h"
#include "ui/dialogs/help_text.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/resources/ids.h"
#include "when_modal_opens.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "desktop_qt_test";
char* argv[] = {name, nullptr};

class DesktopQt : public ::testing::Test {
 protected:
  void SetUp() override {
    useScratchSettings();
    for (const char* f : {"xor.net", "xor.trn", "xor.tst"})
      std::filesystem::copy_file(std::string(CORVALO_EXAMPLES_DIR) + "/" + f, dir + "/" + f);
    setPlatform(&qt);
    start();
  }
  void TearDown() override {
    trainingRun.running = 0;
    stop();
    network.reset();
    releasePatterns(trainingSet);
    releasePatterns(testingSet);
    setPlatform(nullptr);
  }
  void start() {
    flags = PanelFlags{};
    int exitCode = -5;
    ASSERT_TRUE(startProgram(windows, exitCode));
    main = dynamic_cast<QtWindow*>(mainWindow);
    ASSERT_NE(main, nullptr);
    QApplication::setActiveWindow(main->widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->widget()));
  }
  void stop() {
    if (mainWindow == nullptr) return;
    flags.networkDirty = flags.weightsDirty = false;  // no save questions
    mainWindow->send(Message{MessageType::Close});
    endProgram(windows);
  }
  // A copy of the XOR example under another name.
  std::string copyOfExample(const std::string& file) {
    const std::string path = dir + "/" + file;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file(dir + "/xor.net", path);
    return path;
  }
  // A key press in the main window, made the active window first (as a user's click
  // would, after a dialog closed).
  void key(QKeySequence keys) {
    QApplication::setActiveWindow(main->widget());
    const QKeyCombination k = keys[0];
    QTest::keyClick(main->widget(), k.key(), k.keyboardModifiers());
  }
  QMenu* fileMenu() const { return qobject_cast<QMenu*>(main->menuAction(Id::Exit)->parent()); }
  // File > Open Recent.
  QMenu* recentMenu() const { return qobject_cast<QMenu*>(main->menuAction(Id::ClearRecentNetworks)->parent()); }
  // The visible networks of File > Open Recent.
  std::vector<std::string> recentItems() const {
    std::vector<std::string> texts;
    for (QAction* a : recentMenu()->actions())
      if (a->isVisible() && !a->isSeparator() && a != main->menuAction(Id::ClearRecentNetworks))
        texts.push_back(a->text().toStdString());
    return texts;
  }
  void pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    qt.processEventsUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    ASSERT_TRUE(done()) << "timed out";
  }

  QApplication app{argc, argv};
  QtPlatform qt{helpHtml()};
  ProgramWindows windows;
  QtWindow* main = nullptr;
  TempDir scratch;
  const std::string dir = scratch.dir().string();
};

TEST_F(DesktopQt, TheUsualKeysTriggerTheirCommandsAndShowInTheMenus) {
  const std::pair<int, const char*> shown[] = {{Id::NewNetwork, "Ctrl+N"},  {Id::OpenNetwork, "Ctrl+O"},
                                               {Id::SaveNetwork, "Ctrl+S"}, {Id::SaveNetworkAs, "Ctrl+Shift+S"},
                                               {Id::Exit, "Ctrl+Q"},        {Id::Help, "F1"}};
  for (auto [command, keys] : shown)
    EXPECT_EQ(main->menuAction(command)->shortcut().toString().toStdString(), keys) << keys;

  whenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Open Network");
    dialog->selectFile(QString::fromStdString(dir + "/xor.net"));
    static_cast<QDialog*>(dialog)->accept();
  });
  key(QKeySequence("Ctrl+O"));
  ASSERT_EQ(main->title(), "Corvalo32 - xor.net");

  main->setText(Id::Tolerance, "0");
  main->setText(Id::ErrorMargin, "0");
  key(QKeySequence("F5"));
  EXPECT_TRUE(main->isEnabled(Id::Stop)) << "F5 trains";
  key(QKeySequence("Esc"));
  pumpUntil([&] { return main->isEnabled(Id::Train); });
  key(QKeySequence("Ctrl+T"));
  EXPECT_TRUE(main->isEnabled(Id::Stop)) << "Ctrl+T trains";
  key(QKeySequence("Ctrl+."));
  pumpUntil([&] { return main->isEnabled(Id::Train); });
  const uint32_t epochs = trainingRun.epochCount;
  key(QKeySequence("Esc"));  // Stop is disabled: nothing happens
  key(QKeySequence("F1"));
  ASSERT_NE(qt.helpBrowser(), nullptr);
  EXPECT_TRUE(qt.helpBrowser()->isVisible());
  EXPECT_EQ(trainingRun.epochCount, epochs);

  bool asked = false;
  whenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    asked = true;
    EXPECT_EQ(dialog->windowTitle(), "Save Network As");
    dialog->reject();
  });
  key(QKeySequence("Ctrl+Shift+S"));
  EXPECT_TRUE(asked);

  flags.networkDirty = flags.weightsDirty = false;
  key(QKeySequence("Ctrl+N"));
  EXPECT_EQ(main->title(), "Corvalo32 - (untitled)");
  flags.networkDirty = false;  // New left the untitled network not saved
  key(QKeySequence("Ctrl+Q"));
  EXPECT_FALSE(main->widget()->isVisible()) << "Ctrl+Q closed the program";
}

// The boxes and dialogs of an Open take the focus from the field that has it; the field
// must then hold the value of the file being opened, not that of the network before.
TEST_F(DesktopQt, AFieldWithTheFocusTakesTheOpenedFilesValue) {
  main->setText(Id::ErrorMargin, "0.5");
  main->setFocus(Id::ErrorMargin);
  ASSERT_EQ(main->focus(), Id::ErrorMargin);
  flags.networkDirty = false;
  std::filesystem::remove(dir + "/xor.trn");  // xor.net says [ERRORMARGIN] 0.2
  std::vector<std::string> seen;
  whenModalOpens([&](QWidget* box) {
    seen.push_back(box->windowTitle().toStdString());
    whenModalOpens([&](QWidget* dialog) {
      seen.push_back(dialog->windowTitle().toStdString());
      static_cast<QDialog*>(dialog)->reject();  // the training file is not looked for
    });
    static_cast<QDialog*>(box)->accept();  // "Cannot find file xor.trn!"
  });
  openNetworkFile(*main, dir + "/xor.net");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "Open Training Data");
  EXPECT_EQ(main->title(), "Corvalo32 - xor.net");
  EXPECT_FLOAT_EQ(settings.errorMargin, 0.2f);
  EXPECT_EQ(main->text(Id::ErrorMargin), "0.2");
  EXPECT_FALSE(flags.trainingLoaded);
}

TEST_F(DesktopQt, TheRecentListKeepsOrderAndLengthAcrossStarts) {
  std::vector<std::string> files;
  for (const char* f : {"a.net", "b.net", "c.net", "d.net", "e.net"}) {
    files.push_back(copyOfExample(f));
    openNetworkFile(*main, files.back());
  }
  openNetworkFile(*main, files[1]);
  const std::vector<std::string> expected{"&1 " + files[1], "&2 " + files[4], "&3 " + files[3], "&4 " + files[2]};
  EXPECT_EQ(recentItems(), expected);

  stop();
  start();
  EXPECT_EQ(recentItems(), expected) << "kept in the settings";
  // A picture of the menu with its keys and the list, for a look.
  const QList<QAction*> items = fileMenu()->actions();
  EXPECT_EQ(items[items.size() - 3]->menu(), recentMenu()) << "after Exit, before New Network from CSV";
  fileMenu()->popup(main->widget()->mapToGlobal(QPoint(0, 0)));
  QApplication::processEvents();
  QDir().mkpath(CORVALO_SCREENSHOT_DIR);
  EXPECT_TRUE(fileMenu()->grab().save(QString(CORVALO_SCREENSHOT_DIR) + "/file_menu.png"));
  fileMenu()->hide();
  recentMenu()->popup(main->widget()->mapToGlobal(QPoint(0, 0)));
  QApplication::processEvents();
  EXPECT_TRUE(recentMenu()->grab().save(QString(CORVALO_SCREENSHOT_DIR) + "/open_recent_menu.png"));
  recentMenu()->hide();
  // Choosing an item opens its network.
  QAction* third = nullptr;
  for (QAction* a : recentMenu()->actions())
    if (a->text().toStdString() == expected[2]) third = a;
  ASSERT_NE(third, nullptr);
  third->trigger();
  EXPECT_EQ(main->title(), "Corvalo32 - d.net");
  EXPECT_EQ(recentItems()[0], "&1 " + files[3]);
  EXPECT_EQ(recentItems().size(), 4u);
  // Clear empties the list, for this start and the next, and is then disabled.
  ASSERT_TRUE(main->menuAction(Id::ClearRecentNetworks)->isEnabled());
  main->menuAction(Id::ClearRecentNetworks)->trigger();
  EXPECT_TRUE(recentItems().empty());
  EXPECT_FALSE(main->menuAction(Id::ClearRecentNetworks)->isEnabled());
  stop();
  start();
  EXPECT_TRUE(recentItems().empty());
}

}  // namespace
}  // namespace corvalo::test
