#pragma once
// Drawing surface of a window: pens, brushes, fonts, lines, shapes, text and a clip
// rectangle, in client pixels with the origin top-left and y growing downwards.
// The Qt back end paints into a persistent back buffer per window; the headless one
// records every call so that tests can check geometry exactly.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalo {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Color&) const = default;
};

// Text alignment relative to the reference point given to drawText.
enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Baseline, Bottom };

struct Font {
  const char* face = "Arial";
  int32_t height = 0;      // cell height in pixels
  int32_t escapement = 0;  // tenths of a degree, anticlockwise (900 reads upwards)
  bool operator==(const Font& o) const {
    return height == o.height && escapement == o.escapement && std::string_view(face) == o.face;
  }
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void setPen(Color color) = 0;    // solid, width 1
  virtual void setBrush(Color color) = 0;  // solid fill of rectangles and ellipses
  virtual void setFont(const Font& font) = 0;
  virtual void setTextAlign(HAlign h, VAlign v) = 0;
  // Height of a text cell of the current font (the platform's tmHeight).
  virtual int32_t textHeight() = 0;
  // Width in pixels of `text` in the current font.
  virtual int32_t textWidth(std::string_view text) = 0;

  virtual void moveTo(Point p) = 0;
  // A line from the current point to p; p itself is not drawn. p becomes current.
  virtual void lineTo(Point p) = 0;
  // Outline with the pen, fill with the brush; right and bottom exclusive.
  virtual void rectangle(Rect r) = 0;
  virtual void ellipse(Rect r) = 0;
  // Text in black on an opaque white cell, at p with the current alignment.
  virtual void drawText(Point p, std::string_view text) = 0;

  // Restricts drawing to r; clearClip lifts the restriction.
  virtual void setClip(Rect r) = 0;
  virtual void clearClip() = 0;
  // Fills r with colour, ignoring pen and brush (erasing a background or a region).
  virtual void fill(Rect r, Color color) = 0;
};

// A canvas drawing into an image of its own, for pictures saved to files.
class ImageCanvas : public Canvas {
 public:
  // Writes the image as a PNG file, replacing `path` only once it is complete; false
  // when it cannot be written.
  virtual bool savePng(const std::string& path) = 0;
};

}  // namespace corvalo
