#pragma once
// Whether a network's outputs collapsed: it answers every pattern alike although the
// targets differ, as a run that drove every output into saturation does.
#include <cstdint>

#include "engine/neuralnet.h"

namespace corvalo {

// An output whose values over the patterns lie closer together than this (outputs lie
// in 0 ... 1) tells the patterns apart no better than a constant.
inline constexpr float kCollapseSpread = 0.01f;

// True when, over the m patterns, every output's spread (largest minus smallest value)
// is below kCollapseSpread while the targets of some output spread at least that much.
// False for fewer than 2 patterns and for outputs that are not numbers. Overwrites the
// network's scratch like evaluateSet; stops at the first output that spreads, so a
// network that did not collapse costs a few forward passes.
bool outputsCollapsed(NeuralNet& net, const float* const* inputs, const float* const* targets, uint32_t m);

}  // namespace corvalo
