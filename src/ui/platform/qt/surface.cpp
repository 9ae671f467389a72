/*
 * Shows a canvas's image in a widget and hands pointer input to callbacks. A resize, a new pixel
 * ratio or a followed palette change renews the canvas first and then calls onResized, so drawing
 * lands on the new image; painting only copies the exposed part. Either callback may be unset.
 */
#include "ui/platform/qt/surface.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

namespace corvalo {

Surface::Surface(QWidget* parent, QColor background) : QWidget(parent), canvas_(this, background) {
  // Qt need not clear the background first, since paintEvent covers the exposed area with the
  // image.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  canvas_.resize(size());
}

void Surface::followPalette() {
  followsPalette_ = true;
  canvas_.setBackground(palette().color(QPalette::Window));
}

void Surface::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || !followsPalette_) return;
  canvas_.setBackground(palette().color(QPalette::Window));
  canvas_.erase();
  if (onResized) onResized();
}

void Surface::paintEvent(QPaintEvent* event) {
  if (canvas_.pixelRatio() != devicePixelRatioF()) {
    // Moved to a screen of another scale: draw again at its pixels.
    canvas_.resize(size());
    if (onResized) onResized();
  }
  const QImage& image = canvas_.image();
  const QRectF area = event->rect();
  const qreal ratio = image.devicePixelRatio();
  QPainter p(this);
  // The target is in widget units, the source in image pixels: at ratio 1.5, x 10 and width 100
  // read from x 15, width 150.
  p.drawImage(area, image, QRectF(area.topLeft() * ratio, area.size() * ratio));
}

void Surface::resizeEvent(QResizeEvent* event) {
  canvas_.resize(event->size());
  if (onResized) onResized();
}

void Surface::mouseMoveEvent(QMouseEvent* event) {
  if (onMouse) onMouse(MessageType::MouseMove, event->position().toPoint(), 0);
}

void Surface::contextMenuEvent(QContextMenuEvent* event) {
  if (onMouse) onMouse(MessageType::ContextMenu, event->pos(), 0);
}

void Surface::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onMouse) onMouse(MessageType::MouseDown, event->position().toPoint(), 0);
  QWidget::mousePressEvent(event);
}

void Surface::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onMouse) onMouse(MessageType::MouseUp, event->position().toPoint(), 0);
  QWidget::mouseReleaseEvent(event);
}

// The base handler is not called: it would run mousePressEvent and report a MouseDown as well.
void Surface::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onMouse) onMouse(MessageType::DoubleClick, event->position().toPoint(), 0);
}

void Surface::wheelEvent(QWheelEvent* event) {
  const int steps = event->angleDelta().y();
  // A purely horizontal turn has no steps and goes to the base class, which leaves it to the
  // parent.
  if (steps != 0 && onMouse) {
    onMouse(MessageType::Wheel, event->position().toPoint(), steps);
    event->accept();
    return;
  }
  QWidget::wheelEvent(event);
}

}  // namespace corvalo
