/*
 * Ends a session, returns it to its defaults and compares its network with its settings. Pattern
 * sets are released by explicit calls, both at destruction and on reset.
 */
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

bool networkFitsSettings(const Session& session) {
  const auto& network = session.network;
  const TrainingSettings& settings = session.settings;
  if (!network) return true;
  // Comparing the counts first keeps the loop within the network's own layers.
  if (network->getLayerCount() != settings.layerCount) return false;
  for (int32_t i = 0; i < settings.layerCount; ++i)
    if (network->getLayerSizes()[i] != settings.layerSizes[i]) return false;
  return true;
}

}  // namespace corvalo
