#pragma once
// An image canvas that draws through another canvas of its back end; the back end
// supplies that canvas and the way it is written to a file.
#include "ui/platform/canvas.h"

namespace corvalo {

class ForwardingImage : public ImageCanvas {
 public:
  void setPen(Color color) override { target().setPen(color); }
  void setBrush(Color color) override { target().setBrush(color); }
  void setFont(const Font& font) override { target().setFont(font); }
  void setTextAlign(HAlign h, VAlign v) override { target().setTextAlign(h, v); }
  int32_t textHeight() override { return target().textHeight(); }
  int32_t textWidth(std::string_view text) override { return target().textWidth(text); }
  void moveTo(Point p) override { target().moveTo(p); }
  void lineTo(Point p) override { target().lineTo(p); }
  void rectangle(Rect r) override { target().rectangle(r); }
  void ellipse(Rect r) override { target().ellipse(r); }
  void drawText(Point p, std::string_view text) override { target().drawText(p, text); }
  void setClip(Rect r) override { target().setClip(r); }
  void clearClip() override { target().clearClip(); }
  void fill(Rect r, Color color) override { target().fill(r, color); }

 protected:
  virtual Canvas& target() = 0;
};

}  // namespace corvalo
