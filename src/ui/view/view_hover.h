#pragma once
// What lies under the pointer in the network view: a neuron, a weight line or a bias
// line, found from the layout alone (no redrawing). The layout's columns are sorted by
// row, so a point picks the gap between two columns by its x, and for every neuron of
// the right-hand column a binary search over the left-hand column's rows finds the line
// nearest to it: a few comparisons per neuron, and nothing to build beyond the layout.
#include <cstdint>
#include <functional>

#include "ui/view/view_layout.h"

namespace corvalo {

enum class HoverKind { None, Neuron, Weight, Bias };

struct HoverHit {
  HoverKind kind = HoverKind::None;
  int32_t column = 0;  // the layout column of the neuron, or of the line's target
  int32_t neuron = 0;  // j: the neuron, or the line's target
  int32_t source = 0;  // k: the weight line's source neuron in column - 1
  bool operator==(const HoverHit&) const = default;
};

// Lines further than this from the pointer are not hit.
inline constexpr int32_t kHoverTolerance = 3;

// Whether the weight line of column c, neuron j from source k (source -1: the bias
// line) is drawn.
using LineShown = std::function<bool(int32_t column, int32_t neuron, int32_t source)>;

// The neuron whose shape contains p (with the tolerance), else the nearest shown line
// within the tolerance; None when there is neither.
HoverHit findHover(const ViewLayout& layout, Point p, const LineShown& shown);

// One square per weight of a layer: rows are its neurons, columns its inputs.
struct HintonLayout {
  Rect grid;  // the cells, cell x cell pixels each
  int32_t cell = 0;
  int32_t rows = 0;
  int32_t columns = 0;
};

// The largest square cells that fit `area` for rows x columns, centred in it.
HintonLayout computeHintonLayout(Rect area, int32_t rows, int32_t columns);

// The cell (row, column) under p, if any.
bool hintonCellAt(const HintonLayout& h, Point p, int32_t& row, int32_t& column);

}  // namespace corvalo
