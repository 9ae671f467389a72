#include "apps/corvalo-train/trials.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/run_steps.h"
#include "apps/corvalo-train/stop_signals.h"
#include "apps/corvalo-train/trainer_port.h"
#include "apps/corvalo-train/trial_table.h"
#include "apps/corvalo-train/trial_threads.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/state.h"

namespace corvalo {

namespace {

// What every trial would meet, found once before the first: the files, and a network
// too big for the memory. Told as a run alone tells it.
int checkTrials(const CliOptions& options) {
  TrainerPort port(!options.quiet);
  Session session(&port);
  port.watch(session);
  if (!openForRun(session, port, options)) return 1;
  applyRunOptions(session, options, true);
  const TrainingSettings& s = session.settings;
  if (const auto shortage = memoryShortage(session.network.get(), s.layerCount, s.layerSizes)) {
    reportError(*shortage);
    return 1;
  }
  return 0;
}

}  // namespace

Trial runTrial(const CliOptions& options, uint32_t seed, uint32_t threads, const std::string& keys,
               const std::function<void(Session&, Trial&)>& after) {
  // The stop signals go to the main thread, which waits; the trial looks at them.
  const StopSignalsBlocked leaveThemThere;
  Trial trial;
  TrainerPort port(false, &trial.messages);
  Session session(&port);
  port.watch(session);
  session.random.fixSeed(seed);
  if (!openForRun(session, port, options, keys)) return trial;
  applyRunOptions(session, options, false);
  RunOutcome outcome;
  if (stopSignal() != 0) {
    outcome.stopSent = true;
    session.trainingRun.stopReason = StopReason::Stopped;
  } else {
    const size_t before = port.told();
    outcome = runToTheEnd(session, static_cast<int32_t>(options.threads.value_or(threads)), nullptr);
    if (!outcome.ran || port.told() != before) {
      port.tell("training could not start", "Error", Tone::Error);
      return trial;
    }
  }
  const RunSummary summary = summaryOf(session, outcome);
  nlohmann::json entry = toJson(summary);
  entry["seed"] = seed;
  trial.result = trialFromJson(entry);
  const TrainingRun& run = session.trainingRun;
  trial.ended = true;
  if (run.epochCount == 0 && !outcome.stopSent) {
    port.tell("the run ended before its first epoch", "Error", Tone::Error);
    trial.ended = false;
  } else if (run.epochCount > 0 && !std::isfinite(run.lastTrainingError.load())) {
    port.tell("the run diverged: the RMS error is " + summary.rms, "Error", Tone::Error);
    trial.ended = false;
  }
  if (trial.ended && after) after(session, trial);
  return trial;
}

int runTrials(const CliOptions& o) {
  // A stop signal during the check (a long load) starts none of the trials, and the
  // (empty) table still comes out.
  catchStopSignals();
  if (const int status = checkTrials(o); status != 0) {
    if (o.json) std::printf("%s\n", nlohmann::json{{"error", errorJson(status)}}.dump().c_str());
    return status;
  }
  const uint32_t n = *o.trials;
  const uint32_t first = o.seed.value_or(1u);
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t jobs = o.jobs ? *o.jobs : (cores > 0 ? cores : 1);
  // Each trial's share of the cores; the threads change no result.
  const uint32_t threads = static_cast<uint32_t>(std::clamp<size_t>(cores / jobs, 1, kMaxRunThreads));

  std::vector<Trial> trials(n);
  bool failed = false;
  if (!o.json) std::fputs(trialHeader().c_str(), stdout);
  TrialThreads t;
  t.count = n;
  t.jobs = jobs;
  t.startMore = [&] { return !failed && stopSignal() == 0; };
  t.run = [&](size_t i) { trials[i] = runTrial(o, first + static_cast<uint32_t>(i), threads); };
  t.ended = [&](size_t i) {
    const Trial& trial = trials[i];
    if (!trial.ended || !trial.result) std::fputs(trial.messages.c_str(), stderr);
    if (!trial.result) {
      reportError("the trial with seed " + std::to_string(first + i) + " gave no result");
      failed = true;
    } else if (!o.json) {
      std::fputs(trialLine(*trial.result).c_str(), stdout);
      std::fflush(stdout);
    }
  };
  const size_t started = runTrialThreads(t);

  std::vector<TrialResult> done;
  for (const Trial& trial : trials)
    if (trial.result) done.push_back(*trial.result);
  // A stop signal starts no more trials: say how many of those asked never ran.
  const bool cut = stopSignal() != 0 && started < n;
  if (o.json) {
    nlohmann::json doc = trialsJson(done);
    doc["table"]["asked"] = n;
    if (failed) doc["error"] = errorJson(1);
    std::printf("%s\n", doc.dump().c_str());
  } else {
    std::fputs("\n", stdout);
    std::fputs(closingTable(done).c_str(), stdout);
    if (cut)
      std::printf("%zu of the %u trials asked ran; the stop signal started none of the other %zu\n", started, n,
                  static_cast<size_t>(n) - started);
  }
  return failed ? 1 : 0;
}

}  // namespace corvalo
