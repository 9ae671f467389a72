#include "core/engine/run/run_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/engine/collapse.h"
#include "core/engine/pool.h"
#include "core/engine/run/keep_best.h"
#include "core/engine/run/run_threads.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

// Keeps entries 0, 4, 8, ..., 244 as entries 0 to 61; later entries are recorded four
// times as far apart.
void compressHistory(ErrorHistory& errorHistory) {
  for (uint32_t i = 1; i <= 61; ++i) {
    errorHistory.trainingErrors[i] = errorHistory.trainingErrors[4 * i].load();
    errorHistory.testingErrors[i] = errorHistory.testingErrors[4 * i].load();
    errorHistory.entryEpochs[i] = errorHistory.entryEpochs[4 * i].load();
  }
  errorHistory.count = 62u;
  errorHistory.rescalePending = 1;
  errorHistory.epochsPerEntry = errorHistory.epochsPerEntry * 4u;
}

float percentOf(uint32_t correct, uint32_t total) {
  if (total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(correct) / static_cast<double>(total) * 100.0);
}

}  // namespace

void formatFigures(const EpochFigures& f, FigureTexts& t) {
  std::snprintf(t.epoch, sizeof t.epoch, f.best ? "%li (best)" : "%li", static_cast<long>(f.epoch));
  std::snprintf(t.rmsError, sizeof t.rmsError, "%f", static_cast<double>(f.rmsError));
  std::snprintf(t.maxError, sizeof t.maxError, "%f", static_cast<double>(f.maxError));
  std::snprintf(t.correct, sizeof t.correct, "%u", f.correct);
  std::snprintf(t.percent, sizeof t.percent, "%f", static_cast<double>(f.percent));
}

int32_t runThreadsWithin(uint64_t room, const NeuralNet& net, int32_t wanted, bool keepCopy) {
  const int32_t layers = net.getLayerCount();
  const ProfileInt* sizes = net.getLayerSizes();
  const uint64_t copy = keepCopy ? NeuralNet::parameterBytes(layers, sizes) : 0;
  if (copy > room) return 0;
  const uint64_t helpers = (room - copy) / NeuralNet::threadScratchBytes(layers, sizes);
  return helpers + 1 < static_cast<uint64_t>(wanted) ? static_cast<int32_t>(helpers + 1) : std::max(wanted, 1);
}

bool reserveBestCopy(BestKeeper& keeper, const NeuralNet& net) { return keeper.reserve(net.parameterCount()); }

uint32_t trainingPartOf(uint32_t patternCount) {
  return static_cast<uint32_t>(static_cast<double>(patternCount) * 0.9);
}

void prepareRun(RunParts parts, uint32_t patternCount) {
  TrainingRun& trainingRun = parts.run;
  ErrorHistory& errorHistory = parts.history;
  BestKeeper& keeper = parts.keeper;
  const TrainingSettings& settings = parts.settings;
  trainingRun.epochCount = 0u;
  trainingRun.lastTrainingError = settings.tolerance + 1.0f;
  errorHistory.count = 0u;
  errorHistory.epochsPerEntry = 1u;
  errorHistory.rescalePending = 1;
  trainingRun.trainingPatternCount = trainingPartOf(patternCount);
  trainingRun.percentCorrect = 0.0f;
  keeper.reset();
  trainingRun.stopReason = StopReason::None;
  trainingRun.bestEpoch = 0u;
  trainingRun.keptBest = 0;
  trainingRun.collapsed = 0;
  trainingRun.running = 1;
}

StopReason trainingPass(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n,
                        RunObserver& observer) {
  TrainingRun& trainingRun = parts.run;
  ErrorHistory& errorHistory = parts.history;
  BestKeeper& keeper = parts.keeper;
  const TrainingSettings& settings = parts.settings;
  if (trainingRun.running == 0) return StopReason::Stopped;
  if (errorHistory.count >= kHistorySize) compressHistory(errorHistory);
  if (trainingRun.epochCount >= settings.epochs) return StopReason::EpochLimit;
  // Also ends the run on an error that is not a number.
  const float last = trainingRun.lastTrainingError;
  if (!(last > settings.tolerance)) return std::isnan(last) ? StopReason::NotANumber : StopReason::Tolerance;
  if (std::isinf(last)) return StopReason::Infinite;  // no later epoch can bring it back
  if (!(trainingRun.percentCorrect < 100.0f)) return StopReason::AllCorrect;
  const uint32_t patience = settings.patience;
  if (patience != 0 && settings.plotMem != 0 && keeper.epochsSinceBest() >= patience) return StopReason::Patience;

  // An epoch without patterns writes neither figure: it shows zeros.
  uint32_t correct = 0;
  float maximum = 0.0f;
  float error;
  float percent;
  const uint32_t index = trainingRun.epochCount;
  // Cross-validation turned on during a run over one pattern would hold out the whole
  // set: that run goes on training on it.
  const bool crossValidate = settings.plotMem != 0 && trainingRun.trainingPatternCount != 0;
  if (crossValidate) {
    const uint32_t trained = trainingRun.trainingPatternCount;
    error = net.trainEpoch(inputs, targets, trained, correct, maximum, parts.random);
    percent = percentOf(correct, trained);
    trainingRun.lastTestingError = net.evaluateSet(inputs + trained, targets + trained, n - trained);
  } else {
    error = net.trainEpoch(inputs, targets, n, correct, maximum, parts.random);
    percent = percentOf(correct, n);
  }
  trainingRun.lastTrainingError = error;
  trainingRun.percentCorrect = percent;
  const EpochFigures figures{index + 1, error, maximum, correct, percent};
  if (crossValidate) {
    const float testing = trainingRun.lastTestingError;
    if (keeper.observe(net, figures, testing, settings.keepBest != 0)) {
      trainingRun.bestEpoch = index + 1;
      trainingRun.bestTestingError = testing;
    }
  }

  if (index % errorHistory.epochsPerEntry == 0) {
    const uint32_t entry = errorHistory.count;
    errorHistory.trainingErrors[entry] = error;
    errorHistory.testingErrors[entry] = trainingRun.lastTestingError.load();
    errorHistory.entryEpochs[entry] = index + 1;
    errorHistory.count = entry + 1;
    observer.entryRecorded();
  }
  trainingRun.epochCount = index + 1;
  observer.epochDone(figures);
  return StopReason::None;
}

namespace {

// The first steps of endRun: the network that the run leaves and whether it collapsed,
// while the network may still share its passes among the run's threads.
void settleRun(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n, RunObserver& observer) {
  TrainingRun& trainingRun = parts.run;
  const BestKeeper& keeper = parts.keeper;
  const TrainingSettings& settings = parts.settings;
  if (settings.keepBest != 0 && keeper.restore(net)) {
    // The run's figures now describe the network in hand.
    trainingRun.keptBest = 1;
    trainingRun.lastTrainingError = keeper.bestFigures().rmsError;
    trainingRun.lastTestingError = keeper.bestError();
    EpochFigures best = keeper.bestFigures();
    best.best = true;
    observer.bestKept(best);
  }
  // An error that is not finite says nothing of collapse: the warning would mislead.
  trainingRun.collapsed =
      std::isfinite(trainingRun.lastTrainingError.load()) && outputsCollapsed(net, inputs, targets, n) ? 1 : 0;
}

// The rest of endRun, once the network is on this thread alone.
void closeRun(RunParts parts, StopReason reason, RunObserver& observer) {
  TrainingRun& trainingRun = parts.run;
  trainingRun.stopReason = reason;
  trainingRun.running = 0;
  trainingRun.networkInUse.store(false, std::memory_order_release);
  observer.runEnded();
}

}  // namespace

void endRun(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n, StopReason reason,
            RunObserver& observer) {
  settleRun(parts, net, inputs, targets, n, observer);
  closeRun(parts, reason, observer);
}

void trainingWorker(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n, RunObserver& observer,
                    int32_t threads, int64_t splitWeights) {
  StopReason reason;
  {
    // The threads that share the epochs' passes, for this run only; the network leaves
    // them before the run ends.
    WorkerPool pool(threads > 0 ? threads : defaultRunThreads());
    net.setPool(&pool, splitWeights);
    while ((reason = trainingPass(parts, net, inputs, targets, n, observer)) == StopReason::None) {
    }
    // The collapse check runs over the whole set: on the run's threads too.
    settleRun(parts, net, inputs, targets, n, observer);
    net.setPool(nullptr);
  }
  closeRun(parts, reason, observer);
}

}  // namespace corvalo
