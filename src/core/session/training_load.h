#pragma once
// What loading a data file does to the rest of a session, whatever its format.
#include <cstdint>
#include <optional>

#include "core/formats/patterns.h"
#include "core/formats/problem.h"
#include "core/session/session.h"

namespace corvalo {

// What a training file of these sizes changes besides the set: a network, weights and
// a testing set that do not fit them go (the network also when its own sizes differ),
// and the topology takes the sizes (the layer count `hidden` + 2, or, without a count,
// as the settings have it).
void takeTrainingSizes(Session& session, int32_t nIn, int32_t nOut, std::optional<int32_t> hidden);
// One shuffle with `random`, so that the cross-validation split takes patterns from all
// over the file: up to 32768 patterns r mod count, as loads have always drawn it;
// beyond, one draw cannot reach every position. A set with `values` must have its lists
// in block order, as allocatePatterns leaves them; a large one is reordered on `threads`.
void shufflePatterns(PatternSet& set, Random& random, int32_t threads);
// `set` becomes the session's training set (the session owns its vectors, `set` is left
// empty), shuffled once with the session's generator; the training data are loaded.
void installTrainingSet(Session& session, PatternSet& set);
// A training file whose content was refused: no training set, the problem told.
void refuseTraining(Session& session, const Problem& problem);
// Weights and testing data that no longer fit the topology: the flag and the file name.
void clearWeightsState(Session& session);
void clearTestingState(Session& session);
// The hidden-layer count a load takes: `panel` when it is a legal count, else the
// settings' own.
int32_t hiddenLayersOf(const Session& session, std::optional<int32_t> panel);
// Tells the person (through the session's port, when it has one).
void tell(Session& session, const Problem& problem);

}  // namespace corvalo
