#include "ui/platform/qt/surface.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace corvalo {

Surface::Surface(QWidget* parent, QColor background)
    : QWidget(parent), canvas_(this, background) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  canvas_.resize(size());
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
  p.drawImage(area, image, QRectF(area.topLeft() * ratio, area.size() * ratio));
}

void Surface::resizeEvent(QResizeEvent* event) {
  canvas_.resize(event->size());
  if (onResized) onResized();
}

void Surface::mouseMoveEvent(QMouseEvent* event) {
  if (onMouse) onMouse(MessageType::MouseMove, event->position().toPoint());
}

void Surface::contextMenuEvent(QContextMenuEvent* event) {
  if (onMouse) onMouse(MessageType::ContextMenu, event->pos());
}

}  // namespace corvalo
