// The Qt back end on a screen scaled by 2 (QT_SCALE_FACTOR=2, offscreen): windows keep
// their size in dialog units, back buffers have the screen's pixels so that nothing is
// blurred, and the program's icons come in their 2x drawings. Saves the main window as
// main_window_2x.png for a look.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/platform/qt/surface.h"
#include "ui/resources/ids.h"
#include "ui/resources/resources.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "hidpi_qt_test";
char* argv[] = {name, nullptr};

intptr_t ignore(Window&, const Message&) { return 0; }

class HiDpi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
    setPlatform(&qt);
  }
  void TearDown() override { setPlatform(nullptr); }
  QApplication app{argc, argv};
  QtPlatform qt;
};

TEST_F(HiDpi, BackBuffersHaveTheScreensPixelsAndLinesStaySharp) {
  auto window = qt.createWindow(WindowSpec{"Plain", "Plain", 0, 0, 200, 150, {}}, ignore);
  window->show();
  auto* w = dynamic_cast<QtWindow*>(window.get());
  Surface* surface = w->clientSurface();
  ASSERT_EQ(surface->devicePixelRatioF(), 2.0);
  const QSize logical = surface->size();

  Canvas& c = window->canvas();
  c.setPen(Color{255, 0, 0});
  c.moveTo(Point{10, 10});
  c.lineTo(Point{20, 10});  // the end point is left out
  c.setPen(Color{0, 0, 255});
  c.setBrush(Color{0, 255, 0});
  c.rectangle(Rect{40, 40, 50, 50});
  const QImage& image = surface->canvas().image();
  EXPECT_EQ(image.devicePixelRatio(), 2.0);
  EXPECT_EQ(image.size(), logical * 2);
  // Each pixel of the program's line is a 2 x 2 square, with nothing in between.
  for (int x = 18; x < 42; ++x)
    for (int y = 18; y < 24; ++y) {
      const bool inLine = x >= 20 && x < 40 && y >= 20 && y < 22;
      EXPECT_EQ(image.pixelColor(x, y), inLine ? QColor(255, 0, 0) : QColor(Qt::white)) << x << "," << y;
    }
  // A rectangle's outline and fill come without blended edges.
  for (int x = 78; x < 102; ++x) {
    const QColor pixel = image.pixelColor(x, 90);
    EXPECT_TRUE(pixel == QColor(0, 0, 255) || pixel == QColor(0, 255, 0) || pixel == QColor(Qt::white))
        << x << ": " << pixel.name().toStdString();
  }
}

TEST_F(HiDpi, TheMainWindowKeepsItsSizeAndItsIconsHave2xDrawings) {
  auto window = qt.createDialogWindow(netPropsTemplate(), ignore);
  auto* w = dynamic_cast<QtWindow*>(window.get());
  // Dialog units follow the font, which Qt scales: the window is as big as at 1x in
  // device-independent pixels and twice as big on the screen.
  const DialogMetrics& m = w->metrics();
  EXPECT_EQ(w->clientSurface()->size().width(), m.rect(0, 0, 349, 237).width());
  for (auto [command, file] : {std::pair{Id::ViewNetwork, "network"},
                               {Id::ViewErrorPlot, "error_plot"},
                               {Id::Train, "train"},
                               {Id::Stop, "stop"}}) {
    const QImage drawn = w->toolbarAction(command)->icon().pixmap(QSize(16, 16), 2.0).toImage();
    const QImage twice(QString(":/corvalo/icons/%1@2x.png").arg(file));
    ASSERT_FALSE(twice.isNull()) << file;
    EXPECT_EQ(drawn.size(), QSize(32, 32)) << file;
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              twice.convertToFormat(QImage::Format_ARGB32_Premultiplied))
        << file << ": the 2x drawing, not the 1x one scaled";
  }
  w->setTitle("Corvalo32 - (untitled)");
  QApplication::processEvents();
  const QImage shot = w->widget()->grab().toImage();
  EXPECT_EQ(shot.size(), w->widget()->size() * 2);
  QDir().mkpath(CORVALO_SCREENSHOT_DIR);
  EXPECT_TRUE(shot.save(QString(CORVALO_SCREENSHOT_DIR) + "/main_window_2x.png"));
}

// A place is kept in the screen's own pixels: saved at one scale factor (here as a scale
// of 1 writes it), it is the same place and size on the screen at another. The form of an
// earlier version still restores.
TEST_F(HiDpi, APlacementIsKeptInTheScreensPixels) {
  auto window = qt.createWindow(WindowSpec{"Plain", "Plain", 0, 0, 200, 150, {}}, ignore);
  auto* w = dynamic_cast<QtWindow*>(window.get());
  ASSERT_TRUE(w->restorePlacement("screen 200,100,300,240,0"));
  EXPECT_EQ(w->widget()->pos(), QPoint(100, 50));
  EXPECT_EQ(w->widget()->size(), QSize(150, 120));
  EXPECT_EQ(w->placement(), "screen 200,100,300,240,0");
  // Off the screen it comes back onto it.
  ASSERT_TRUE(w->restorePlacement("screen 5000,4000,300,240,0"));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(QRect(w->widget()->pos(), w->widget()->size())));
  EXPECT_FALSE(w->restorePlacement("screen 1,2,0,0,0"));
  EXPECT_FALSE(w->restorePlacement("nonsense"));
  w->widget()->move(30, 40);
  const QByteArray earlier = w->widget()->saveGeometry().toBase64();
  w->widget()->move(0, 0);
  ASSERT_TRUE(w->restorePlacement(earlier.toStdString()));
  EXPECT_EQ(w->widget()->pos(), QPoint(30, 40));
}

}  // namespace
}  // namespace corvalo::test
