// Windows come back where the user left them, on a real X server with a window manager
// (openbox under xvfb-run): the main window and a view that was shown keep their places
// and sizes from one start to the next; a view never shown starts beside the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "core/formats/state.h"
#include "scratch_settings.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/resources/ids.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "xvfb_placement_test";
char* argv[] = {name, nullptr};

QWidget* widgetOf(Window* w) { return dynamic_cast<QtWindow*>(w)->widget(); }

// Moves and resizes a shown window as a user would, and waits for the window manager.
void place(Window* w, QRect geometry) {
  QWidget* widget = widgetOf(w);
  widget->setGeometry(geometry);
  QTest::qWait(300);
}

TEST(XvfbPlacement, TheMainWindowAndAShownViewComeBack) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under xvfb-run with the xcb platform";
  QApplication app(argc, argv);
  useScratchSettings();
  QtPlatform qt;
  setPlatform(&qt);
  flags = PanelFlags{};

  ProgramWindows windows;
  int exitCode = -5;
  ASSERT_TRUE(startProgram(windows, exitCode));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widgetOf(mainWindow), 5000));
  // openbox starts beside the test: wait until it has framed the window.
  QWidget* first = widgetOf(mainWindow);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->frameGeometry() != first->geometry(); }, 10000))
      << "no window manager";
  place(mainWindow, QRect(220, 160, 760, 560));
  mainWindow->send(Message{MessageType::Command, Id::ViewErrorPlot, kButtonClicked});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widgetOf(errorPlotWindow), 5000));
  place(errorPlotWindow, QRect(600, 420, 420, 300));
  const Rect main = mainWindow->frame();
  const Rect plot = errorPlotWindow->frame();
  ASSERT_NE(plot.left, main.left) << "the window manager did not move the plot";
  mainWindow->send(Message{MessageType::Close});  // nothing to save: no questions
  endProgram(windows);

  ASSERT_TRUE(startProgram(windows, exitCode));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widgetOf(mainWindow), 5000));
  EXPECT_EQ(mainWindow->frame(), main);
  mainWindow->send(Message{MessageType::Command, Id::ViewErrorPlot, kButtonClicked});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widgetOf(errorPlotWindow), 5000));
  EXPECT_EQ(errorPlotWindow->frame(), plot) << "shown again where it was";
  const Rect view = networkViewWindow->frame();
  EXPECT_EQ(view.left, main.right);
  EXPECT_GE(view.top, main.top);
  EXPECT_EQ(view.width(), main.width() / 2);

  mainWindow->send(Message{MessageType::Close});
  endProgram(windows);
  setPlatform(nullptr);
}

}  // namespace
}  // namespace corvalo::test
