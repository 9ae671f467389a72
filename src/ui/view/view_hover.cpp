/*
 * Finds what is drawn under a pointer position, using the coordinates of the layout alone. Neurons
 * are tried first and win over any line that touches them; otherwise the nearest shown weight or
 * bias line is kept while the gaps between columns are scanned. The scan relies on rows sorted by
 * y and on one x per column, as computeViewLayout produces them. Line ends must match the points
 * drawNetwork draws between, or hits drift away from the picture. The Hinton functions are a
 * separate pair: one places a grid of cells, the other divides a point back into a row and column.
 */
#include "ui/view/view_hover.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvalo {

namespace {

// Distance from p to the segment a-b.
double distanceTo(Point a, Point b, Point p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  // t is the foot of the perpendicular as a fraction of the segment, and the clamp makes points
  // past an end measure to that end. A segment of zero length takes t = 0, which avoids the
  // division and gives the distance to a.
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

// The first row of `column` whose y is not below y.
size_t firstRowAtOrBelow(const std::vector<Point>& column, double y) {
  return static_cast<size_t>(
      std::lower_bound(column.begin(), column.end(), y, [](Point c, double v) { return c.y < v; }) - column.begin());
}

bool neuronAt(const ViewLayout& lay, Point p, HoverHit& hit) {
  const int32_t reach = lay.radius + 1;
  for (size_t i = 0; i < lay.centres.size(); ++i) {
    const std::vector<Point>& column = lay.centres[i];
    // All rows of a column share one x, so the first row decides for the whole column.
    if (column.empty() || std::abs(column.front().x - p.x) > reach) continue;
    const size_t from = firstRowAtOrBelow(column, p.y - reach);
    for (size_t j = from; j < column.size() && column[j].y <= p.y + reach; ++j)
      if (std::abs(column[j].y - p.y) <= reach) {
        hit = {HoverKind::Neuron, static_cast<int32_t>(i), static_cast<int32_t>(j), 0};
        return true;
      }
  }
  return false;
}

}  // namespace

HoverHit findHover(const ViewLayout& lay, Point p, const LineShown& shown) {
  HoverHit hit;
  if (neuronAt(lay, p, hit)) return hit;
  const int32_t r = lay.radius;
  // Half a pixel over the tolerance: 3.5. The comparisons below are strict, so among equally near
  // lines the first one found stays.
  double best = kHoverTolerance + 0.5;
  for (size_t c = 1; c < lay.centres.size(); ++c) {
    const std::vector<Point>& sources = lay.centres[c - 1];
    const std::vector<Point>& targets = lay.centres[c];
    if (sources.empty() || targets.empty()) continue;
    const int32_t xa = sources.front().x + r, xb = targets.front().x - r;
    if (p.x < xa - kHoverTolerance || p.x > xb + kHoverTolerance) continue;
    // The share of the gap already crossed at p.x; 0 when the neurons are so wide that no gap is
    // left.
    const double t = xb > xa ? std::clamp(static_cast<double>(p.x - xa) / (xb - xa), 0.0, 1.0) : 0.0;
    // A steep line passes within the tolerance further away vertically.
    const double rise =
        std::max(sources.back().y, targets.back().y) - std::min(sources.front().y, targets.front().y) + 2 * r;
    const double slope = rise / std::max(1, xb - xa);
    // At slope s, a perpendicular distance d is a vertical one of d * sqrt(1 + s * s). With s =
    // 0.75 the factor is 1.25, so reachY is 3 * 1.25 + 1 = 4.75.
    const double reachY = kHoverTolerance * std::sqrt(1.0 + slope * slope) + 1.0;
    // The bias lines start at the triangle one third of the way from the previous column.
    const int32_t xt = (targets.front().x - sources.front().x) / 3 + sources.front().x;
    // The middle of the triangle's right side, where drawNetwork starts the bias lines.
    const Point biasStart{xt + r / 4, lay.lowestCentre + r + r / 2};
    for (size_t j = 0; j < targets.size(); ++j) {
      const Point end{targets[j].x - r, targets[j].y};
      const auto jj = static_cast<int32_t>(j), cc = static_cast<int32_t>(c);
      // At this x a line from source row y_k passes (1 - t) y_k + t y_j: the source row
      // that brings it to p.y, and its neighbours while they are close enough.
      const double wanted = t < 1.0 ? (p.y - t * end.y) / (1.0 - t) : sources.front().y;
      // With t = 0.5, p.y = 50 and a target at y = 80, wanted is (50 - 40) / 0.5 = 20. At t = 1
      // all lines meet in the target, so any starting row will do.
      const size_t k0 = firstRowAtOrBelow(sources, wanted);
      for (int direction : {-1, 1}) {
        // The upward walk starts one row above k0 and the downward walk at k0, so no row is tried
        // twice. k is signed so that it can pass below 0 and end the loop.
        for (ptrdiff_t k = direction < 0 ? static_cast<ptrdiff_t>(k0) - 1 : static_cast<ptrdiff_t>(k0);
             k >= 0 && k < static_cast<ptrdiff_t>(sources.size()); k += direction) {
          const Point start{sources[static_cast<size_t>(k)].x + r, sources[static_cast<size_t>(k)].y};
          const double d = distanceTo(start, end, p);
          const double vertical = std::abs((1.0 - t) * start.y + t * end.y - p.y);
          if (vertical > reachY) break;  // rows further on only move further away
          // The distance comes first, so the callback is asked just about lines that would become
          // the new best.
          if (d < best && shown(cc, jj, static_cast<int32_t>(k))) {
            best = d;
            hit = {HoverKind::Weight, cc, jj, static_cast<int32_t>(k)};
          }
        }
      }
      const double d = distanceTo(biasStart, end, p);
      // Source -1 asks for the bias line; the hit itself stores source 0 and is told apart by its
      // kind.
      if (d < best && shown(cc, jj, -1)) {
        best = d;
        hit = {HoverKind::Bias, cc, jj, 0};
      }
    }
  }
  return hit;
}

HintonLayout computeHintonLayout(Rect area, int32_t rows, int32_t columns) {
  HintonLayout h;
  h.rows = std::max(rows, 0);
  h.columns = std::max(columns, 0);
  if (h.rows == 0 || h.columns == 0) return h;
  // For 4 rows x 6 columns in 100 x 50 pixels: min(16, 12) = 12, a grid of 72 x 48 set in by 14
  // and 1. The minimum of 1 lets a crowded grid run past the area, and it then starts at the
  // area's top left corner.
  h.cell = std::max(1, std::min(area.width() / h.columns, area.height() / h.rows));
  const int32_t width = h.cell * h.columns, height = h.cell * h.rows;
  const int32_t left = area.left + std::max(0, (area.width() - width) / 2);
  const int32_t top = area.top + std::max(0, (area.height() - height) / 2);
  h.grid = Rect{left, top, left + width, top + height};
  return h;
}

bool hintonCellAt(const HintonLayout& h, Point p, int32_t& row, int32_t& column) {
  // The right and bottom edges are outside. An empty layout has cell 0 and leaves here before the
  // divisions; row and column are then left unchanged.
  if (h.cell <= 0 || p.x < h.grid.left || p.y < h.grid.top || p.x >= h.grid.right || p.y >= h.grid.bottom) return false;
  column = (p.x - h.grid.left) / h.cell;
  row = (p.y - h.grid.top) / h.cell;
  return row < h.rows && column < h.columns;
}

}  // namespace corvalo
