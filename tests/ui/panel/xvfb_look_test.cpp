// The desktop program as a user sees it on a real X server with a window manager
// (openbox under xvfb-run): at a first start the views open beside the main window and
// never over it; every window takes the desktop's palette, light and dark, and the
// classic look; in each, disabled controls are drawn with less contrast than enabled
// ones. Screenshots of the screen are saved for a look by eye. Built on each profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/settings/profile.h"
#include "scratch_settings.h"
#include "ui/dialogs/advanced_dialogs.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/platform/qt/surface.h"
#include "ui/resources/ids.h"
#include "when_modal_opens.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "xvfb_look_test";
char* argv[] = {name, nullptr};

QWidget* widgetOf(Window* w) { return dynamic_cast<QtWindow*>(w)->widget(); }

bool overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The screen as the X server shows it, window frames included.
QImage screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

void save(const QImage& image, const std::string& file) {
  QDir().mkpath(CORVALO_SCREENSHOT_DIR);
  const std::string path = std::string(CORVALO_SCREENSHOT_DIR) + "/" + file;
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
}

QImage frameShot(const QImage& shot, Window* w) {
  const Rect f = w->frame();
  return shot.copy(f.left, f.top, f.width(), f.height());
}

double luminance(QColor c) {
  const auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast ratio (1 to 21) of a control's text with its background, on the screen:
// inside the control's border, the background is its most common colour, the text the
// pixel farthest from it in luminance.
double textContrast(const QImage& shot, QWidget* control) {
  const QRect r = QRect(control->mapToGlobal(QPoint(0, 0)), control->size()).adjusted(4, 3, -4, -3);
  std::map<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto [rgb, n] : counts)
    if (n > most) most = n, background = rgb;
  const double lb = luminance(QColor(background));
  double best = 1.0;
  for (auto [rgb, n] : counts) {
    const double l = luminance(QColor(rgb));
    best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
  }
  return best;
}

// A dark desktop theme's palette: bevels derived from the window colour, light text, and
// a disabled group of its own.
QPalette darkPalette() {
  const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), off(120, 120, 120);
  QPalette p(window, window);
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, window);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, window);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(group, QPalette::HighlightedText, Qt::black);
  }
  p.setColor(QPalette::Disabled, QPalette::Window, window);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Button, window);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, off);
  return p;
}

// Runs `open`, and once its modal dialog is up, saves the screen's picture of it and
// ends it with Cancel.
void shootDialog(const std::function<void()>& open, const std::string& file) {
  bool seen = false;
  whenModalOpens([&](QWidget* modal) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(modal, 5000));
    QTest::qWait(200);  // the window manager's frame
    const QRect f = modal->frameGeometry();
    save(screen().copy(f), file);
    seen = true;
    for (QPushButton* b : modal->findChildren<QPushButton*>())
      if (b->text() == "Cancel") b->click();
  });
  open();
  EXPECT_TRUE(seen) << file;
}

TEST(XvfbLook, ViewsBesideTheMainWindowAndEveryLookShowsWhatIsDisabled) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under xvfb-run with the xcb platform";
  QApplication app(argc, argv);
  useScratchSettings();  // a first start
  QtPlatform qt;
  setPlatform(&qt);
  flags = PanelFlags{};
  const QPalette light = QApplication::palette();
  const std::string bits = std::to_string(profile.bits);

  ProgramWindows windows;
  int exitCode = -5;
  ASSERT_TRUE(startProgram(windows, exitCode));
  QWidget* main = widgetOf(mainWindow);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->frameGeometry() != main->geometry(); }, 10000)) << "no window manager";
  openNetworkFile(*mainWindow, CORVALO_EXAMPLES_DIR "/xor.net");
  ASSERT_TRUE(mainWindow->isEnabled(Id::Train));
  ASSERT_FALSE(mainWindow->isEnabled(Id::Stop));

  // Shown, each view is in front, and neither covers the main window or the other.
  for (const int command : {Id::ViewErrorPlot, Id::ViewNetwork}) {
    mainWindow->send(Message{MessageType::Command, command, kButtonClicked});
    Window* view = command == Id::ViewErrorPlot ? errorPlotWindow : networkViewWindow;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widgetOf(view), 5000));
    EXPECT_TRUE(QTest::qWaitForWindowActive(widgetOf(view), 5000)) << view->title();
  }
  QTest::qWait(300);
  const Rect mainFrame = mainWindow->frame();
  const Rect plotFrame = errorPlotWindow->frame();
  const Rect viewFrame = networkViewWindow->frame();
  EXPECT_FALSE(overlap(plotFrame, mainFrame));
  EXPECT_FALSE(overlap(viewFrame, mainFrame));
  EXPECT_FALSE(overlap(plotFrame, viewFrame));
  const QRect screenArea = QGuiApplication::primaryScreen()->geometry();
  for (const Rect& r : {plotFrame, viewFrame})
    EXPECT_TRUE(screenArea.contains(QRect(r.left, r.top, r.width(), r.height()))) << "on the screen";

  // Maximised, the main window keeps its size: no void around its controls.
  main->showMaximized();
  QTest::qWait(500);
  EXPECT_EQ(mainWindow->frame(), mainFrame);
  main->showNormal();

  // A refused value, left by a click into another field: after the message the refused
  // field has the focus again with its whole text selected, as the window manager gives
  // the main window back its input.
  {
    auto* q = static_cast<QtWindow*>(mainWindow);
    auto* momentum = qobject_cast<QLineEdit*>(q->controlWidget(Id::Momentum));
    QWidget* tolerance = q->controlWidget(Id::Tolerance);
    QApplication::setActiveWindow(main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(main, 5000));
    QTest::mouseClick(momentum, Qt::LeftButton);
    momentum->selectAll();
    QTest::keyClicks(momentum, "5");
    std::string message;
    whenModalOpens([&](QWidget* box) {
      message = static_cast<QMessageBox*>(box)->text().toStdString();
      QTest::qWait(200);
      static_cast<QMessageBox*>(box)->accept();
    });
    QTest::mouseClick(tolerance, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message.empty(); }, 5000));
    QTest::qWait(500);
    EXPECT_EQ(message, "Enter a value between 0.0 and 1.0");
    EXPECT_EQ(QApplication::focusWidget(), momentum);
    EXPECT_EQ(momentum->selectedText(), momentum->text());
    EXPECT_EQ(momentum->text(), "0.9");
  }

  struct Look {
    const char* name;
    bool classic;
    QPalette palette;
  };
  const Look looks[] = {{"light", false, light}, {"dark", false, darkPalette()}, {"classic", true, light}};
  double panelLuminance[3] = {};
  for (size_t k = 0; k < std::size(looks); ++k) {
    const Look& look = looks[k];
    SCOPED_TRACE(look.name);
    QApplication::setPalette(look.palette);
    qt.setClassicAppearance(look.classic);
    mainWindow->send(Message{MessageType::Command, Id::ViewErrorPlot, kButtonClicked});
    mainWindow->send(Message{MessageType::Command, Id::ViewNetwork, kButtonClicked});
    QApplication::setActiveWindow(main);
    main->raise();
    QTest::qWait(400);
    const QImage shot = screen();
    const std::string prefix = std::string("look") + bits + "_" + look.name;
    save(shot, prefix + "_screen.png");
    save(frameShot(shot, mainWindow), prefix + "_main.png");
    save(frameShot(shot, errorPlotWindow), prefix + "_plot.png");
    save(frameShot(shot, networkViewWindow), prefix + "_view.png");

    // The panel takes the look's window colour (grey in the classic one), here between
    // the first two frames.
    auto* q = static_cast<QtWindow*>(mainWindow);
    const QPoint between = q->clientSurface()->mapToGlobal(q->metrics().rect(111, 60, 1, 1).topLeft());
    const QColor panel = shot.pixelColor(between);
    panelLuminance[k] = luminance(panel);
    EXPECT_EQ(panel, look.classic ? QColor(192, 192, 192) : look.palette.color(QPalette::Window));

    // Same kinds of control side by side: two labels, two buttons.
    const std::pair<int, int> pairs[] = {{Id::Hidden1Label, Id::Hidden1Label + 1}, {Id::Train, Id::Stop}};
    for (auto [on, off] : pairs) {
      const double enabled = textContrast(shot, q->controlWidget(on));
      const double disabled = textContrast(shot, q->controlWidget(off));
      EXPECT_GT(enabled, 1.5 * disabled) << on << " against " << off;
      EXPECT_GT(disabled, 1.3) << off << ": still readable";
    }
    shootDialog(
        [&] {
          mainWindow->send(Message{MessageType::Command, Id::RpropParameters, kButtonClicked});
        },
        prefix + "_rprop.png");
    shootDialog(
        [&] {
          mainWindow->send(Message{MessageType::Command, Id::EarlyStopping, kButtonClicked});
        },
        prefix + "_early_stopping.png");
  }
  EXPECT_LT(panelLuminance[1], 0.2 * panelLuminance[0]) << "the dark palette reached the panel";

  QApplication::setPalette(light);
  qt.setClassicAppearance(false);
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
