#pragma once
// Whether a network's outputs collapsed: it answers every pattern alike although the
// targets differ, as a run that drove every output into saturation does.
#include <cstdint>

#include "core/engine/neuralnet.h"

namespace corvalo {

// An output whose values over the patterns have a standard deviation below this
// (outputs lie in 0 ... 1) tells the patterns apart no better than a constant.
inline constexpr double kCollapseDeviation = 0.01;

// True when, over the m patterns, every output's standard deviation is below
// kCollapseDeviation while that of some output's targets is not. False for fewer than
// 2 patterns and for outputs or targets that are not numbers. Runs the patterns through
// the network a chunk at a time (forwardSet: on the network's pool when the set is large),
// ending early once an output spreads too far or deviates too much for a small
// deviation over all m, as the outputs of a trained network do within the first few
// thousand patterns.
bool outputsCollapsed(NeuralNet& net, const float* const* inputs, const float* const* targets, uint32_t m);

}  // namespace corvalo
