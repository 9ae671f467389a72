/*
 * Takes a session from a network file on disk to the figures of a finished run. openForRun loads
 * the network file and its data, applyRunOptions lays the command line over the settings,
 * runToTheEnd trains, and summaryOf reads the result from the session and the RunOutcome. The
 * session carries the state between these steps, so they have to run in that order. A stop signal
 * is noticed in the callback after an epoch, which raises the cancel flag handed to the training.
 */
#include "apps/corvalo-train/run_steps.h"

#include <atomic>
#include <string>
#include <thread>

#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/stop_signals.h"
#include "core/engine/run/stop_reason.h"
#include "core/formats/state.h"  // messageFileName, networkFitsSettings
#include "core/session/commands.h"
#include "core/session/files.h"
#include "core/settings/profile.h"
#include "ui/terminal/progress_line.h"

namespace corvalo {

namespace {

// The progress line's text: the figures of the epoch that ended last.
std::string progressText(const EpochFigures& figures, const Session& session) {
  FigureTexts t;
  formatFigures(figures, t);
  std::string line = std::string("epoch ") + t.epoch + "  rms " + t.rmsError + "  max " + t.maxError + "  correct " +
                     t.correct + " (" + t.percent + " %)";
  if (session.settings.plotMem != 0) line += "  testing rms " + figureText(session.trainingRun.lastTestingError.load());
  return line;
}

}  // namespace

namespace {

// The options that decide how the network is built and its data read (a CSV's linear or
// softmax targets): in place of the network file's before its data files are loaded.
void applyUnitOptions(TrainingSettings& settings, const CliOptions& options) {
  // The parse results are dereferenced unchecked, so the option texts must have been found valid
  // before they get here. An option not given leaves the setting as it is.
  if (options.hiddenActivation) settings.hiddenActivation = *parseHiddenActivation(*options.hiddenActivation);
  if (options.outputActivation) settings.outputActivation = *parseOutputActivation(*options.outputActivation);
  if (options.initialization) settings.initialization = *parseInitialization(*options.initialization);
  if (options.weightDecay) settings.weightDecay = *weightDecayOf(*options.weightDecay);
}

}  // namespace

bool openForRun(Session& session, TrainerPort& port, const CliOptions& options, const std::string& keys) {
  // The readers of large files too share their work among --threads threads.
  if (options.threads) session.threads = static_cast<int32_t>(*options.threads);
  // The port's message count is the test for trouble: a count that differs after the load means
  // something was told, even where openNetwork itself succeeded.
  const size_t before = port.told();
  const std::string name = messageFileName(options.networkFile);
  bool keysTaken = true;
  if (!openNetwork(session, options.networkFile, [&](TrainingSettings& settings) {
        // A sweep's lines as if the network file ended with them.
        if (!keys.empty()) keysTaken = readNetworkKeys(session, keys, "--sweep");
        // Comes after the sweep's keys, so an option given on the command line overrides a key
        // that sets the same thing.
        applyUnitOptions(settings, options);
      })) {
    // Speaks only when the load failed without a message of its own, so that a failure is neither
    // silent nor told twice.
    if (port.told() == before) port.tell("Could not read file " + name + "!", profile.programTitle, Tone::Warning);
    return false;
  }
  if (port.told() != before || !keysTaken) return false;
  if (!session.flags.trainingLoaded) {
    port.tell(name + " names no training file that could be loaded", "Error", Tone::Error);
    return false;
  }
  return true;
}

bool takeNetworkKeys(Session& session, TrainerPort& port, const std::string& keys) {
  const size_t before = port.told();
  if (!readNetworkKeys(session, keys, "--sweep") || port.told() != before) return false;
  // Keys can change the settings a loaded network was made for; one that no longer fits is
  // dropped, and the call still succeeds.
  if (session.network && !networkFitsSettings(session)) session.network.reset();
  return true;
}

void applyRunOptions(Session& session, const CliOptions& options, bool warn) {
  TrainingSettings& settings = session.settings;
  if (options.method) settings.methodName = *options.method;
  applyUnitOptions(settings, options);
  if (options.epochs) settings.epochs = *options.epochs;
  if (options.keepBest) settings.keepBest = 1;
  if (options.patience) settings.patience = *options.patience;
  // Looks at the settings after the options were merged in, so keep-best or patience from the
  // network file brings the warning as well.
  if (warn && (settings.keepBest != 0 || settings.patience != 0) && settings.plotMem == 0)
    reportWarning("keep-best and patience act only under cross-validation ([PLOTMEM] 1 in " +
                  messageFileName(options.networkFile) + ")");
}

RunOutcome runToTheEnd(Session& session, int32_t threads, ProgressLine* progress) {
  RunOutcome outcome;
  std::atomic<bool> cancel{false};
  TrainOptions run;
  run.threads = threads;
  run.cancel = &cancel;
  run.afterEpoch = [&](const EpochFigures& figures) {
    // stopSent makes this act once, however many epochs still end before the training heeds the
    // flag. It also records that the stop came from a signal, which summaryOf needs to choose its
    // token.
    if (stopSignal() != 0 && !outcome.stopSent) {
      outcome.stopSent = true;
      cancel.store(true, std::memory_order_relaxed);
    }
    if (progress != nullptr && progress->due()) progress->update(progressText(figures, session));
  };
  TrainResult result;
  if constexpr (profile.workerThread) {
    // As on the desktop: the network is built (its weights drawn) from the session's
    // generator, and the run, on a worker thread, draws from a fresh one.
    switch (buildNetworkIfNone(session)) {
      case NetworkBuild::Refused: return outcome;
      case NetworkBuild::Built: session.flags.learningRateChanged = true; break;
      case NetworkBuild::Kept: break;
    }
    Random fresh;
    run.draws = &fresh;
    std::thread worker;
    {
      // A new thread inherits the signal mask of the thread that creates it. The block must
      // therefore be in force at the creation and end before join, so that the waiting thread can
      // take the signals again.
      const StopSignalsBlocked leaveThemHere;  // the worker and its helpers take none
      worker = std::thread([&] { result = train(session, run); });
    }
    // The worker uses `run`, `result`, `fresh` and `outcome` by reference, so it has to end before
    // this scope does and before they are read below.
    worker.join();
  } else {
    result = train(session, run);
  }
  outcome.ran = result.ran;
  // A run that started but finished no epoch leaves `last` empty, and summaryOf then reports no
  // figures and no loss.
  if (result.ran && session.trainingRun.epochCount > 0) {
    outcome.last = result.last;
    // Skips the due() test so that the line ends on the final figures, even just after an update.
    if (progress != nullptr) progress->update(progressText(result.last, session));
  }
  return outcome;
}

RunSummary summaryOf(const Session& session, const RunOutcome& outcome) {
  const TrainingRun& run = session.trainingRun;
  RunSummary s;
  s.epochs = run.epochCount;
  if (outcome.last) {
    FigureTexts t;
    formatFigures(*outcome.last, t);
    s.hasFigures = true;
    s.rms = t.rmsError;
    s.max = t.maxError;
    s.correct = t.correct;
    s.percent = t.percent;
  }
  s.crossValidate = session.settings.plotMem != 0;
  s.testingRms = figureText(run.lastTestingError.load());
  s.bestEpoch = run.bestEpoch;
  s.bestTestingRms = figureText(run.bestTestingError.load());
  s.keptBest = run.keptBest != 0;
  // Stop comes only from a stop signal here.
  const StopReason reason = run.stopReason;
  // Both conditions count: if the signal was seen but the run ended for a reason of its own, that
  // reason is given. After a SIGINT that did stop the run the token is "interrupted".
  s.stop = outcome.stopSent && reason == StopReason::Stopped ? stopSignalToken(stopSignal()) : stopToken(reason);
  if (session.network) s.seed = session.network->weightSeed();
  if (session.network && outcome.last) {
    NeuralNet& net = *session.network;
    const bool plainUnits = net.getHiddenActivation() == HiddenActivation::Sigmoid &&
                            net.getOutputActivation() == OutputActivation::Sigmoid && net.getWeightDecay() == 0.0f;
    const PatternSet& set = session.trainingSet;
    // Under cross-validation the loss covers just the leading part of the set that was trained on,
    // not the patterns held back for testing.
    const uint32_t trained = session.settings.plotMem != 0 ? trainingPartOf(set.count) : set.count;
    // Given once a hidden or output activation other than sigmoid, or a weight decay, is in use;
    // otherwise the loss keeps its default.
    if (!plainUnits) s.loss = figureText(net.trainedLoss(set.inputs, set.outputs, trained));
  }
  s.collapsed = run.collapsed != 0;
  return s;
}

}  // namespace corvalo
