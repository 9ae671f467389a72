#include "apps/corvalo-train/trainer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/report_set.h"
#include "apps/corvalo-train/run_steps.h"
#include "apps/corvalo-train/same_file.h"
#include "apps/corvalo-train/stop_signals.h"
#include "apps/corvalo-train/summary.h"
#include "apps/corvalo-train/sweep.h"
#include "apps/corvalo-train/sweep_table.h"
#include "apps/corvalo-train/trainer_port.h"
#include "apps/corvalo-train/trial_table.h"
#include "apps/corvalo-train/trials.h"
#include "core/engine/run/run_threads.h"
#include "core/export/export_model.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/file_error.h"
#include "core/formats/messages.h"
#include "core/formats/state.h"
#include "core/formats/text_reader.h"
#include "core/formats/text_writer.h"
#include "core/report/report.h"
#include "core/session/commands.h"
#include "core/session/files.h"
#include "core/settings/profile.h"
#include "ui/terminal/progress_line.h"

namespace corvalo {

namespace {

// The report of --report: the patterns trained on, the held-out ones under
// cross-validation, and the --report-set read before the run.
void makeReport(const CliOptions& options, Session& session, const PatternSet& reportSet,
                std::vector<SetReport>& reports) {
  if (!session.network) return;
  NeuralNet& net = *session.network;
  const PatternSet& set = session.trainingSet;
  const TrainingSettings& settings = session.settings;
  const uint32_t n = set.count;
  const uint32_t trained = settings.plotMem != 0 ? trainingPartOf(n) : n;
  const std::vector<ClassOutputs> names = outputClasses(session);
  reports.push_back(reportOn(net, "training", set.inputs, set.outputs, trained, settings.errorMargin, names));
  if (trained < n)
    reports.push_back(reportOn(net, "held-out", set.inputs + trained, set.outputs + trained, n - trained,
                               settings.errorMargin, names));
  if (options.reportSet)
    reports.push_back(reportOn(net, fileTitle(*options.reportSet), reportSet.inputs, reportSet.outputs, reportSet.count,
                               settings.errorMargin, names));
}

// `file` can be written; otherwise says so after `what` ("--output x.out").
bool writable(const std::string& what, const std::string& file) {
  AtomicFileWriter probe;  // its temporary is removed again
  if (probe.open(file)) return true;
  const auto& error = probe.error();
  reportError(what + " cannot be written" + (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

// Every output target can be written, before anything is trained: a run of hours must
// not end in a file that cannot be saved. The C export's header is one of them.
bool targetsWritable(const CliOptions& options) {
  bool ok = true;
  for (const OutputTarget& t : outputTargets(options))
    if (*t.file && !writable(std::string(t.option) + " " + messageFileName(**t.file), **t.file)) ok = false;
  if (options.exportC) {
    const std::string what = "--export-c " + messageFileName(*options.exportC);
    const std::string header = headerNameFor(*options.exportC);
    if (header == *options.exportC) {
      reportError(what + ": a C source file needs a name that does not end in \".h\"");
      ok = false;
    } else if (!writable(what + ": its header " + messageFileName(header), header)) {
      ok = false;
    }
  }
  return ok;
}

// The labelled set of --report-set can be opened, before anything is trained, as the
// output targets can be written.
bool reportSetReadable(const CliOptions& options) {
  if (!options.reportSet) return true;
  TextReader probe;
  if (probe.open(*options.reportSet)) return true;
  const auto& error = probe.openError();
  reportError("--report-set " + messageFileName(*options.reportSet) + " cannot be read" +
              (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

// The data files the network file named and that were read (its scale file too): no
// output may be one of them. The message is a usage error's; empty when none is.
std::optional<std::string> outputOverInput(const CliOptions& options, const Session& session) {
  const std::string of = " of " + messageFileName(options.networkFile);
  std::vector<RunFile> inputs;
  auto add = [&](const char* role, const std::string& name) {
    std::error_code ec;
    if (!name.empty() && std::filesystem::exists(name, ec)) inputs.push_back({role + of, name});
  };
  if (session.flags.trainingLoaded) add("the training file", session.settings.trainingFile);
  if (session.flags.testingLoaded) add("the testing file", session.settings.testFile);
  add("the weights file", session.settings.weightsFile);
  add("the scale file", scaleFileNameFor(options.networkFile));
  std::vector<RunFile> outputs = outputFiles(options);
  for (RunFile& f : outputs) f.name = messageFileName(f.name);
  return sameFileClash(outputs, inputs);
}

// The error history of the run.
bool saveHistory(Session& session, const std::string& file) {
  const FileStatus written = writeHistoryFile(session, file);
  if (written) return true;
  const auto& error = written.error;
  reportError("--save-history " + messageFileName(file) + " was not saved" +
              (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

// One save option and the session command that writes its file.
struct SaveOption {
  const char* option;
  const std::optional<std::string>& file;
  std::function<FileStatus(Session&, const std::string&)> write;
};

// Runs the save's command; false, after saying which file was not saved, when it did
// not write it. A command that said nothing is told as the desktop tells it.
bool save(Session& session, TrainerPort& port, const SaveOption& s) {
  const size_t before = port.told();
  const FileStatus written = s.write(session, *s.file);
  if (written) return true;
  if (port.told() == before) port.tellProblem(messages::couldNotWrite(*s.file, written.error));
  return false;
}

// One run and its saves; with --json its object goes into `doc`.
int train(const CliOptions& options, nlohmann::json& doc) {
  TrainerPort port(!options.quiet);
  Session session(&port);
  port.watch(session);
  session.random.fixSeed(options.seed);
  const std::vector<SaveOption> saves = {
      {"--save-weights", options.saveWeights, saveWeights},
      {"--output", options.output, testNetwork},
      {"--save-network", options.saveNetwork, saveNetwork},
      {"--export-onnx", options.exportOnnx,
       [](Session& s, const std::string& f) {
         return FileStatus{exportOnnx(s, f), std::nullopt};
       }},
      {"--export-c", options.exportC,
       [](Session& s, const std::string& f) {
         return FileStatus{exportC(s, f), std::nullopt};
       }},
  };
  // From here to the end a stop signal leaves the run to end its epoch and the saves to
  // finish (a signal during the loads stops the run at once); a second ends the program.
  catchStopSignals();
  if (!targetsWritable(options) || !reportSetReadable(options)) return 1;

  if (!openForRun(session, port, options)) return 1;
  const std::string networkName = messageFileName(options.networkFile);
  if (options.output && !session.flags.testingLoaded) {
    reportError("--output " + messageFileName(*options.output) + ": " + networkName +
                " names no testing file that could be loaded");
    return 1;
  }
  if (const auto clash = outputOverInput(options, session)) {
    reportError(*clash);
    return 2;
  }
  // Read now, as every other input: a set that cannot be used must not end a long run.
  struct HeldSet {
    PatternSet set;
    ~HeldSet() { releasePatterns(set); }
  } reportSet;
  if (options.reportSet && !readReportSet(session, *options.reportSet, reportSet.set)) return 1;
  applyRunOptions(session, options, true);

  ProgressLine progress(stderr);
  RunOutcome outcome;
  if (stopSignal() != 0) {
    // Stopped during the loads: no run starts (once started, its first epoch would end
    // before the Stop and count as learned).
    outcome.stopSent = true;
    session.trainingRun.stopReason = StopReason::Stopped;
  } else {
    const size_t before = port.told();
    outcome = runToTheEnd(session, options.threads ? static_cast<int32_t>(*options.threads) : 0,
                          options.quiet ? nullptr : &progress);
    // A message at the start (a network too big for memory) means no run, or one that
    // must not count.
    if (!outcome.ran || port.told() != before) {
      reportError("training could not start");
      return 1;
    }
  }
  progress.finish();
  const RunSummary summary = summaryOf(session, outcome);
  if (options.json) {
    doc["summary"] = toJson(summary);
  } else {
    std::printf("%s\n", summaryLine(summary).c_str());
    std::fflush(stdout);
  }
  const TrainingRun& run = session.trainingRun;
  if (run.epochCount == 0 && !outcome.stopSent) {
    reportError("the run ended before its first epoch");
    return 1;
  }

  // Stopped during the loads or the first epoch: nothing was learned, and what would be
  // saved must not replace a file that held a trained model. A warning: the run ended as
  // asked.
  const bool learned = run.epochCount > 0;
  if (!learned) {
    auto notSaved = [](const char* option, const std::string& file) {
      reportWarning(std::string(option) + " " + messageFileName(file) +
                    " was not saved: the run was stopped before its first epoch ended");
    };
    if (options.saveHistory) notSaved("--save-history", *options.saveHistory);
    for (const SaveOption& s : saves)
      if (s.file) notSaved(s.option, *s.file);
  }

  // The history records the run, a diverged one too.
  int status = 0;
  if (learned && options.saveHistory && !saveHistory(session, *options.saveHistory)) status = 1;

  // Weights that are not numbers would replace a good file with useless ones.
  if (learned && !std::isfinite(run.lastTrainingError.load())) {
    reportError("the run diverged: the RMS error is " + summary.rms);
    for (const SaveOption& s : saves)
      if (s.file)
        reportError(std::string(s.option) + " " + messageFileName(*s.file) + " was not saved: the run diverged");
    return 1;
  }

  for (const SaveOption& s : saves)
    if (learned && s.file && !save(session, port, s)) status = 1;
  if (options.report) {
    std::vector<SetReport> reports;
    makeReport(options, session, reportSet.set, reports);
    if (options.json) {
      doc["report"] = nlohmann::json::array();
      for (const SetReport& r : reports) doc["report"].push_back(toJson(r));
    } else {
      std::printf("\n%s", formatReport(reports).c_str());
    }
  }
  return status;
}

}  // namespace

int runTrainer(const CliOptions& options) {
  if (!options.mergeTrials.empty()) {
    if (const auto status = mergeSweepShards(options.mergeTrials, options.json)) return *status;
    return mergeTrials(options.mergeTrials, options.json);
  }
  for (const OutputTarget& t : outputTargets(options))
    if (*t.file) noteRunFile(**t.file);
  noteRunFile(options.networkFile);
  if (options.reportSet) noteRunFile(*options.reportSet);
  nameFilesByPath(true);
  const bool manyRuns = options.trials || options.sweep;
  // The trials are given their threads.
  if (const std::string ignored = ignoredThreadsWarning();
      !ignored.empty() && !options.threads && !manyRuns && profile.workerThread)
    reportWarning(ignored);

  nlohmann::json doc;
  if (options.sweep) return runSweep(options);
  if (options.trials) return runTrials(options);
  const int status = train(options, doc);
  // With --json one object comes out whatever the outcome, so that a script always has
  // one.
  if (options.json) {
    if (status != 0) doc["error"] = errorJson(status);
    std::printf("%s\n", doc.dump().c_str());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace corvalo
