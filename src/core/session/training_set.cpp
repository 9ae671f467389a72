#include "core/session/training_set.h"

#include "core/formats/training_load.h"
#include "core/formats/ui.h"

namespace corvalo {

void takeTrainingSet(Session& session, PatternSet& set) {
  takeTrainingSizes(session, set.inputLength, set.outputLength, HiddenLayersFrom::Settings);
  releasePatterns(session.trainingSet);
  session.trainingSet = set;
  set = PatternSet{};
  session.settings.trainingFile.clear();
  session.currentScaling.reset();
  if (session.flags.testingLoaded && session.testingScaling) files_ui::clearTestingState(session);
  session.testingScaling.reset();
  shufflePatterns(session.trainingSet);
  showTrainingLoaded(session);
}

}  // namespace corvalo
