// The progress dialog of a task on the UI thread, on a real X server with a window manager
// (openbox under xvfb-run): it is painted soon after it shows, and a mouse click on its
// Cancel button, pressed through the X server (xdotool), stops the task.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <string>

#include "scratch_settings.h"
#include "ui/platform/qt/qt_platform.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "xvfb_progress_test";
char* argv[] = {name, nullptr};

// What the X server shows of `widget`: the screen's pixels, not the widget's own drawing.
QImage onScreen(const QWidget& widget) {
  const QPoint at = widget.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget.width(), widget.height()).toImage();
}

// A button's face and caption: a bare area of one or two colours is not the button.
bool looksPainted(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return colours.size() >= 4;
}

// A short stretch of the task's own work between two updates.
void work() {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 5) {
  }
}

TEST(XvfbProgress, PaintedSoonAndCancelledByAMouseClick) {
  ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "run under xvfb-run with the xcb platform";
  QApplication app(argc, argv);
  useScratchSettings();
  QtPlatform qt;
  setPlatform(&qt);

  std::unique_ptr<ProgressDialog> progress = qt.createProgressDialog(nullptr, "Counting");
  QElapsedTimer task, sinceShown;
  task.start();
  QPushButton* cancel = nullptr;
  qint64 paintedAfter = -1, clickedAt = -1;
  bool stopped = false;
  for (int step = 0; task.elapsed() < 8000; ++step) {
    work();
    if (!progress->update("Steps: " + std::to_string(step), step % 100)) {
      stopped = true;
      break;
    }
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) continue;
    if (!sinceShown.isValid()) {
      sinceShown.start();
      ASSERT_TRUE(dialog->frameGeometry() != dialog->geometry()) << "no window manager";
      cancel = dialog->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
    }
    if (paintedAfter < 0) {
      if (looksPainted(onScreen(*cancel))) paintedAfter = sinceShown.elapsed();
      continue;
    }
    if (clickedAt < 0) {
      QDir().mkpath(CORVALO_SCREENSHOT_DIR);
      onScreen(*dialog).save(CORVALO_SCREENSHOT_DIR "/progress_dialog.png");
      const QPoint at = cancel->mapToGlobal(cancel->rect().center());
      ASSERT_EQ(QProcess::execute(CORVALO_XDOTOOL, {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                                    "click", "1"}),
                0);
      clickedAt = task.elapsed();
    }
  }
  ASSERT_TRUE(sinceShown.isValid()) << "the dialog was never exposed";
  ASSERT_GE(paintedAfter, 0) << "its Cancel button was not on the screen in " << sinceShown.elapsed() << " ms";
  EXPECT_LT(paintedAfter, 1000);
  ASSERT_GE(clickedAt, 0);
  EXPECT_TRUE(stopped) << "the click on Cancel did not stop the task";
  EXPECT_LT(task.elapsed() - clickedAt, 2000);
  progress.reset();
  setPlatform(nullptr);
}

}  // namespace
}  // namespace corvalo::test
