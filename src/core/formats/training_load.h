#pragma once
// What loading a training file does to the rest of the program, whatever its format.
#include <cstdint>

#include "core/formats/files.h"
#include "core/formats/patterns.h"

namespace corvalo {

// What a training file of these sizes changes besides the set: a network, weights and
// a testing set that do not fit them go (the network also when its own sizes differ),
// and the topology takes the sizes (the layer count from the hidden-layer field, or as
// the settings have it).
void takeTrainingSizes(Session& session, int32_t nIn, int32_t nOut, HiddenLayersFrom from);
// One shuffle with the program's generator, so that the cross-validation split takes
// patterns from all over the file: up to 32768 patterns r mod count, as loads have
// always drawn it; beyond, one draw cannot reach every position.
void shufflePatterns(PatternSet& set);
// "Patterns: %u", the load flag and the Train buttons.
void showTrainingLoaded(Session& session);

}  // namespace corvalo
