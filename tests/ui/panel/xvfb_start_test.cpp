// The desktop program's start-up on a real X server (run under xvfb-run with the xcb
// platform): the three top-level windows, which of them is on the screen, where the two
// views wait, and a clean end through the main window's close box. Built on each profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <QWindow>

#include <set>
#include <string>

#include "core/formats/state.h"
#include "core/settings/profile.h"
#include "scratch_settings.h"
#include "ui/desktop/desktop.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/resources/ids.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "xvfb_start_test";
char* argv[] = {name, nullptr};

// The program's own top-level windows: menus, tooltips and the like are popups.
std::vector<QWidget*> programWindows() {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowType() == Qt::Window) found.push_back(w);
  return found;
}

QWidget* widgetOf(Window* w) {
  auto* q = dynamic_cast<QtWindow*>(w);
  return q ? q->widget() : nullptr;
}

// Both views wait beside the main window, clear of its frame, with half its size.
void expectBesideMainAtHalfItsSize(Window& view, const Rect& main) {
  const Rect frame = view.frame();
  EXPECT_EQ(frame.left, main.right) << view.title();
  EXPECT_GE(frame.top, main.top) << view.title();
  EXPECT_EQ(frame.width(), main.width() / 2) << view.title();
  EXPECT_EQ(frame.height(), main.height() / 2) << view.title();
}

TEST(XvfbStart, ThreeWindowsOnlyTheMainShownThenACleanEnd) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under xvfb-run with the xcb platform";
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  useScratchSettings();  // a first start: nothing remembered
  QtPlatform qt;
  setPlatform(&qt);
  flags = PanelFlags{};

  // The checks run inside the message loop, once start-up has made all three windows
  // (start-up itself may handle events while it waits for the window manager).
  bool checked = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (networkViewWindow == nullptr || checked) return;
    poll.stop();
    checked = true;
    ASSERT_NE(mainWindow, nullptr);
    QWidget* main = widgetOf(mainWindow);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main, 5000)) << "the main window never appeared";

    const std::vector<QWidget*> windows = programWindows();
    std::set<std::string> titles;
    for (QWidget* w : windows) titles.insert(w->windowTitle().toStdString());
    EXPECT_EQ(windows.size(), 3u);
    EXPECT_EQ(titles, (std::set<std::string>{std::string(profile.programTitle) + " - (untitled)", "Network Error Plot",
                                             "Network View"}));
    // Corvalo16 has no toolbar.
    EXPECT_EQ(main->findChildren<QToolBar*>().size(), profile.toolbar ? 1u : 0u);
    for (QWidget* w : windows) EXPECT_EQ(w->isVisible(), w == main) << w->windowTitle().toStdString();
    EXPECT_TRUE(main->windowHandle() && main->windowHandle()->isExposed());

    const Rect mainFrame = mainWindow->frame();
    EXPECT_GT(mainFrame.width(), 300);
    expectBesideMainAtHalfItsSize(*errorPlotWindow, mainFrame);
    expectBesideMainAtHalfItsSize(*networkViewWindow, mainFrame);

    // Shown the first time, each view is still there and that size, and in front.
    mainWindow->send(Message{MessageType::Command, Id::ViewErrorPlot, kButtonClicked});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widgetOf(errorPlotWindow), 5000));
    expectBesideMainAtHalfItsSize(*errorPlotWindow, mainFrame);
    mainWindow->send(Message{MessageType::Command, Id::ViewNetwork, kButtonClicked});
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widgetOf(networkViewWindow), 5000));
    expectBesideMainAtHalfItsSize(*networkViewWindow, mainFrame);

    // The close box of an unchanged network ends the program without a question.
    EXPECT_FALSE(flags.networkDirty);
    EXPECT_FALSE(flags.weightsDirty);
    main->close();
  });
  poll.start();
  const int status = runProgram();
  EXPECT_TRUE(checked);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mainWindow, nullptr);
  setPlatform(nullptr);
}

}  // namespace
}  // namespace corvalo::test
