#pragma once
// The shared state of a training run and the error history the error plot draws.
// The worker writes them and the UI thread reads them, so every member is a whole
// value read and written atomically (a paint may see a moment's mixture, never a torn
// value); `networkInUse` orders the worker's last use of the network before the UI
// thread's next read of it.
#include <atomic>
#include <cstdint>

#include "core/engine/run/stop_reason.h"
#include "core/settings/relaxed.h"

namespace corvalo {

inline constexpr uint32_t kHistorySize = 250;

struct TrainingRun {
  Relaxed<int32_t> running = 0;  // the only stop signal
  Relaxed<uint32_t> epochCount = 0;
  Relaxed<float> lastTrainingError = 0.0f;
  Relaxed<float> lastTestingError = 0.0f;
  Relaxed<uint32_t> trainingPatternCount = 0;
  // Why the last run ended; None while it goes on.
  Relaxed<StopReason> stopReason = StopReason::None;
  // Under cross-validation: the epoch with the lowest testing error so far (0: none
  // measured yet) and that error; `keptBest` when the run ended with that epoch's
  // weights put back.
  Relaxed<uint32_t> bestEpoch = 0;
  Relaxed<float> bestTestingError = 0.0f;
  Relaxed<int32_t> keptBest = 0;
  Relaxed<float> percentCorrect = 0.0f;  // of the last epoch; 0 at the start of a run
  // The run ended with the outputs collapsed (outputsCollapsed on the training set).
  Relaxed<int32_t> collapsed = 0;
  // True from Train until the worker has made its last change to the network (stored
  // with release by the worker, read with acquire): while it is set, a paint must not
  // read the live network.
  std::atomic<bool> networkInUse{false};
};

struct ErrorHistory {
  Relaxed<float> trainingErrors[kHistorySize];
  Relaxed<float> testingErrors[kHistorySize];
  // The 1-based epoch after which each entry was recorded.
  Relaxed<uint32_t> entryEpochs[kHistorySize];
  Relaxed<uint32_t> count = 0;
  Relaxed<uint32_t> epochsPerEntry = 1;
  Relaxed<int32_t> rescalePending = 0;
};

}  // namespace corvalo
