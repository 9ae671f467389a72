/*
 * Shows a canvas image in a widget: painting copies just the exposed rectangle, and mouse events
 * go to onMouse when it is set.
 */
#include "platform/qt/surface.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace corvalo {

Surface::Surface(QWidget* parent, QColor background)
    : QWidget(parent), canvas_(this, background) {
  // Qt then skips erasing the background, so paintEvent must cover the whole exposed area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  canvas_.resize(size());
}

void Surface::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.drawImage(event->rect(), canvas_.image(), event->rect());
}

void Surface::resizeEvent(QResizeEvent* event) {
  // Resized before the callback, so onResized finds the canvas at its new size.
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
