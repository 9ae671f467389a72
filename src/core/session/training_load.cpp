#include "core/session/training_load.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/engine/random.h"
#include "core/session/port.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"

namespace corvalo {

int32_t hiddenLayersOf(const Session& session, std::optional<int32_t> panel) {
  const int32_t current = session.settings.layerCount - 2;
  if (!panel || *panel < minHiddenLayers || *panel > maxHiddenLayers) return current;
  return *panel;
}

void tell(Session& session, const Problem& problem) {
  if (session.port) session.port->tellProblem(problem);
}

void clearWeightsState(Session& session) {
  session.flags.weightsReady = false;
  session.settings.weightsFile.clear();
}

void clearTestingState(Session& session) {
  session.flags.testingLoaded = false;
  session.settings.testFile.clear();
}

void takeTrainingSizes(Session& session, int32_t nIn, int32_t nOut, std::optional<int32_t> hidden) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  std::unique_ptr<NeuralNet>& network = session.network;
  const bool mismatch = settings.inputCount() != nIn || settings.outputCount() != nOut;
  if (network) {
    const ProfileInt* sizes = network->getLayerSizes();
    const bool networkMismatch = sizes[0] != nIn || sizes[network->getLayerCount() - 1] != nOut;
    if (mismatch || networkMismatch) {
      network.reset();
      clearWeightsState(session);
      clearTestingState(session);
    }
  }
  if (flags.weightsReady && mismatch) clearWeightsState(session);
  if (flags.testingLoaded && mismatch) clearTestingState(session);

  settings.layerSizes[0] = nIn;
  if (hidden) settings.layerCount = *hidden + 2;
  settings.layerSizes[settings.layerCount - 1] = nOut;
}

void shufflePatterns(PatternSet& set, Random& random) {
  const uint32_t count = set.count;
  // A batch of draws comes first, so that the far entries of a large set's lists are on
  // their way from memory while the swaps are made in order.
  constexpr uint32_t kBatch = 64;
  uint32_t far[kBatch];
  for (uint32_t k = 0; k < count; k += kBatch) {
    const uint32_t n = std::min(kBatch, count - k);
    for (uint32_t b = 0; b < n; ++b) {
      far[b] = count <= 32768 ? static_cast<uint32_t>(random.draw()) % count : random.wideDraw(count);
      __builtin_prefetch(set.inputs + far[b], 1);
      __builtin_prefetch(set.outputs + far[b], 1);
    }
    for (uint32_t b = 0; b < n; ++b) {
      std::swap(set.inputs[k + b], set.inputs[far[b]]);
      std::swap(set.outputs[k + b], set.outputs[far[b]]);
    }
  }
}

void installTrainingSet(Session& session, PatternSet& set) {
  releasePatterns(session.trainingSet);
  session.trainingSet = set;
  set = PatternSet{};
  shufflePatterns(session.trainingSet, session.random);
  session.flags.trainingLoaded = true;
}

void refuseTraining(Session& session, const Problem& problem) {
  releasePatterns(session.trainingSet);
  tell(session, problem);
  session.flags.trainingLoaded = false;
}

}  // namespace corvalo
