#include "core/session/session.h"

namespace corvalo {

Session::~Session() {
  network.reset();
  releasePatterns(trainingSet);
  releasePatterns(testingSet);
}

void resetSession(Session& session) {
  session.network.reset();
  releasePatterns(session.trainingSet);
  releasePatterns(session.testingSet);
  session.currentScaling.reset();
  session.testingScaling.reset();
  resetSettings(session.settings, session.flags);
  session.networkFileName.clear();
  session.loadWasCancelled = false;
}

}  // namespace corvalo
