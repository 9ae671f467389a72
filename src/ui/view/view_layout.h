#pragma once
// Geometry of the network view: where every neuron of a layered network sits in a
// client area of a given size. Pure arithmetic, shared by the paint and the tests.
#include <cstdint>
#include <span>
#include <vector>

#include "core/settings/profile.h"
#include "ui/platform/canvas.h"

namespace corvalo {

struct ViewLayout {
  Rect box;              // the client area inset by 4 % on each side
  int32_t nodeSize = 0;  // d: side of a neuron's square, at most 20
  int32_t radius = 0;    // r = trunc(d * 0.75 * 0.5)
  int32_t lowestCentre = 0;
  // centres[i][j]: neuron j of layer i; one column per layer, equal rows per column.
  std::vector<std::vector<Point>> centres;
};

// Box of a client area of width x height pixels.
Rect viewBox(int32_t width, int32_t height);

// Fills `layout` for the layer sizes in a client area of width x height, reusing the
// centre arrays of a previous call when the sizes are unchanged. Throws std::bad_alloc.
void computeViewLayout(int32_t width, int32_t height, std::span<const ProfileInt> sizes, ViewLayout& layout);

}  // namespace corvalo
