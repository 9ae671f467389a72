/*
 * Places the neurons of a layered network in a client area. The area is inset to a box, the box is
 * split into equal columns, one per layer, and each column into equal rows, with a neuron at the
 * middle of its cell. Edges are turned into pixels before sizes are taken from them, so
 * neighbouring cells meet without gaps.
 */
#include "ui/view/view_layout.h"

#include "ui/view/pixel_math.h"

namespace corvalo {

Rect viewBox(int32_t width, int32_t height) {
  const int32_t ix = truncPixel(static_cast<long double>(width) * 0.04f);
  const int32_t iy = truncPixel(static_cast<long double>(height) * 0.04f);
  return Rect{ix, iy, width - ix, height - iy};
}

void computeViewLayout(int32_t width, int32_t height, std::span<const ProfileInt> sizes, ViewLayout& layout) {
  const auto n = static_cast<long double>(sizes.size());
  const Rect box = viewBox(width, height);
  layout.box = box;
  const long double L = box.left, T = box.top;
  const long double columnWidth = static_cast<long double>(box.right - box.left) / n;
  const long double boxHeight = box.bottom - box.top;

  // The node fits the first column and the tightest column's rows; the rows here are
  // counted with one spare so that the bias triangle below the lowest neuron fits too.
  int32_t d = truncPixel(columnWidth + L) - box.left;
  // In a box 200 pixels high, a layer of 9 allows 200 / 10 = 20 and a layer of 19 allows 10, so
  // the largest layer decides.
  for (const int32_t s : sizes) {
    const int32_t h = truncPixel(boxHeight / (static_cast<long double>(s) + 1) + T) - box.top;
    if (h < d) d = h;
  }
  if (d > 20) d = 20;
  layout.nodeSize = d;

  if (layout.centres.size() != sizes.size()) layout.centres.resize(sizes.size());
  layout.lowestCentre = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::vector<Point>& column = layout.centres[i];
    const auto s = static_cast<size_t>(sizes[i]);
    if (column.size() != s) column.assign(s, Point{});
    // Both edges come from the column's index, not from a running sum, so rounding does not add up
    // across the columns.
    const int32_t cl = truncPixel(columnWidth * static_cast<long double>(i) + L);
    const int32_t cr = truncPixel(columnWidth * static_cast<long double>(i + 1) + L);
    const int32_t x = truncPixel(static_cast<long double>(cr - cl) * 0.5) + cl;
    const long double rowHeight = boxHeight / static_cast<long double>(s);
    for (size_t j = 0; j < s; ++j) {
      const int32_t rt = truncPixel(rowHeight * static_cast<long double>(j) + T);
      const int32_t rb = truncPixel(rowHeight * static_cast<long double>(j + 1) + T);
      const int32_t y = truncPixel(static_cast<long double>(rb - rt) * 0.5) + rt;
      column[j] = Point{x, y};
      // Ends as the largest y of all layers; the bias triangles hang below it.
      if (y > layout.lowestCentre) layout.lowestCentre = y;
    }
  }
  // A node of 20 gives 7.5, hence a radius of 7.
  layout.radius = truncPixel(static_cast<long double>(d) * 0.75f * 0.5f);
}

}  // namespace corvalo
