#pragma once
// The drawing state a canvas carries between calls. Both back ends keep one per canvas
// and start every message handler from the defaults, as a fresh device context would.
#include <optional>

#include "ui/platform/canvas.h"

namespace corvalo {

struct CanvasState {
  Color pen{0, 0, 0};
  Color brush{255, 255, 255};
  Font font{};
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  std::optional<Rect> clip;
  Point current{};
};

// Standard-library helpers shared by the back ends.
namespace platform_detail {

// Converts a template rectangle in dialog units to pixels for the given base units
// (average character width and height of the dialog font).
inline Rect dialogRect(int x, int y, int w, int h, int baseX, int baseY) {
  const int left = x * baseX / 4;
  const int top = y * baseY / 8;
  return Rect{left, top, (x + w) * baseX / 4, (y + h) * baseY / 8};
}

}  // namespace platform_detail

}  // namespace corvalo
