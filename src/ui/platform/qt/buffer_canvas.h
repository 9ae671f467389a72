#pragma once
// A canvas that paints into a persistent image, shown by its surface widget. Drawing
// outside a paint works like drawing inside one: the surface shows the image at its
// next screen update.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "ui/platform/canvas.h"
#include "ui/platform/canvas_state.h"

namespace corvalo {

class BufferCanvas final : public Canvas {
 public:
  BufferCanvas(QWidget* surface, QColor background);
  ~BufferCanvas() override;

  void setPen(Color color) override { state.pen = color; }
  void setBrush(Color color) override { state.brush = color; }
  void setFont(const Font& font) override { state.font = font; }
  void setTextAlign(HAlign h, VAlign v) override {
    state.hAlign = h;
    state.vAlign = v;
  }
  int32_t textHeight() override;
  int32_t textWidth(std::string_view text) override;
  void moveTo(Point p) override { state.current = p; }
  void lineTo(Point p) override;
  void rectangle(Rect r) override;
  void ellipse(Rect r) override;
  void drawText(Point p, std::string_view text) override;
  void setClip(Rect r) override { state.clip = r; }
  void clearClip() override { state.clip.reset(); }
  void fill(Rect r, Color color) override;

  // A new, erased image of this size in widget coordinates, with the widget's device
  // pixel ratio (the old content is gone).
  void resize(QSize size);
  qreal pixelRatio() const;
  // Fills the whole image with the background.
  void erase();
  // The colour erase() fills with from now on.
  void setBackground(QColor background) { background_ = background; }
  // The image to show; ends any drawing in progress.
  const QImage& image();

  CanvasState state;

 private:
  QPainter& painter();  // begun on the image, with the current clip
  bool rasterLine(Point from, Point to);
  QFont qfont();
  void changed();
  void endPainting();

  QWidget* surface_;
  QColor background_;
  QImage image_;
  QSize logical_{1, 1};  // the image's size in widget coordinates
  std::unique_ptr<QPainter> painter_;
  Font cachedFont_{};
  QFont cachedQFont_;
  bool fontCached_ = false;
  bool updateRequested_ = false;
};

QColor toQColor(Color c);

}  // namespace corvalo
