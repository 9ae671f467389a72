#include "core/session/training_load.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/engine/random.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/parts.h"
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

namespace {

// The shuffle's swaps, entry k with a drawn one for k = 0 ... count-1, made by swap(k, j).
// A batch of draws comes first, so that the far entries of a large set's lists are on
// their way from memory (fetch(j)) while the swaps are made in order.
template <class Fetch, class Swap>
void shuffleSwaps(uint32_t count, Random& random, const Fetch& fetch, const Swap& swap) {
  constexpr uint32_t kBatch = 64;
  uint32_t far[kBatch];
  for (uint32_t k = 0; k < count; k += kBatch) {
    const uint32_t n = std::min(kBatch, count - k);
    for (uint32_t b = 0; b < n; ++b) {
      far[b] = count <= 32768 ? static_cast<uint32_t>(random.draw()) % count : random.wideDraw(count);
      fetch(far[b]);
    }
    for (uint32_t b = 0; b < n; ++b) swap(k + b, far[b]);
  }
}

// Sets of more patterns than this, in one block, are shuffled by their pattern numbers.
constexpr uint32_t kNumberedShuffle = 1u << 16;

// The swaps made on 4-byte pattern numbers, which take a quarter of the memory of the two
// lists of pointers, then the lists written from them on several threads: the same order.
// False, with nothing done, when the numbers cannot be obtained.
[[maybe_unused]] bool shuffleByNumbers(PatternSet& set, Random& random, int32_t threads) {
  const uint32_t count = set.count;
  std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[count]);
  if (!order) return false;
  uint32_t* o = order.get();
  for (uint32_t p = 0; p < count; ++p) o[p] = p;
  shuffleSwaps(
      count, random, [&](uint32_t j) { __builtin_prefetch(o + j, 1); }, [&](uint32_t k, uint32_t j) { std::swap(o[k], o[j]); });
  const size_t in = static_cast<size_t>(std::max(set.inputLength, 0));
  const size_t stride = in + static_cast<size_t>(std::max(set.outputLength, 0));
  const size_t parts = static_cast<size_t>(std::clamp(threads, 1, 16));
  runParts(parts, [&](size_t part) {
    const auto from = static_cast<uint32_t>(uint64_t{count} * part / parts);
    const auto to = static_cast<uint32_t>(uint64_t{count} * (part + 1) / parts);
    for (uint32_t k = from; k < to; ++k) {
      float* v = set.values + static_cast<size_t>(o[k]) * stride;
      set.inputs[k] = v;
      set.outputs[k] = v + in;
    }
  });
  return true;
}

}  // namespace

void shufflePatterns(PatternSet& set, Random& random, int32_t threads) {
  // A profile whose counts cannot pass the threshold never takes the numbered shuffle.
  if constexpr (std::numeric_limits<PatternCount>::max() > kNumberedShuffle) {
    if (set.values && set.count > kNumberedShuffle && shuffleByNumbers(set, random, threads)) return;
  }
  shuffleSwaps(
      set.count, random,
      [&](uint32_t j) {
        __builtin_prefetch(set.inputs + j, 1);
        __builtin_prefetch(set.outputs + j, 1);
      },
      [&](uint32_t k, uint32_t j) {
        std::swap(set.inputs[k], set.inputs[j]);
        std::swap(set.outputs[k], set.outputs[j]);
      });
}

void installTrainingSet(Session& session, PatternSet& set) {
  releasePatterns(session.trainingSet);
  session.trainingSet = set;
  set = PatternSet{};
  shufflePatterns(session.trainingSet, session.random, session.threads);
  session.flags.trainingLoaded = true;
}

void refuseTraining(Session& session, const Problem& problem) {
  releasePatterns(session.trainingSet);
  tell(session, problem);
  session.flags.trainingLoaded = false;
}

}  // namespace corvalo
