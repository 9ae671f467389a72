#pragma once
// The loop of a training run: epochs until Stop, the epoch limit, the tolerance or a
// fully correct epoch, with the error history and the progress figures. It knows no
// windows: it reports through a RunObserver, on the thread that runs it.
#include <cstdint>

#include "core/engine/neuralnet.h"
#include "core/engine/run/training_run.h"

namespace corvalo {

class BestKeeper;
class Random;

// What a run reads and writes: one session's run state, error history, best-epoch
// keeper and settings, and the generator its epochs draw from. Runs of other sessions
// share none of it.
struct RunParts {
  TrainingRun& run;
  ErrorHistory& history;
  BestKeeper& keeper;
  const TrainingSettings& settings;
  Random& random;
};

// The "Training Info" figures after one epoch.
struct EpochFigures {
  uint32_t epoch = 0;     // epochs completed in this run
  float rmsError = 0.0f;  // RMS error of the epoch's training patterns
  float maxError = 0.0f;  // largest pattern error of the epoch
  uint32_t correct = 0;   // patterns within the error margin
  float percent = 0.0f;   // their share of the patterns trained on
  bool best = false;      // the kept best epoch's figures, shown at the end of a run
};

// The five figures as the control panel shows them ("%li", "%f", "%f", "%u", "%f"); the
// best epoch's as "%li (best)".
struct FigureTexts {
  char epoch[24];
  char rmsError[64];
  char maxError[64];
  char correct[16];
  char percent[64];
};
void formatFigures(const EpochFigures& figures, FigureTexts& texts);

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A new ErrorHistory entry exists (its values are written and counted).
  virtual void entryRecorded() = 0;
  // After every epoch, once epochCount counts it.
  virtual void epochDone(const EpochFigures& figures) = 0;
  // At the end of a keep-best run whose network now holds the best epoch's weights
  // (before runEnded): that epoch's figures.
  virtual void bestKept(const EpochFigures& /*figures*/) {}
  // Once at the end, after `running` is cleared and the network is no longer used.
  virtual void runEnded() = 0;
};

// The patterns trained on under cross-validation: trunc(n x 0.9); the rest are held out.
uint32_t trainingPartOf(uint32_t patternCount);

// Resets the run state (no stop reason, no best epoch yet, the best-epoch keeper) and
// the error history for a run over a training set of `patternCount` patterns and sets
// `running`.
void prepareRun(RunParts parts, uint32_t patternCount);

// The threads, at most `wanted`, whose scratch a run of `net` can obtain within `room`
// bytes besides the network, after the copy of the best epoch when `keepCopy`: at least
// 1, or 0 when the copy does not fit. (More threads only make a run faster.)
int32_t runThreadsWithin(uint64_t room, const NeuralNet& net, int32_t wanted, bool keepCopy);

// Obtains, before a keep-best run starts, the storage of its copy of `net`'s biases and
// weights (kept for later runs); false when the memory cannot be had.
bool reserveBestCopy(BestKeeper& keeper, const NeuralNet& net);

// One pass of the run's loop: while `running` is set, compresses a full history, tests
// the stop conditions and, when none holds (StopReason::None), runs one epoch of `net`
// on the n patterns (inputs, targets), records it and reports its figures. Reads
// epochs, tolerance, plotMem, keepBest and patience from the parts' settings. Under
// cross-validation it trains on the first trainingPatternCount patterns and measures
// the rest, following the best epoch. Otherwise the reason the run must end; nothing
// was trained then.
StopReason trainingPass(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n,
                        RunObserver& observer);

// The end of a run for `reason`: with keepBest, the best epoch's biases and weights back
// in `net`; notes whether its outputs collapsed on the n patterns; sets
// trainingRun.stopReason, clears `running`, gives up the network and reports runEnded.
void endRun(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n, StopReason reason,
            RunObserver& observer);

// Corvalo32's worker: passes until one gives a reason to stop, then the end of the run.
// The epochs' passes are shared among `threads` threads (0: defaultRunThreads(); the
// calling one and helpers started for this run), with the same bits as on one, for the
// layers of at least `splitWeights` weights (the network's threshold; tests give 0 to
// share every pass of a small network). (Corvalo16 runs one pass per timer tick on the
// window thread, on that thread alone.)
void trainingWorker(RunParts parts, NeuralNet& net, float** inputs, float** targets, uint32_t n, RunObserver& observer,
                    int32_t threads = 0, int64_t splitWeights = NeuralNet::kSplitWeights);

}  // namespace corvalo
