#include "cli/trainer.h"

#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/report.h"
#include "engine/random.h"
#include "engine/run/run_threads.h"
#include "engine/run/training_run.h"
#include "files/file_error.h"
#include "files/files.h"
#include "files/state.h"
#include "files/text_writer.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/headless/headless.h"
#include "resources/ids.h"
#include "settings/settings.h"

namespace corvalo {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int) { interruptRequested = 1; }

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

std::string stopReason(bool interrupted) {
  if (interrupted) return "interrupted";
  const float rms = trainingRun.lastTrainingError;
  if (std::isnan(rms)) return "nan";
  // The loop tests the conditions in this order after the last epoch.
  if (trainingRun.epochCount >= settings.epochs) return "epochs";
  if (!(rms > settings.tolerance)) return "tolerance";
  return "all-correct";
}

class ProgressLine {
 public:
  explicit ProgressLine(bool on) : on_(on) {}
  void update(Window& w, bool crossValidate) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    if (w.text(Id::EpochDisplay).empty()) return;  // no epoch has ended yet
    last_ = now;
    std::string line = "epoch " + w.text(Id::EpochDisplay) + "  rms " + w.text(Id::RmsErrorDisplay) +
                       "  max " + w.text(Id::MaxErrorDisplay) + "  correct " +
                       w.text(Id::CorrectDisplay) + " (" + w.text(Id::PercentDisplay) + " %)";
    if (crossValidate) {
      char testing[64];
      std::snprintf(testing, sizeof testing, "  testing rms %f",
                    static_cast<double>(trainingRun.lastTestingError.load()));
      line += testing;
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    shown_ = true;
  }
  void finish() {
    if (shown_) std::fputc('\n', stderr);
  }

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// One save option: the panel command that writes its file, and the kind of dialog
// that asks for the name (its default extension).
struct SaveOption {
  const char* option;
  const std::optional<std::string>& file;
  const char* kind;
  const char* command;  // as the user knows it
  int button;           // kNoId for a menu command
};

// Clicks the button, or gives the menu command; false when the click was lost.
bool runCommand(HeadlessWindow& main, const SaveOption& s) {
  if (s.button != kNoId) return main.click(s.button);
  main.command(Id::SaveNetworkAs);
  return true;
}

// Every output target can be written, before anything is trained: a run of hours must
// not end in a file that cannot be saved.
bool targetsWritable(const CliOptions& options) {
  bool ok = true;
  for (const OutputTarget& t : outputTargets(options)) {
    if (!*t.file) continue;
    AtomicFileWriter probe;  // its temporary is removed again
    if (probe.open(**t.file)) continue;
    const auto error = takeFileError();
    reportError(std::string(t.option) + " " + messageFileName(**t.file) + " cannot be written" +
                (error ? " (" + error->reason + ")" : std::string()));
    ok = false;
  }
  return ok;
}

// The error history of the run, written directly (no panel command writes it).
bool saveHistory(const std::string& file) {
  if (writeHistoryFile(file)) return true;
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
    if (!carried)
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

void printSummary(HeadlessWindow& main, bool interrupted) {
  std::printf("epochs=%u", trainingRun.epochCount.load());
  // Before the first epoch has ended there are no figures to show.
  if (!main.text(Id::EpochDisplay).empty()) {
    std::printf(" rms=%s max=%s correct=%s percent=%s", main.text(Id::RmsErrorDisplay).c_str(),
                main.text(Id::MaxErrorDisplay).c_str(), main.text(Id::CorrectDisplay).c_str(),
                main.text(Id::PercentDisplay).c_str());
    if (settings.plotMem != 0)
      std::printf(" testing_rms=%f", static_cast<double>(trainingRun.lastTestingError.load()));
  }
  std::printf(" stop=%s\n", stopReason(interrupted).c_str());
  std::fflush(stdout);
}

int train(HeadlessPlatform& hp, HeadlessWindow& main, const CliOptions& options) {
  const std::vector<SaveOption> saves = {
      {"--save-weights", options.saveWeights, "wts", "Save Weights", Id::SaveWeights},
      {"--output", options.output, "out", "Test", Id::Test},
      {"--save-network", options.saveNetwork, "net", "Save Network As", kNoId},
  };
  if (!targetsWritable(options)) return 1;

  hp.queueOpenFile(options.networkFile, "net");
  if (!quietly(hp, [&] { main.command(Id::OpenNetwork); })) return 1;
  const std::string networkName = messageFileName(options.networkFile);
  if (!flags.trainingLoaded) {
    reportError(networkName + " names no training file that could be loaded");
    return 1;
  }
  if (options.output && !flags.testingLoaded) {
    reportError("--output " + messageFileName(*options.output) + ": " + networkName +
                " names no testing file that could be loaded");
    return 1;
  }
  if (options.method) settings.methodName = *options.method;
  if (options.epochs) settings.epochs = *options.epochs;
  refreshAllFields(main);

  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  ProgressLine progress(!options.quiet);
  const size_t before = hp.messages.size();
  if (!main.click(Id::Train) || hp.messages.size() != before) {
    reportError("training could not start");
    signal(SIGINT, SIG_DFL);
    return 1;
  }
  bool stopSent = false;
  hp.processEventsUntil([&] {
    if (interruptRequested && !stopSent) {
      stopSent = true;
      main.click(Id::Stop);
    }
    progress.update(main, settings.plotMem != 0);
    return !runActive();
  });
  signal(SIGINT, SIG_DFL);
  progress.finish();
  printSummary(main, stopSent);
  if (trainingRun.epochCount == 0 && !stopSent) {
    reportError("the run ended before its first epoch");
    return 1;
  }

  // The history records the run, a diverged one too.
  int status = 0;
  if (options.saveHistory && !saveHistory(*options.saveHistory)) status = 1;

  // Weights that are not numbers would replace a good file with useless ones.
  const float rms = trainingRun.lastTrainingError;
  if (trainingRun.epochCount > 0 && !std::isfinite(rms)) {
    reportError("the run diverged: the RMS error is " + main.text(Id::RmsErrorDisplay));
    for (const SaveOption& s : saves)
      if (s.file)
        reportError(std::string(s.option) + " " + messageFileName(*s.file) +
                    " was not saved: the run diverged");
    return 1;
  }

  for (const SaveOption& s : saves)
    if (s.file && !save(hp, main, s)) status = 1;
  return status;
}

}  // namespace

int runTrainer(const CliOptions& options) {
  HeadlessPlatform hp;
  hp.throwOnExit = false;
  hp.onMessage = reportMessage;
  hp.defaultAnswer = Answer::No;  // nothing ever blocks
  setPlatform(&hp);
  nameFilesByPath(true);
  if (options.seed) setFixedSeed(*options.seed);
  if (options.threads) setRunThreads(static_cast<int32_t>(*options.threads));

  ProgramWindows windows;
  int status = 0;
  if (!startProgram(windows, status)) return status;
  auto* main = dynamic_cast<HeadlessWindow*>(windows.main.get());
  if (main == nullptr) return 1;
  status = train(hp, *main, options);
  endProgram(windows);
  setPlatform(nullptr);
  return status;
}

}  // namespace corvalo
