// New Network from CSV on a real X server with a window manager (openbox under xvfb-run),
// from the keyboard only: the keys are pressed through the X server (xdotool), so that
// the window manager's focus, the menu's and the labels' mnemonics and the dialog's
// default button are those a user meets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>

#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "scratch_settings.h"
#include "temp_dir.h"
#include "ui/dialogs/csv_network_dialog.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/resources/ids.h"
#include "when_modal_opens.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "xvfb_csv_dialog_test";
char* argv[] = {name, nullptr};

// Key presses ("alt+f", "Return") or typed text, through the X server; then a moment for
// the program to take them.
void keys(const QStringList& names) {
  ASSERT_EQ(QProcess::execute(CORVALO_XDOTOOL, QStringList{"key", "--delay", "40"} + names), 0);
  QTest::qWait(300);
}
void typed(const QString& text) {
  ASSERT_EQ(QProcess::execute(CORVALO_XDOTOOL, {"type", "--delay", "10", text}), 0);
  QTest::qWait(300);
}

QWidget* focused() { return QApplication::focusWidget(); }

// Runs `action` once the active modal window is the dialog captioned `caption` (other
// windows, such as the file dialog closing or a progress dialog, may come first).
void whenDialogOpens(const QString& caption, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action, caption] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->windowTitle() == caption && modal->isActiveWindow()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

// The file dialog: the CSV file's path typed into its name field, Enter.
void chooseFile(const std::string& path, const std::function<void(QWidget*)>& then) {
  whenModalOpens([path, then](QWidget* modal) {
    ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(modal, 5000));
    QTest::qWait(200);
    ASSERT_NE(qobject_cast<QLineEdit*>(focused()), nullptr) << "the name field has the focus";
    whenDialogOpens("New Network from CSV", then);
    typed(QString::fromStdString(path));
    keys({"Return"});
  });
}

void fromTheMenu() {
  QApplication::setActiveWindow(static_cast<QtWindow*>(mainWindow)->widget());
  keys({"alt+f"});
  keys({"f"});  // New Network &from CSV...
}

TEST(XvfbCsvDialog, ANetworkFromACsvFileByKeyboardOnly) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under xvfb-run with the xcb platform";
  QApplication app(argc, argv);
  useScratchSettings();
  QtPlatform qt;
  setPlatform(&qt);
  flags = PanelFlags{};
  const TempDir scratch;
  const std::string csv = scratch.dir().string() + "/moons.csv";
  std::filesystem::copy_file(CORVALO_EXAMPLES_DIR "/moons.csv", csv);
  const std::string net = scratch.dir().string() + "/moons.net";

  ProgramWindows windows;
  int exitCode = -5;
  ASSERT_TRUE(startProgram(windows, exitCode));
  QWidget* main = static_cast<QtWindow*>(mainWindow)->widget();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->frameGeometry() != main->geometry(); }, 10000)) << "no window manager";
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 5000));

  bool played = false;
  chooseFile(csv, [&](QWidget* dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 5000));
    QTest::qWait(200);
    auto* table = qobject_cast<QTableWidget*>(focused());
    ASSERT_NE(table, nullptr) << "the table has the focus first, not "
                              << (focused() ? focused()->metaObject()->className() : "none");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "moon\nTarget (class)");
    EXPECT_EQ(table->rowCount(), 20);
    // The second column made ignored and an input again: the arrow keys choose the
    // column, Alt+R its role.
    keys({"Right"});
    EXPECT_EQ(table->currentColumn(), 1);
    keys({"alt+r", "End"});
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "y\nIgnored");
    keys({"Home"});
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "y\nInput");
    keys({"alt+h", "ctrl+a"});
    typed("12");
    keys({"alt+e", "ctrl+a"});
    typed("2000");
    QDir().mkpath(CORVALO_SCREENSHOT_DIR);
    const QRect frame = dialog->frameGeometry();
    QGuiApplication::primaryScreen()->grabWindow(0).copy(frame).save(CORVALO_SCREENSHOT_DIR "/csv_dialog.png");
    played = true;
    keys({"Return"});  // Create, the default button
  });
  fromTheMenu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return played && mainWindow->title() == "Corvalo32 - moons.net"; }, 20000))
      << mainWindow->title();
  ASSERT_TRUE(std::filesystem::exists(net));
  ASSERT_TRUE(std::filesystem::exists(scratch.dir() / "moons.scale"));
  EXPECT_EQ(settings.layerSizes[1], 12);
  EXPECT_EQ(settings.epochs, 2000u);
  EXPECT_TRUE(flags.trainingLoaded);

  // F5 trains the new network to its end.
  QApplication::setActiveWindow(main);
  keys({"F5"});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return mainWindow->isEnabled(Id::Train) && !mainWindow->text(Id::EpochDisplay).empty(); }, 30000));

  // Once more: the trained weights' save prompt comes first, before a file is chosen or
  // written; No, then Escape in the dialog: the dialog goes and nothing is written or opened.
  const auto written = std::filesystem::last_write_time(net);
  bool escaped = false;
  int prompts = 0;
  std::function<void(QWidget*)> declined = [&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      const std::string text = box->text().toStdString();
      EXPECT_TRUE(text.rfind("Network not saved\n", 0) == 0 || text.rfind("Weights not saved\n", 0) == 0) << text;
      ASSERT_TRUE(QTest::qWaitForWindowActive(box, 5000));
      ++prompts;
      keys({"alt+n"});
      whenModalOpens(declined);
      return;
    }
    ASSERT_NE(qobject_cast<QFileDialog*>(modal), nullptr) << modal->metaObject()->className();
    ASSERT_TRUE(QTest::qWaitForWindowActive(modal, 5000));
    QTest::qWait(200);
    whenDialogOpens("New Network from CSV", [&](QWidget* dialog) {
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog, 5000));
      keys({"Escape"});
      escaped = QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 5000);
    });
    typed(QString::fromStdString(csv));
    keys({"Return"});
  };
  whenModalOpens(declined);
  fromTheMenu();
  ASSERT_TRUE(QTest::qWaitFor([&] { return escaped; }, 20000));
  EXPECT_GE(prompts, 1) << "the trained weights are not saved";
  EXPECT_EQ(std::filesystem::last_write_time(net), written);
  EXPECT_EQ(mainWindow->title(), "Corvalo32 - moons.net");

  flags.networkDirty = flags.weightsDirty = false;
  mainWindow->send(Message{MessageType::Close});
  endProgram(windows);
  network.reset();
  releasePatterns(trainingSet);
  releasePatterns(testingSet);
  setPlatform(nullptr);
}

}  // namespace
}  // namespace corvalo::test
