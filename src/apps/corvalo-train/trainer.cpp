#include "apps/corvalo-train/trainer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/report_set.h"
#include "apps/corvalo-train/same_file.h"
#include "apps/corvalo-train/stop_signals.h"
#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/summary.h"
#include "apps/corvalo-train/trial_table.h"
#include "apps/corvalo-train/trials.h"
#include "core/engine/random.h"
#include "core/engine/run/run_threads.h"
#include "core/engine/run/run_driver.h"
#include "core/export/export_model.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/files.h"
#include "core/formats/patterns.h"
#include "core/report/report.h"
#include "core/engine/run/training_run.h"
#include "core/formats/file_error.h"
#include "core/formats/state.h"
#include "core/formats/text_reader.h"
#include "core/formats/text_writer.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/platform/headless/headless.h"
#include "ui/platform/headless/progress_line.h"
#include "ui/resources/ids.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

// Runs one panel command; false when it showed a message box (the box itself has
// already gone to standard error) or left a file name that no dialog asked for.
template <class F>
bool quietly(HeadlessPlatform& hp, F&& command) {
  const size_t before = hp.messages.size();
  command();
  const bool leftOver = hp.queuedFileAnswers() > 0;
  hp.clearFileAnswers();
  return hp.messages.size() == before && !leftOver;
}

// The summary's stop token: Stop comes only from a stop signal here.
std::string stopToken(bool stopSent) {
  const StopReason reason = trainingRun.stopReason;
  if (stopSent && reason == StopReason::Stopped) return stopSignalToken(stopSignal());
  return stopToken(reason);
}

RunSummary collectSummary(Window& main, bool stopSent) {
  RunSummary s;
  s.epochs = trainingRun.epochCount;
  s.hasFigures = !main.text(Id::EpochDisplay).empty();
  s.rms = main.text(Id::RmsErrorDisplay);
  s.max = main.text(Id::MaxErrorDisplay);
  s.correct = main.text(Id::CorrectDisplay);
  s.percent = main.text(Id::PercentDisplay);
  s.crossValidate = settings.plotMem != 0;
  s.testingRms = figureText(trainingRun.lastTestingError.load());
  s.bestEpoch = trainingRun.bestEpoch;
  s.bestTestingRms = figureText(trainingRun.bestTestingError.load());
  s.keptBest = trainingRun.keptBest != 0;
  s.stop = stopToken(stopSent);
  if (network) s.seed = network->weightSeed();
  s.collapsed = trainingRun.collapsed != 0;
  return s;
}

// The report of --report: the patterns trained on, the held-out ones under
// cross-validation, and the --report-set read before the run.
void makeReport(const CliOptions& options, const PatternSet& reportSet, std::vector<SetReport>& reports) {
  if (!network) return;
  NeuralNet& net = *network;
  const uint32_t n = trainingSet.count;
  const uint32_t trained = settings.plotMem != 0 ? trainingPartOf(n) : n;
  reports.push_back(reportOn(net, "training", trainingSet.inputs, trainingSet.outputs, trained, settings.errorMargin));
  if (trained < n)
    reports.push_back(reportOn(net, "held-out", trainingSet.inputs + trained, trainingSet.outputs + trained,
                               n - trained, settings.errorMargin));
  if (options.reportSet)
    reports.push_back(reportOn(net, fileTitle(*options.reportSet), reportSet.inputs, reportSet.outputs,
                               reportSet.count, settings.errorMargin));
}

// The progress line's text: the figures of the epoch that ended last.
std::string progressText(Window& w, bool crossValidate) {
  std::string line = "epoch " + w.text(Id::EpochDisplay) + "  rms " + w.text(Id::RmsErrorDisplay) + "  max " +
                     w.text(Id::MaxErrorDisplay) + "  correct " + w.text(Id::CorrectDisplay) + " (" +
                     w.text(Id::PercentDisplay) + " %)";
  if (crossValidate) line += "  testing rms " + figureText(trainingRun.lastTestingError.load());
  return line;
}

// One save option: the panel command that writes its file, and the kind of dialog
// that asks for the name (its default extension).
struct SaveOption {
  const char* option;
  const std::optional<std::string>& file;
  const char* kind;
  const char* command;  // as the user knows it
  int button;           // kNoId for a menu command
  int menuCommand = kNoId;
};

// Clicks the button, or gives the menu command; false when the click was lost (or the
// menu item is disabled).
bool runCommand(HeadlessWindow& main, const SaveOption& s) {
  if (s.button != kNoId) return main.click(s.button);
  return main.command(s.menuCommand);
}

// `file` can be written; otherwise says so after `what` ("--output x.out").
bool writable(const std::string& what, const std::string& file) {
  AtomicFileWriter probe;  // its temporary is removed again
  if (probe.open(file)) return true;
  const auto error = takeFileError();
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
  const auto error = takeFileError();
  reportError("--report-set " + messageFileName(*options.reportSet) + " cannot be read" +
              (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

// The data files the network file named and that were read (its scale file too): no
// output may be one of them. The message is a usage error's; empty when none is.
std::optional<std::string> outputOverInput(const CliOptions& options) {
  const std::string of = " of " + messageFileName(options.networkFile);
  std::vector<RunFile> inputs;
  auto add = [&](const char* role, const std::string& name) {
    std::error_code ec;
    if (!name.empty() && std::filesystem::exists(name, ec)) inputs.push_back({role + of, name});
  };
  if (flags.trainingLoaded) add("the training file", settings.trainingFile);
  if (flags.testingLoaded) add("the testing file", settings.testFile);
  add("the weights file", settings.weightsFile);
  add("the scale file", scaleFileNameFor(options.networkFile));
  std::vector<RunFile> outputs = outputFiles(options);
  for (RunFile& f : outputs) f.name = messageFileName(f.name);
  return sameFileClash(outputs, inputs);
}

// The error history of the run, written directly (no panel command writes it).
bool saveHistory(const std::string& file) {
  if (writeHistoryFile(desktop, file)) return true;
  const auto error = takeFileError();
  reportError("--save-history " + messageFileName(file) + " was not saved" +
              (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

// Runs the save's command with its file name queued for its kind of dialog only.
// False, after saying which file was not saved and why, when the command did not
// write it.
bool save(HeadlessPlatform& hp, HeadlessWindow& main, const SaveOption& s) {
  const std::string name = messageFileName(*s.file);
  hp.queueSaveFile(*s.file, s.kind);
  const size_t before = hp.messages.size();
  const bool carried = runCommand(main, s);
  const bool asked = hp.queuedFileAnswers() == 0;
  hp.clearFileAnswers();
  if (!asked) {
    std::string why = "the " + std::string(s.command) + " command asked for no file";
    if (!carried && s.button == kNoId)
      why = "the " + std::string(s.command) + " menu item is disabled";
    else if (!carried)
      why = main.isEnabled(s.button) ? "a field that refused its value kept the focus"
                                     : "the " + std::string(s.command) + " button is disabled";
    reportError(std::string(s.option) + " " + name + " was not saved: " + why);
    return false;
  }
  if (hp.messages.size() == before) return true;
  // The boxes have been printed; make sure one of them names the file.
  bool named = false;
  for (size_t i = before; i < hp.messages.size(); ++i)
    named = named || hp.messages[i].text.find(name) != std::string::npos;
  if (!named) reportError(std::string(s.option) + " " + name + " was not saved");
  return false;
}

// Opens the network file with its data files; false after saying why there can be no
// run.
bool openNetwork(HeadlessPlatform& hp, HeadlessWindow& main, const CliOptions& options) {
  hp.queueOpenFile(options.networkFile, "net");
  if (!quietly(hp, [&] { main.command(Id::OpenNetwork); })) return false;
  if (!flags.trainingLoaded) {
    reportError(messageFileName(options.networkFile) + " names no training file that could be loaded");
    return false;
  }
  return true;
}

// The options that shape the run, in place of the network file's settings.
void applyRunOptions(HeadlessWindow& main, const CliOptions& options) {
  if (options.method) settings.methodName = *options.method;
  if (options.epochs) settings.epochs = *options.epochs;
  if (options.keepBest) settings.keepBest = 1;
  if (options.patience) settings.patience = *options.patience;
  if ((settings.keepBest != 0 || settings.patience != 0) && settings.plotMem == 0)
    reportWarning("keep-best and patience act only under cross-validation ([PLOTMEM] 1 in " +
                  messageFileName(options.networkFile) + ")");
  refreshAllFields(main);
}

// What every trial would meet, found once before the first: the files, and a network
// too big for the memory.
int checkTrials(HeadlessPlatform& hp, HeadlessWindow& main, const CliOptions& options) {
  int status = 0;
  if (!openNetwork(hp, main, options)) {
    status = 1;
  } else {
    applyRunOptions(main, options);
    if (const auto shortage = memoryShortage(desktop.network.get(), settings.layerCount, settings.layerSizes)) {
      reportError(*shortage);
      status = 1;
    }
  }
  // The trials load their own: this process holds no copy while they run.
  network.reset();
  releasePatterns(trainingSet);
  releasePatterns(testingSet);
  return status;
}

// One run and its saves; with --json its object goes into `doc`.
int train(HeadlessPlatform& hp, HeadlessWindow& main, const CliOptions& options, nlohmann::json& doc) {
  const std::vector<SaveOption> saves = {
      {"--save-weights", options.saveWeights, "wts", "Save Weights", Id::SaveWeights},
      {"--output", options.output, "out", "Test", Id::Test},
      {"--save-network", options.saveNetwork, "net", "Save Network As", kNoId, Id::SaveNetworkAs},
      {"--export-onnx", options.exportOnnx, "onnx", "Export ONNX", kNoId, Id::ExportOnnx},
      {"--export-c", options.exportC, "c", "Export C Source", kNoId, Id::ExportCSource},
  };
  // From here to the end a stop signal leaves the run to end its epoch and the saves to
  // finish (a signal during the loads stops the run at once); a second ends the program.
  struct StopSignalsCaught {
    StopSignalsCaught() { catchStopSignals(); }
    ~StopSignalsCaught() { restoreStopSignals(); }
  } caught;
  if (!targetsWritable(options) || !reportSetReadable(options)) return 1;

  if (!openNetwork(hp, main, options)) return 1;
  const std::string networkName = messageFileName(options.networkFile);
  if (options.output && !flags.testingLoaded) {
    reportError("--output " + messageFileName(*options.output) + ": " + networkName +
                " names no testing file that could be loaded");
    return 1;
  }
  if (const auto clash = outputOverInput(options)) {
    reportError(*clash);
    return 2;
  }
  // Read now, as every other input: a set that cannot be used must not end a long run.
  struct HeldSet {
    PatternSet set;
    ~HeldSet() { releasePatterns(set); }
  } reportSet;
  if (options.reportSet && !readReportSet(*options.reportSet, reportSet.set)) return 1;
  applyRunOptions(main, options);

  ProgressLine progress(stderr);
  const bool crossValidate = settings.plotMem != 0;
  bool stopSent = false;
  if (stopSignal() != 0) {
    // Stopped during the loads: no run starts (once started, its first epoch would end
    // before the Stop and count as learned).
    stopSent = true;
    trainingRun.stopReason = StopReason::Stopped;
  } else {
    const size_t before = hp.messages.size();
    // A box at Train (a refused value, a network too big for memory) means no run, or
    // one that must not count; without a box, a run must have started.
    if (!main.click(Id::Train) || hp.messages.size() != before || !runActive()) {
      reportError("training could not start");
      return 1;
    }
  }
  hp.processEventsUntil([&] {
    if (stopSignal() != 0 && !stopSent) {
      stopSent = true;
      main.click(Id::Stop);
    }
    // Until an epoch has ended there is nothing to show.
    if (!options.quiet && progress.due() && !main.text(Id::EpochDisplay).empty())
      progress.update(progressText(main, crossValidate));
    return !runActive();
  });
  if (!options.quiet && !main.text(Id::EpochDisplay).empty()) progress.update(progressText(main, crossValidate));
  progress.finish();
  const RunSummary summary = collectSummary(main, stopSent);
  if (options.json) {
    doc["summary"] = toJson(summary);
  } else {
    std::printf("%s\n", summaryLine(summary).c_str());
    std::fflush(stdout);
  }
  if (trainingRun.epochCount == 0 && !stopSent) {
    reportError("the run ended before its first epoch");
    return 1;
  }

  // Stopped during the loads or the first epoch: nothing was learned, and what would be
  // saved must not replace a file that held a trained model. A warning: the run ended as
  // asked.
  const bool learned = trainingRun.epochCount > 0;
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
  if (learned && options.saveHistory && !saveHistory(*options.saveHistory)) status = 1;

  // Weights that are not numbers would replace a good file with useless ones.
  const float rms = trainingRun.lastTrainingError;
  if (learned && !std::isfinite(rms)) {
    reportError("the run diverged: the RMS error is " + main.text(Id::RmsErrorDisplay));
    for (const SaveOption& s : saves)
      if (s.file)
        reportError(std::string(s.option) + " " + messageFileName(*s.file) +
                    " was not saved: the run diverged");
    return 1;
  }

  for (const SaveOption& s : saves)
    if (learned && s.file && !save(hp, main, s)) status = 1;
  if (options.report) {
    std::vector<SetReport> reports;
    makeReport(options, reportSet.set, reports);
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
  if (!options.mergeTrials.empty()) return mergeTrials(options.mergeTrials, options.json);
  for (const OutputTarget& t : outputTargets(options))
    if (*t.file) noteRunFile(**t.file);
  noteRunFile(options.networkFile);
  if (options.reportSet) noteRunFile(*options.reportSet);
  HeadlessPlatform hp;
  hp.throwOnExit = false;
  hp.onMessage = reportMessage;
  hp.defaultAnswer = Answer::No;  // nothing ever blocks
  hp.progressLines = !options.quiet;  // a load longer than a second shows how far it is
  setPlatform(&hp);
  nameFilesByPath(true);
  if (options.seed) setFixedSeed(*options.seed);
  if (options.threads) setRunThreads(static_cast<int32_t>(*options.threads));
  // The trials are given their threads.
  if (const std::string ignored = ignoredThreadsWarning();
      !ignored.empty() && !options.threads && !options.trials && profile.workerThread)
    reportWarning(ignored);

  // A stop signal during the check of the trials (a long load) starts none of them, and
  // the (empty) table still comes out; train() catches them for a single run.
  if (options.trials) catchStopSignals();
  ProgramWindows windows;
  int status = 0;
  nlohmann::json doc;
  if (startProgram(windows, status)) {
    auto* main = dynamic_cast<HeadlessWindow*>(windows.main.get());
    status = main == nullptr         ? 1
             : options.trials        ? checkTrials(hp, *main, options)
                                     : train(hp, *main, options, doc);
    endProgram(windows);
  }
  setPlatform(nullptr);
  // The trials run once the check has released what it loaded.
  if (options.trials && status == 0) return runTrials(options);
  if (options.trials) restoreStopSignals();
  // With --json one object comes out whatever the outcome, so that a script (or a
  // trial's parent) always has one.
  if (options.json) {
    if (status != 0) doc["error"] = errorJson(status);
    std::printf("%s\n", doc.dump().c_str());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace corvalo
