/*
 * Runs an in-memory pattern set through the steps of a training load, leaving no file name or
 * scaling.
 */
#include "core/session/training_set.h"

#include "core/session/training_load.h"

namespace corvalo {

void takeTrainingSet(Session& session, PatternSet& set) {
  takeTrainingSizes(session, set.inputLength, set.outputLength, std::nullopt);
  session.settings.trainingFile.clear();
  session.currentScaling.reset();
  // Tested before the reset below, which would erase the answer.
  if (session.flags.testingLoaded && session.testingScaling) clearTestingState(session);
  session.testingScaling.reset();
  installTrainingSet(session, set);
}

}  // namespace corvalo
