// The decision surface as a user sees it, on a real X server with a window manager
// (openbox under xvfb-run): the two-moons example opened, View > Decision Surface, Train;
// once trained, the surface under each pattern has the colour of that pattern's moon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/engine/random.h"
#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "scratch_settings.h"
#include "ui/panel/panel.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/platform/qt/surface.h"
#include "ui/resources/ids.h"
#include "ui/view/decision_surface.h"
#include "ui/view/surface_picture.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "xvfb_surface_test";
char* argv[] = {name, nullptr};

QtWindow* qtOf(Window* w) { return dynamic_cast<QtWindow*>(w); }

// How far a colour lies from the direction white -> `ink` takes (0: on that line).
double offLine(QColor c, Color ink) {
  const double d[3] = {255.0 - c.red(), 255.0 - c.green(), 255.0 - c.blue()};
  const double v[3] = {255.0 - ink.red, 255.0 - ink.green, 255.0 - ink.blue};
  const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double t = (d[0] * v[0] + d[1] * v[1] + d[2] * v[2]) / vv;
  double off = 0.0;
  for (int k = 0; k < 3; ++k) off += (d[k] - t * v[k]) * (d[k] - t * v[k]);
  return t <= 0.05 ? 1e9 : off;  // white, or against the direction: no class at all
}

// The class whose colour, shaded towards white, the pixel is; -1 for neither.
int classOfPixel(QColor c) {
  const double a = offLine(c, classColor(0)), b = offLine(c, classColor(1));
  if (a > 400.0 && b > 400.0) return -1;
  return a < b ? 0 : 1;
}

TEST(XvfbSurface, ATrainedTwoMoonsNetworkColoursEachMoonItsOwnWay) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under xvfb-run with the xcb platform";
  QApplication app(argc, argv);
  useScratchSettings();
  QtPlatform qt;
  setPlatform(&qt);
  flags = PanelFlags{};
  ProgramWindows windows;
  int exitCode = -5;
  ASSERT_TRUE(startProgram(windows, exitCode));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qtOf(mainWindow)->widget(), 5000));

  openNetworkFile(*mainWindow, CORVALO_EXAMPLES_DIR "/moons.net");
  ASSERT_EQ(trainingSet.count, 200u);
  ASSERT_EQ(trainingSet.inputLength, 2);
  ASSERT_EQ(trainingSet.outputLength, 2);
  mainWindow->send(Message{MessageType::Command, Id::ViewDecisionSurface, kButtonClicked});
  Window* surface = decisionSurfaceWindow();
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qtOf(surface)->widget(), 5000));
  // Beside the main window, not over it.
  const Rect main = mainWindow->frame(), view = surface->frame();
  EXPECT_TRUE(view.left >= main.right || view.right <= main.left || view.top >= main.bottom || view.bottom <= main.top)
      << view.left << "," << view.top << " over the main window";

  desktop.random.fixSeed(3u);  // one that learns every pattern (examples/README.md)
  mainWindow->send(Message{MessageType::Command, Id::Train, kButtonClicked});
  desktop.random.fixSeed(std::nullopt);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  qt.processEventsUntil(
      [&] { return mainWindow->isEnabled(Id::Train) || std::chrono::steady_clock::now() > deadline; });
  ASSERT_TRUE(mainWindow->isEnabled(Id::Train)) << "the run did not end";
  EXPECT_EQ(trainingRun.stopReason.load(), StopReason::AllCorrect);
  QTest::qWait(200);
  Surface* client = qtOf(surface)->clientSurface();
  client->grab().save(CORVALO_SCREENSHOT_DIR "/decision_surface.png");

  // Without the patterns on top, only the surface is under them.
  surface->send(Message{MessageType::Command, SurfaceCommand::ShowPatterns, kButtonClicked});
  QTest::qWait(100);
  const QImage image = client->grab().toImage();
  image.save(CORVALO_SCREENSHOT_DIR "/decision_surface_plain.png");
  const SurfaceFrame& frame = decisionSurfaceFrame();
  ASSERT_GT(frame.cell, 0) << "no surface drawn";
  int right[2] = {0, 0}, count[2] = {0, 0};
  for (uint32_t p = 0; p < trainingSet.count; ++p) {
    const int cls = trainingSet.outputs[p][0] == 1.0f ? 0 : 1;
    const Point at = surfacePixel(frame, trainingSet.inputs[p][0], trainingSet.inputs[p][1]);
    ++count[cls];
    if (classOfPixel(image.pixelColor(at.x, at.y)) == cls) ++right[cls];
  }
  EXPECT_EQ(count[0], 100);
  EXPECT_EQ(count[1], 100);
  // Every pattern is learned; a pattern on the boundary's pale band may still sit in
  // the other colour's square.
  EXPECT_GE(right[0], 95) << "upper moon";
  EXPECT_GE(right[1], 95) << "lower moon";

  flags.networkDirty = flags.weightsDirty = false;  // no save questions
  mainWindow->send(Message{MessageType::Close});
  endProgram(windows);
  setPlatform(nullptr);
}

}  // namespace
}  // namespace corvalo::test
