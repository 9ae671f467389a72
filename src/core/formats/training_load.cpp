#include "core/formats/training_load.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/engine/random.h"
#include "core/formats/state.h"
#include "core/formats/ui.h"
#include "ui/resources/ids.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"

namespace corvalo {

using namespace files_ui;

namespace {

// The hidden-layer count the panel's field shows, as GetDlgItemInt reads it (0 when it
// holds no number); a value outside the legal range keeps the current count.
int32_t hiddenLayersField(Session& session) {
  TrainingSettings& settings = session.settings;
  int32_t current = settings.layerCount - 2;
  if (!session.window) return current;
  std::string text = session.window->text(Id::HiddenLayers);
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p || *end != '\0') v = 0;
  if (v < minHiddenLayers || v > maxHiddenLayers) return current;
  return static_cast<int32_t>(v);
}

}  // namespace

void takeTrainingSizes(Session& session, int32_t nIn, int32_t nOut, HiddenLayersFrom from) {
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
  setText(session, Id::Inputs, format("%i", nIn));
  if (from == HiddenLayersFrom::Panel) settings.layerCount = hiddenLayersField(session) + 2;
  settings.layerSizes[settings.layerCount - 1] = nOut;
  setText(session, Id::Outputs, format("%i", nOut));
}

void shufflePatterns(PatternSet& set) {
  const uint32_t count = set.count;
  // A batch of draws comes first, so that the far entries of a large set's lists are on
  // their way from memory while the swaps are made in order.
  constexpr uint32_t kBatch = 64;
  uint32_t far[kBatch];
  for (uint32_t k = 0; k < count; k += kBatch) {
    const uint32_t n = std::min(kBatch, count - k);
    for (uint32_t b = 0; b < n; ++b) {
      far[b] = count <= 32768 ? static_cast<uint32_t>(randomDraw()) % count : wideDraw(count);
      __builtin_prefetch(set.inputs + far[b], 1);
      __builtin_prefetch(set.outputs + far[b], 1);
    }
    for (uint32_t b = 0; b < n; ++b) {
      std::swap(set.inputs[k + b], set.inputs[far[b]]);
      std::swap(set.outputs[k + b], set.outputs[far[b]]);
    }
  }
}

void showTrainingLoaded(Session& session) {
  PanelFlags& flags = session.flags;
  PatternSet& trainingSet = session.trainingSet;
  setText(session, Id::TrainingPatterns, format("Patterns: %u", trainingSet.count));
  flags.trainingLoaded = true;
  enable(session, Id::Train, true);
  toolbarEnable(session, Id::Train, true);
}

}  // namespace corvalo
