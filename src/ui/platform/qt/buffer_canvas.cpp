#include "ui/platform/qt/buffer_canvas.h"

#include <QFontMetrics>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace corvalo {

QColor toQColor(Color c) { return QColor(c.red, c.green, c.blue); }

namespace {
QRect toQRect(Rect r) { return QRect(r.left, r.top, r.width(), r.height()); }
// Outlines cover left..right-1 and top..bottom-1, as the right and bottom edges are
// exclusive; a 1-pixel pen in Qt covers x..x+w.
QRect outlineRect(Rect r) { return QRect(r.left, r.top, r.width() - 1, r.height() - 1); }
}  // namespace

BufferCanvas::BufferCanvas(QWidget* surface, QColor background) : surface_(surface), background_(background) {}

BufferCanvas::~BufferCanvas() { endPainting(); }

void BufferCanvas::endPainting() {
  if (painter_) painter_->end();
  painter_.reset();
}

void BufferCanvas::resize(QSize size) {
  endPainting();
  // On a scaled screen the image has the screen's pixels, so that nothing is blurred;
  // the program still draws in the widget's coordinates.
  const qreal ratio = surface_ ? surface_->devicePixelRatioF() : 1.0;
  size = size.expandedTo(QSize(1, 1));
  image_ = QImage((QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image_.setDevicePixelRatio(ratio);
  logical_ = size;
  image_.fill(background_);
}

qreal BufferCanvas::pixelRatio() const { return image_.devicePixelRatio(); }

void BufferCanvas::erase() {
  endPainting();
  image_.fill(background_);
  changed();
}

const QImage& BufferCanvas::image() {
  endPainting();
  updateRequested_ = false;  // the caller shows the image as it is now
  return image_;
}

// One update request until the next paint shows the image: asking Qt again for every
// line of a refresh costs more than drawing the line.
void BufferCanvas::changed() {
  if (surface_ && !updateRequested_) {
    updateRequested_ = true;
    surface_->update();
  }
}

QPainter& BufferCanvas::painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
  }
  if (state.clip)
    painter_->setClipRect(toQRect(*state.clip));
  else
    painter_->setClipping(false);
  return *painter_;
}

QFont BufferCanvas::qfont() {
  if (fontCached_ && cachedFont_ == state.font) return cachedQFont_;
  QFont f = surface_ ? surface_->font() : QFont();
  if (state.font.face && *state.font.face) f.setFamily(QString::fromLatin1(state.font.face));
  f.setStyleHint(QFont::SansSerif);
  const int h = state.font.height;
  if (h < 0) {
    f.setPixelSize(-h);  // character height
  } else if (h > 0) {
    // A positive height is the whole cell: shrink the em size until the cell fits.
    f.setPixelSize(h);
    const int cell = QFontMetrics(f).height();
    if (cell > h) f.setPixelSize(std::max(1, h * h / cell));
  }
  cachedFont_ = state.font;
  cachedQFont_ = f;
  fontCached_ = true;
  return f;
}

int32_t BufferCanvas::textHeight() { return QFontMetrics(qfont()).height(); }

int32_t BufferCanvas::textWidth(std::string_view text) {
  return QFontMetrics(qfont()).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void BufferCanvas::lineTo(Point p) {
  if (!rasterLine(state.current, p)) {
    QPainter& g = painter();
    g.setPen(QPen(toQColor(state.pen), 1));
    g.drawLine(state.current.x, state.current.y, p.x, p.y);
  }
  state.current = p;
  changed();
}

// A solid 1-pixel line written straight into the image, the end point left out like the
// desktop's own line drawing, clipped pixel by pixel. It steps one pixel along the major
// axis and carries the minor coordinate in 32.32 fixed point, without branches that
// depend on the slope. QPainter's cosmetic stroker costs 10 to 40 ns a pixel, too much
// for the thousands of lines a network view redraws on every refresh. Lines reaching far
// outside the image are left to QPainter, which clips them before rasterising. Returns
// false when it did not draw.
bool BufferCanvas::rasterLine(Point from, Point to) {
  const int64_t dx = int64_t{to.x} - from.x;
  const int64_t dy = int64_t{to.y} - from.y;
  const int64_t steps = std::max(std::abs(dx), std::abs(dy));
  constexpr int32_t kFar = 1 << 24;  // keeps the fixed-point values within 64 bits
  if (steps > 4 * int64_t{logical_.width() + logical_.height()} || std::abs(int64_t{from.x}) > kFar ||
      std::abs(int64_t{from.y}) > kFar)
    return false;
  // A scale of 2 (or 3...) writes each pixel as a square of screen pixels; other scales
  // are left to QPainter.
  const qreal ratio = image_.devicePixelRatio();
  const int scale = static_cast<int>(ratio);
  if (scale < 1 || scale != ratio) return false;
  endPainting();
  if (image_.format() != QImage::Format_RGB32) return false;
  QRect bounds(QPoint(0, 0), logical_);
  if (state.clip) bounds &= toQRect(*state.clip);
  if (bounds.isEmpty() || steps == 0) return true;
  const QRgb colour = toQColor(state.pen).rgb();
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  const auto left = static_cast<uint32_t>(bounds.left()), width = static_cast<uint32_t>(bounds.width());
  const auto top = static_cast<uint32_t>(bounds.top()), height = static_cast<uint32_t>(bounds.height());
  // Both coordinates in 32.32 fixed point, starting at the centre of the first pixel.
  constexpr int64_t kOne = int64_t{1} << 32;
  int64_t fx = int64_t{from.x} * kOne + kOne / 2;
  int64_t fy = int64_t{from.y} * kOne + kOne / 2;
  const int64_t stepX = dx * kOne / steps;
  const int64_t stepY = dy * kOne / steps;
  for (int64_t i = 0; i < steps; ++i, fx += stepX, fy += stepY) {
    const auto x = static_cast<uint32_t>(static_cast<int32_t>(fx >> 32));
    const auto y = static_cast<uint32_t>(static_cast<int32_t>(fy >> 32));
    if (x - left >= width || y - top >= height) continue;
    if (scale == 1) {
      reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride)[x] = colour;
      continue;
    }
    for (uint32_t r = 0; r < static_cast<uint32_t>(scale); ++r) {
      QRgb* row = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y * scale + r) * stride);
      std::fill_n(row + x * scale, scale, colour);
    }
  }
  return true;
}

void BufferCanvas::rectangle(Rect r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  QPainter& g = painter();
  g.setPen(QPen(toQColor(state.pen), 1));
  g.setBrush(toQColor(state.brush));
  g.drawRect(outlineRect(r));
  changed();
}

void BufferCanvas::ellipse(Rect r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  QPainter& g = painter();
  g.setPen(QPen(toQColor(state.pen), 1));
  g.setBrush(toQColor(state.brush));
  g.drawEllipse(outlineRect(r));
  changed();
}

void BufferCanvas::drawText(Point p, std::string_view text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFont f = qfont();
  const QFontMetrics fm(f);
  const int w = fm.horizontalAdvance(s);
  int x = 0, y = 0;  // top-left of the text cell relative to p
  if (state.hAlign == HAlign::Center) x = -w / 2;
  if (state.hAlign == HAlign::Right) x = -w;
  if (state.vAlign == VAlign::Baseline) y = -fm.ascent();
  if (state.vAlign == VAlign::Bottom) y = -fm.height();
  QPainter& g = painter();
  g.save();
  g.translate(p.x, p.y);
  if (state.font.escapement != 0) g.rotate(-state.font.escapement / 10.0);
  g.fillRect(QRect(x, y, w, fm.height()), Qt::white);
  g.setFont(f);
  g.setPen(Qt::black);
  g.drawText(x, y + fm.ascent(), s);
  g.restore();
  changed();
}

void BufferCanvas::fill(Rect r, Color color) {
  painter().fillRect(toQRect(r), toQColor(color));
  changed();
}

}  // namespace corvalo
