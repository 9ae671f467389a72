#include "platform/qt/surface.h"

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
  QPainter p(this);
  p.drawImage(event->rect(), canvas_.image(), event->rect());
}

void Surface::resizeEvent(QResizeEvent* event) {
  canvas_.resize(event->size());
  if (onResized) onResized();
}

}  // namespace corvalo
