#pragma once
// A widget that shows a BufferCanvas: a window's client area, or an owner-drawn control.
// It never paints on its own; it tells its window when the image needs redrawing.
#include <QWidget>
#include <functional>

#include "ui/platform/platform.h"

#include "ui/platform/qt/buffer_canvas.h"

namespace corvalo {

class Surface final : public QWidget {
 public:
  Surface(QWidget* parent, QColor background);

  BufferCanvas& canvas() { return canvas_; }
  // From now on the background is the palette's window colour, also after the palette
  // changed (another look, a dark desktop theme); the image is then drawn again.
  void followPalette();
  // Called after the image was resized and erased (it must be drawn again).
  std::function<void()> onResized;
  // Pointer moves (with mouse tracking on), right clicks, the left button, double
  // clicks and the wheel (code: its angle in eighths of a degree), in widget pixels.
  std::function<void(MessageType, QPoint, int code)> onMouse;
  // The size the surface asks for in a layout.
  QSize wanted{100, 100};
  QSize sizeHint() const override { return wanted; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  BufferCanvas canvas_;
  bool followsPalette_ = false;
};

}  // namespace corvalo
