/*
 * Trains one network file under many combinations of settings and seeds, and ranks the results.
 * runSweep leads: planSweep turns the options into a plan and its combinations, checkSweep tries
 * them on a loaded session, and only then do runs start on several threads. Each run writes to its
 * own slot, and finished runs are gathered in one list that feeds the table, the JSON and the
 * page. The best run may then be trained again and saved. Statuses pass up as return values: 2 for
 * refused options or values, 1 for other failures.
 */
#include "apps/corvalo-train/sweep.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/run_steps.h"
#include "apps/corvalo-train/slurm_jobs.h"
#include "apps/corvalo-train/stop_signals.h"
#include "apps/corvalo-train/sweep_html.h"
#include "apps/corvalo-train/sweep_table.h"
#include "apps/corvalo-train/sweep_values.h"
#include "apps/corvalo-train/trainer_port.h"
#include "apps/corvalo-train/trial_threads.h"
#include "apps/corvalo-train/trials.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/file_error.h"
#include "core/formats/state.h"
#include "core/formats/text_writer.h"
#include "core/session/commands.h"

namespace corvalo {

namespace {

// As many runs as --trials allows trials.
constexpr uint64_t kMostRuns = 1000000;

// With --json one object comes out whatever the outcome.
int failed(const CliOptions& o, int status) {
  if (o.json) std::printf("%s\n", nlohmann::json{{"error", errorJson(status)}}.dump().c_str());
  return status;
}

// The options that set what a key of the KEYS sets: both would leave one of them unused.
struct OptionKey {
  const char* option;
  const char* key;
  bool given;
};

// Returns the message for the first pair found in conflict, or nothing: --epochs given while
// EPOCHS is swept is one. A new option that sets a network-file key needs a row here.
std::optional<std::string> optionClash(const CliOptions& o, const SweepValues& swept) {
  const OptionKey pairs[] = {{"--method", "TRAINING", o.method.has_value()},
                             {"--epochs", "EPOCHS", o.epochs.has_value()},
                             {"--hidden-activation", "HIDDENACTIVATION", o.hiddenActivation.has_value()},
                             {"--output-activation", "OUTPUTACTIVATION", o.outputActivation.has_value()},
                             {"--initialization", "INITIALIZATION", o.initialization.has_value()},
                             {"--weight-decay", "WEIGHTDECAY", o.weightDecay.has_value()},
                             {"--patience", "PATIENCE", o.patience.has_value()},
                             {"--keep-best", "KEEPBEST", o.keepBest}};
  for (const OptionKey& p : pairs)
    for (const SweepKey& key : swept.keys)
      if (p.given && key.name == p.key)
        return std::string(p.option) + " and --sweep " + key.name + "=... both set [" + key.name + "]";
  return std::nullopt;
}

// The run's options that shape its result, as the sweep's JSON names them: shards of
// one sweep have the same.
nlohmann::json runOptionsJson(const CliOptions& o) {
  // Starts as an object, not null, because planFromJson refuses a shard whose "options" is
  // anything else. Options not given leave no key, so two shards differ when just one of them was
  // given an option.
  nlohmann::json j = nlohmann::json::object();
  if (o.epochs) j["epochs"] = *o.epochs;
  if (o.method) j["method"] = *o.method;
  if (o.hiddenActivation) j["hidden_activation"] = *o.hiddenActivation;
  if (o.outputActivation) j["output_activation"] = *o.outputActivation;
  if (o.initialization) j["initialization"] = *o.initialization;
  if (o.weightDecay) j["weight_decay"] = *o.weightDecay;
  if (o.keepBest) j["keep_best"] = true;
  if (o.patience) j["patience"] = *o.patience;
  return j;
}

// The KEYS and its combinations; the status of a usage error when refused.
int planSweep(const CliOptions& o, SweepPlan& plan, std::vector<Combination>& combinations) {
  std::string problem;
  const auto swept = parseSweepValues(*o.sweep, o.sweepRandom.has_value(), problem);
  if (!swept) {
    reportError(problem);
    return 2;
  }
  if (const auto clash = optionClash(o, *swept)) {
    reportError(*clash);
    return 2;
  }
  plan.trials = o.trials.value_or(1u);
  plan.seed = o.seed.value_or(1u);
  if (o.sweepRandom) {
    combinations = randomCombinations(*swept, *o.sweepRandom, plan.seed);
  } else {
    // The size is tested before gridCombinations builds the list, so an oversized grid is refused
    // without being expanded.
    if (!gridSize(*swept, kMostRuns)) {
      reportError("--sweep has more than " + std::to_string(kMostRuns) + " combinations");
      return 2;
    }
    combinations = gridCombinations(*swept);
  }
  // Multiplied in 64 bits, so that large products do not wrap before the test: 600 combinations of
  // 2000 trials are 1200000 runs and refused.
  if (uint64_t{combinations.size()} * plan.trials > kMostRuns) {
    reportError("--sweep: " + std::to_string(combinations.size()) + " combinations of " + std::to_string(plan.trials) +
                " trials are more than " + std::to_string(kMostRuns) + " runs");
    return 2;
  }
  plan.network = o.networkFile;
  plan.swept = sweptText(*swept);
  plan.random = o.sweepRandom;
  plan.options = runOptionsJson(o);
  // Same order as `combinations`: one index serves for the texts here and for the values there.
  for (const Combination& c : combinations) plan.combinations.push_back(combinationText(c));
  plan.shard = o.shardIndex;
  plan.shards = o.shardCount;
  if (o.slurmOption) {
    sbatchOptions(*o.slurmOption, problem);
    if (!problem.empty()) {
      reportError(problem);
      return 2;
    }
  }
  if (o.slurm) {
    // sbatch splits its #SBATCH lines at blanks: the logs' paths there must have none.
    std::error_code ec;
    const std::string dir = std::filesystem::absolute(*o.slurmDir, ec).string();
    if (dir.find_first_of(" \t\r\n\"'") != std::string::npos) {
      reportError("--slurm-dir " + dir + ": the jobs' #SBATCH lines take no blank or quote in a path");
      return 2;
    }
  }
  // Each shard must get at least one run: 10 shards of 8 runs would leave shards 8 and 9 with
  // none.
  if (o.slurm && *o.slurm > plan.runCount()) {
    reportError("--slurm " + std::to_string(*o.slurm) + ": the sweep has " + std::to_string(plan.runCount()) +
                " runs, fewer than the shards");
    return 2;
  }
  return 0;
}

// Every value, and then every combination, read onto the network file's settings as
// its runs will read them: the status (2 for a refused value, 1 for a file) before any run.
int checkSweep(const CliOptions& o, const std::vector<Combination>& combinations) {
  TrainerPort port(!o.quiet);
  Session session(&port);
  port.watch(session);
  if (!openForRun(session, port, o)) return 1;
  // The settings as the file gives them. Each check starts from this copy again, or the values of
  // the combination before would still be in force.
  const TrainingSettings loaded = session.settings;
  const std::string trainingName = messageFileName(loaded.trainingFile);
  auto refused = [&](const std::string& what) {
    reportError("--sweep " + what + " is refused; no run was started");
    return 2;
  };
  // Values recur across combinations, so each pair is tried once: two keys of three values give
  // nine combinations and 18 pairs, but six checks. Trying them singly first lets the message name
  // the one bad value.
  std::set<std::pair<std::string, std::string>> checked;
  for (const Combination& c : combinations)
    for (const auto& pair : c) {
      if (!checked.insert(pair).second) continue;
      session.settings = loaded;
      if (!takeNetworkKeys(session, port, networkKeys({pair}))) return refused(pair.first + "=" + pair.second);
    }
  bool warned = false;
  // Values accepted one by one can still be refused together, or give sizes that do not fit the
  // patterns, the loaded weights or the memory.
  for (const Combination& c : combinations) {
    session.settings = loaded;
    const std::string text = combinationText(c);
    if (!takeNetworkKeys(session, port, networkKeys(c))) return refused(text);
    const TrainingSettings& s = session.settings;
    if (s.inputCount() != loaded.inputCount() || s.outputCount() != loaded.outputCount()) {
      reportError("--sweep " + text + ": the sizes begin with " + std::to_string(loaded.inputCount()) +
                  " and end with " + std::to_string(loaded.outputCount()) + ", the inputs and outputs of " +
                  trainingName + "; no run was started");
      return 2;
    }
    if (session.network && !networkFitsSettings(session)) {
      reportError("--sweep " + text + ": the runs start from the weights of " + messageFileName(loaded.weightsFile) +
                  ", of another topology; no run was started");
      return 2;
    }
    applyRunOptions(session, o, !warned);
    warned = true;
    if (const auto shortage = memoryShortage(session.network.get(), s.layerCount, s.layerSizes)) {
      reportError(*shortage);
      return 1;
    }
  }
  return 0;
}

// FILE can be written, before the sweep: its end must not be a file that cannot be saved.
bool writable(const char* option, const std::string& file) {
  AtomicFileWriter probe;  // its temporary is removed again
  if (probe.open(file)) return true;
  const auto& error = probe.error();
  reportError(std::string(option) + " " + messageFileName(file) + " cannot be written" +
              (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

// The best combination's run again (the same seed gives the same run), saved when it
// gave the result it gave in the sweep: its weights, then the network file naming them.
bool saveBest(const CliOptions& o, const Combination& combination, const SweepRun& sweepRun, uint32_t threads) {
  const std::string networkFile = *o.saveBest;
  const std::string weightsFile = bestWeightsFile(networkFile);
  // Set by the callback on the other thread and read after join, so they need no lock.
  bool same = false, saved = false;
  Trial again;
  std::thread([&] {
    again = runTrial(o, sweepRun.result.seed, threads, networkKeys(combination), [&](Session& session, Trial& trial) {
      const TrialResult& r = *trial.result;
      const TrialResult& was = sweepRun.result;
      // The errors are compared exactly, without a tolerance, though the thread count may differ
      // from the sweep's. An error missing in both runs counts as equal.
      same = r.epochs == was.epochs && r.stop == was.stop && r.rms == was.rms && r.testingRms == was.testingRms;
      if (!same) return;
      // The method as the desktop writes it, from its fields: the token in capitals.
      session.settings.methodName = methodToken(parseTrainingMethod(session.settings.methodName));
      // If the weights cannot be saved, && skips the network file, which would otherwise name
      // weights that are not there.
      saved = saveWeights(session, weightsFile) && saveNetwork(session, networkFile);
    });
  }).join();
  if (saved) return true;
  std::fputs(again.messages.c_str(), stderr);
  if (again.ended && !same)
    reportError("--save-best " + messageFileName(networkFile) + " was not saved: seed " +
                std::to_string(sweepRun.result.seed) + " trained again gave another result");
  else
    reportError("--save-best " + messageFileName(networkFile) + " was not saved");
  return false;
}

}  // namespace

int runSweep(const CliOptions& o) {
  SweepPlan plan;
  std::vector<Combination> combinations;
  if (const int status = planSweep(o, plan, combinations); status != 0) return failed(o, status);
  // A stop signal during the check (a long load) starts no run.
  catchStopSignals();
  if (const int status = checkSweep(o, combinations); status != 0) return failed(o, status);
  // With --slurm no run is started here. This stands after checkSweep so that a refused value does
  // not reach the jobs.
  if (o.slurm) return writeSlurmJobs(o, plan);
  if (o.saveBest && (!writable("--save-best", *o.saveBest) || !writable("--save-best", bestWeightsFile(*o.saveBest))))
    return failed(o, 1);
  if (o.html && !writable("--html", *o.html)) return failed(o, 1);

  std::vector<uint64_t> list;  // the runs of this shard, in the order of the run list
  // Shards deal the run list out in turn: of eight runs counted from 0, shard 1 of 3 takes 1, 4
  // and 7.
  for (uint64_t r = plan.shard; r < plan.runCount(); r += plan.shards) list.push_back(r);
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t jobs = o.jobs ? *o.jobs : (cores > 0 ? cores : 1);
  // The cores are shared among the jobs: 16 cores and 4 jobs give 4 threads each, while 4 cores
  // and 8 jobs give 0, raised to 1. A job count of 0 would divide by zero, so the option must be
  // at least 1.
  const uint32_t threads = static_cast<uint32_t>(std::clamp<size_t>(cores / jobs, 1, kMaxRunThreads));
  std::vector<std::string> keys;
  for (const Combination& c : combinations) keys.push_back(networkKeys(c));

  // One slot per run, sized before the threads start: each run writes just its own slot, and the
  // vector does not grow under them.
  std::vector<Trial> trials(list.size());
  std::vector<SweepRun> done;
  // The report page plots error histories: each run's is kept only for it.
  std::vector<RunHistory> histories(o.html ? list.size() : 0), doneHistories;
  bool failedRun = false;
  if (!o.json) std::fputs(sweepRunHeader().c_str(), stdout);
  TrialThreads t;
  t.count = list.size();
  t.jobs = jobs;
  // After a stop signal or a run without a result no further run starts, but the results gathered
  // so far are still reported.
  t.startMore = [&] { return !failedRun && stopSignal() == 0; };
  t.run = [&](size_t i) {
    std::function<void(Session&, Trial&)> keepHistory;
    if (o.html)
      keepHistory = [&histories, i](Session& session, Trial&) {
        const ErrorHistory& h = session.errorHistory;
        RunHistory& kept = histories[i];
        // When false the testing series stays empty, which is how plot knows to draw no second
        // curve.
        const bool testing = session.settings.plotMem != 0;
        for (uint32_t e = 0; e < h.count && e < kHistorySize; ++e) {
          kept.epochs.push_back(h.entryEpochs[e]);
          kept.training.push_back(h.trainingErrors[e]);
          if (testing) kept.testing.push_back(h.testingErrors[e]);
        }
      };
    // list[i] is the run's number in the whole sweep, i just its place in this shard; the plan
    // turns the former into seed and combination.
    trials[i] = runTrial(o, plan.seedOf(list[i]), threads, keys[plan.combinationOf(list[i])], keepHistory);
  };
  t.ended = [&](size_t i) {
    Trial& trial = trials[i];
    if (!trial.ended || !trial.result) std::fputs(trial.messages.c_str(), stderr);
    const uint32_t combination = plan.combinationOf(list[i]);
    if (!trial.result) {
      reportError("the run of " + plan.combinations[combination] + " with seed " +
                  std::to_string(plan.seedOf(list[i])) + " gave no result");
      failedRun = true;
      return;
    }
    // `done` and `doneHistories` grow together, as sweepHtml pairs them by index. A run without a
    // result enters neither.
    done.push_back({combination, *trial.result});
    if (o.html) doneHistories.push_back(std::move(histories[i]));
    if (!o.json) {
      std::fputs(sweepRunLine(done.back()).c_str(), stdout);
      // Shows the line at once even when stdout goes to a pipe or a file.
      std::fflush(stdout);
    }
    trial = Trial{};  // the messages of a long sweep need not stay
  };
  const size_t started = runTrialThreads(t);
  // A signal that came after the last run had started cuts nothing, so the sweep still counts as
  // whole and --save-best goes ahead.
  const bool cut = stopSignal() != 0 && started < list.size();

  nlohmann::json doc;
  if (o.json) {
    // Built now but printed last, so that the saved best and an error can still be added to the
    // one object.
    doc = sweepJson(plan, done);
  } else {
    std::fputs("\n", stdout);
    std::fputs(rankedTable(plan, done).c_str(), stdout);
    if (cut)
      std::printf("%zu of the %zu runs asked ran; the stop signal started none of the other %zu\n", started,
                  list.size(), list.size() - started);
  }
  int status = failedRun ? 1 : 0;
  // Written from the runs there are, also after a failed or cut sweep. A page that cannot be saved
  // sets the status but does not stop --save-best.
  if (o.html) {
    AtomicFileWriter page;
    if (page.open(*o.html)) page.write(sweepHtml(plan, done, doneHistories));
    if (!page.commit()) {
      const auto& error = page.error();
      reportError("--html " + messageFileName(*o.html) + " was not saved" +
                  (error ? " (" + error->reason + ")" : std::string()));
      status = 1;
    }
  }
  // The best of a partial list need not be the best of the sweep, so nothing is saved after a
  // failure or a stop.
  if (o.saveBest && !failedRun && !cut) {
    const auto best = bestOf(plan, done);
    const SweepRun* run = nullptr;
    if (best)
      for (const SweepRun& r : done)
        if (r.combination == best->combination && r.result.seed == best->seed) run = &r;
    if (run == nullptr) {
      reportError("--save-best " + messageFileName(*o.saveBest) + " was not saved: no run has an error to rank by");
      status = 1;
    } else if (!saveBest(o, combinations[best->combination], *run,
                         static_cast<uint32_t>(std::clamp<unsigned>(cores, 1, kMaxRunThreads)))) {
      status = 1;
    } else if (o.json) {
      // Combinations count from 0 inside and from 1 in what is shown, as in the table.
      doc["best"] = {{"combination", best->combination + 1},
                     {"seed", best->seed},
                     {"network", *o.saveBest},
                     {"weights", bestWeightsFile(*o.saveBest)}};
    } else {
      std::printf("\nsaved combination %u, seed %u: %s and %s\n", best->combination + 1, best->seed,
                  o.saveBest->c_str(), bestWeightsFile(*o.saveBest).c_str());
    }
  }
  if (o.json) {
    if (status != 0) doc["error"] = errorJson(status);
    std::printf("%s\n", doc.dump().c_str());
  }
  return status;
}

}  // namespace corvalo
