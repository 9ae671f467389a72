#pragma once
// A training set from memory instead of a file, for front ends that hold their patterns
// already (the Python module).
#include "core/formats/patterns.h"
#include "core/session/session.h"

namespace corvalo {

// Makes `set` (allocated with allocatePatterns and filled by the caller) the session's
// training set, as a plain training file of its sizes would: what does not fit the
// sizes goes, the topology takes them, no scaling, one shuffle with the calling
// thread's generator. The session owns the vectors afterwards; `set` is left empty.
void takeTrainingSet(Session& session, PatternSet& set);

}  // namespace corvalo
