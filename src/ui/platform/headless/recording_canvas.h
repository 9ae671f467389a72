#pragma once
// A canvas that draws nothing and records every drawing call with the state it was made
// in, so that tests can check geometry and colours exactly.
#include <string>
#include <vector>

#include "ui/platform/canvas.h"
#include "ui/platform/canvas_state.h"

namespace corvalo {

enum class CanvasOpKind {
  Line,       // from the current point to `to` (the end point is not drawn)
  Rectangle,  // rect, outlined with pen, filled with brush
  Ellipse,    // rect
  Text,       // text at `to` with font and alignment
  Fill,       // rect filled with color
  Erase,      // the window's background erased over rect with color (not a Canvas call)
};

struct CanvasOp {
  CanvasOpKind kind;
  Point from{};
  Point to{};
  Rect rect{};
  Color color{};  // Fill and Erase
  Color pen{};    // the state at the call
  Color brush{};
  Font font{};
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  std::optional<Rect> clip{};
  std::string text{};
};

class RecordingCanvas final : public Canvas {
 public:
  // Cell height reported for a font of height 0 (the default font).
  static constexpr int32_t kDefaultTextHeight = 16;

  void setPen(Color color) override { state.pen = color; }
  void setBrush(Color color) override { state.brush = color; }
  void setFont(const Font& font) override { state.font = font; }
  void setTextAlign(HAlign h, VAlign v) override {
    state.hAlign = h;
    state.vAlign = v;
  }
  // The font's height in pixels (its magnitude when negative), or kDefaultTextHeight.
  int32_t textHeight() override;
  // Half the text height per character: widths that tests can work out.
  int32_t textWidth(std::string_view text) override;

  void moveTo(Point p) override { state.current = p; }
  void lineTo(Point p) override;
  void rectangle(Rect r) override;
  void ellipse(Rect r) override;
  void drawText(Point p, std::string_view text) override;
  void setClip(Rect r) override { state.clip = r; }
  void clearClip() override { state.clip.reset(); }
  void fill(Rect r, Color color) override;

  // Recorded by the window when it erases its background before a paint.
  void erase(Rect r, Color color);

  // The recorded operations of one kind, in order.
  std::vector<CanvasOp> ofKind(CanvasOpKind kind) const;

  std::vector<CanvasOp> ops;
  CanvasState state;

 private:
  CanvasOp make(CanvasOpKind kind) const;
};

}  // namespace corvalo
