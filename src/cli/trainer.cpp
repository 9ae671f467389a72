#include "cli/trainer.h"

#include <csignal>
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/random.h"
#include "engine/run/run_threads.h"
#include "engine/run/training_run.h"
#include "settings/settings.h"
#include "files/files.h"
#include "files/state.h"
#include "panel/panel.h"
#include "panel/panel_internal.h"
#include "platform/headless/headless.h"
#include "resources/ids.h"

namespace corvalo {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int) { interruptRequested = 1; }

// Runs one panel command; false when it showed a message box (the box itself has
// already gone to standard error).
template <class F>
bool quietly(HeadlessPlatform& hp, F&& command) {
  const size_t before = hp.messages.size();
  command();
  return hp.messages.size() == before;
}

std::string stopReason(bool interrupted) {
  if (interrupted) return "interrupted";
  // The loop tests the conditions in this order after the last epoch.
  if (trainingRun.epochCount >= settings.epochs) return "epochs";
  const float rms = trainingRun.lastTrainingError;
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

int train(HeadlessPlatform& hp, HeadlessWindow& main, const CliOptions& options) {
  hp.queueOpenFile(options.networkFile);
  if (!quietly(hp, [&] { main.command(Id::OpenNetwork); })) return 1;
  if (!flags.trainingLoaded) {
    std::fprintf(stderr, "Error: %s names no training file that could be loaded\n",
                 options.networkFile.c_str());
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
  if (!main.click(Id::Train)) {
    std::fprintf(stderr, "Error: training could not start\n");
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

  const bool crossValidate = settings.plotMem != 0;
  std::printf("epochs=%u rms=%s max=%s correct=%s percent=%s", trainingRun.epochCount.load(),
              main.text(Id::RmsErrorDisplay).c_str(), main.text(Id::MaxErrorDisplay).c_str(),
              main.text(Id::CorrectDisplay).c_str(), main.text(Id::PercentDisplay).c_str());
  if (crossValidate)
    std::printf(" testing_rms=%f", static_cast<double>(trainingRun.lastTestingError.load()));
  std::printf(" stop=%s\n", stopReason(stopSent).c_str());
  std::fflush(stdout);

  int status = 0;
  if (options.saveWeights) {
    hp.queueSaveFile(*options.saveWeights);
    if (!quietly(hp, [&] { main.click(Id::SaveWeights); })) status = 1;
  }
  if (options.output) {
    hp.queueSaveFile(*options.output);
    if (!quietly(hp, [&] { main.click(Id::Test); })) status = 1;
  }
  if (options.saveNetwork) {
    hp.queueSaveFile(*options.saveNetwork);
    if (!quietly(hp, [&] { main.command(Id::SaveNetworkAs); })) status = 1;
  }
  if (options.saveHistory && !writeHistoryFile(*options.saveHistory)) {
    std::fprintf(stderr, "Error: Could not write file %s!\n", options.saveHistory->c_str());
    status = 1;
  }
  return status;
}

}  // namespace

int runTrainer(const CliOptions& options) {
  HeadlessPlatform hp;
  hp.throwOnExit = false;
  hp.echoMessages = true;
  hp.defaultAnswer = Answer::No;  // nothing ever blocks
  setPlatform(&hp);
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
