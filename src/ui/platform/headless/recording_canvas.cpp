/*
 * Each drawing call copies the current pen, brush, font, alignment and clip into a new operation,
 * adds its own geometry and appends it to one list. Later state changes therefore leave recorded
 * operations as they were. Text is measured by arithmetic on the font height alone, so results
 * don't depend on installed fonts.
 */
#include "ui/platform/headless/recording_canvas.h"

#include <cstdlib>

namespace corvalo {

CanvasOp RecordingCanvas::make(CanvasOpKind kind) const {
  CanvasOp op{kind};
  op.pen = state.pen;
  op.brush = state.brush;
  op.font = state.font;
  op.hAlign = state.hAlign;
  op.vAlign = state.vAlign;
  op.clip = state.clip;
  return op;
}

int32_t RecordingCanvas::textHeight() {
  const int32_t h = std::abs(state.font.height);
  return h == 0 ? kDefaultTextHeight : h;
}

int32_t RecordingCanvas::textWidth(std::string_view text) {
  // The halving is integer division and comes first: at font height -13, "abc" gives 3 * (13 / 2)
  // = 18.
  return static_cast<int32_t>(text.size()) * (textHeight() / 2);
}

void RecordingCanvas::lineTo(Point p) {
  CanvasOp op = make(CanvasOpKind::Line);
  op.from = state.current;
  op.to = p;
  ops.push_back(std::move(op));
  // The end becomes the next start, so successive calls record a connected path.
  state.current = p;
}

void RecordingCanvas::rectangle(Rect r) {
  CanvasOp op = make(CanvasOpKind::Rectangle);
  op.rect = r;
  ops.push_back(std::move(op));
}

void RecordingCanvas::ellipse(Rect r) {
  CanvasOp op = make(CanvasOpKind::Ellipse);
  op.rect = r;
  ops.push_back(std::move(op));
}

void RecordingCanvas::drawText(Point p, std::string_view text) {
  CanvasOp op = make(CanvasOpKind::Text);
  op.to = p;
  op.text = std::string(text);
  ops.push_back(std::move(op));
}

void RecordingCanvas::fill(Rect r, Color color) {
  CanvasOp op = make(CanvasOpKind::Fill);
  op.rect = r;
  op.color = color;
  ops.push_back(std::move(op));
}

void RecordingCanvas::erase(Rect r, Color color) {
  CanvasOp op = make(CanvasOpKind::Erase);
  op.rect = r;
  op.color = color;
  ops.push_back(std::move(op));
}

std::vector<CanvasOp> RecordingCanvas::ofKind(CanvasOpKind kind) const {
  std::vector<CanvasOp> out;
  for (const CanvasOp& op : ops)
    if (op.kind == kind) out.push_back(op);
  return out;
}

}  // namespace corvalo
