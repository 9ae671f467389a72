// Train and Stop, and the hand-over between the training worker and the UI thread.
//
// The worker reaches the windows only through platform().callOnUiThread, which blocks
// it until the UI thread has run the call. Changes the panel makes to the network
// during a run (rate, momentum, bounds, method, Randomize, Perturb) are queued on the
// UI thread and applied there during a hand-over: the worker is then waiting between
// two epochs, so nothing else touches the network, and the method parameters that
// setMethod reads from `settings` are read on the thread that writes them. The queue
// is only ever touched by the UI thread and needs no lock; `changesPending` tells the
// worker to hand over after the epoch in progress.
//
// A blocking hand-over costs tens of microseconds (two thread switches; more under Qt),
// far more than a small epoch. So the figures are handed over at most every
// kFigureInterval, more often than a screen refreshes, and always at the end of
// the run, which shows the last epoch's figures; a queued change or a visible view is
// handed over at once.
//
// Corvalo16 has no worker: Train starts timer 1 (1 ms) on the main window and every
// tick runs one pass of the loop on the UI thread, drawing from the session's generator.
// Everything else the panel does then happens between two epochs, so changes apply at
// once, Stop ends the run at once, and only the Save Weights dialog, whose own loop
// would go on delivering ticks, pauses the timer.
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "core/engine/memory_limit.h"
#include "core/engine/run/run_driver.h"
#include "core/engine/run/run_threads.h"
#include "core/engine/run/worker_thread.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/commands.h"
#include "core/settings/profile.h"
#include "ui/desktop/session_view.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/report_window.h"
#include "ui/panel/status_line.h"
#include "ui/resources/ids.h"
#include "ui/view/decision_surface.h"

namespace corvalo {

namespace {

// UI-thread state of the run.
bool active = false;           // from Train until the end-of-run steps
int waiting = 0;               // stopRunAndWait calls in progress: Train is refused
int handoverDepth = 0;         // the worker waits for the call being handled
bool discardAfterRun = false;  // a topology edit during the run
std::vector<std::function<void(NeuralNet&)>> pending;
std::vector<std::function<void()>> pendingReads;  // readNetworkBetweenEpochs
WorkerThread worker;
size_t stackSize = 0;  // 0: workerStackSize()

// Read by the worker between epochs; written by the UI thread.
std::atomic<bool> changesPending{false};
std::atomic<bool> plotShown{false};  // the views' visibility, as of the last hand-over
std::atomic<bool> viewShown{false};

constexpr std::chrono::milliseconds kFigureInterval{10};

}  // namespace

void noteVisibility() {
  plotShown.store(errorPlotWindow && errorPlotWindow->isVisible(), std::memory_order_relaxed);
  const Window* surface = decisionSurfaceWindow();
  viewShown.store((networkViewWindow && networkViewWindow->isVisible()) || (surface && surface->isVisible()),
                  std::memory_order_relaxed);
}

namespace {

void applyPending() {
  if (network)
    for (auto& change : pending) change(*network);
  pending.clear();
  std::vector<std::function<void()>> reads;
  reads.swap(pendingReads);
  for (auto& read : reads) read();
  changesPending.store(false, std::memory_order_relaxed);
}

void showFigures(const FigureTexts& texts) {
  if (mainWindow == nullptr) return;
  Window& w = *mainWindow;
  w.setText(Id::EpochDisplay, texts.epoch);
  w.setText(Id::RmsErrorDisplay, texts.rmsError);
  w.setText(Id::MaxErrorDisplay, texts.maxError);
  w.setText(Id::CorrectDisplay, texts.correct);
  w.setText(Id::PercentDisplay, texts.percent);
}

// Steps that give the controls back, on the UI thread, once the worker no longer uses
// the network.
void endOfRun() {
  active = false;
  trainingRun.running = 0;
  applyPending();
  if (discardAfterRun) network.reset();
  discardAfterRun = false;
  if (mainWindow == nullptr) return;
  Window& w = *mainWindow;
  w.toolbarCheck(Id::Stop, true);
  refreshAllFields(w);  // the controls as the session's data have them, outside a run
  statusRunEnded(w);
  refreshReportWindow();
  refreshDecisionSurface();  // its last copy may be from before the last epochs
}

// The views are told of a new history entry when they are shown.
void notifyViews() {
  if (errorPlotWindow && errorPlotWindow->isVisible()) errorPlotWindow->send(Message{MessageType::User});
  if (networkViewWindow && networkViewWindow->isVisible()) networkViewWindow->send(Message{MessageType::User1});
  if (Window* surface = decisionSurfaceWindow(); surface && surface->isVisible())
    surface->send(Message{MessageType::User1});
}

// Runs `call` on the UI thread while the worker waits; every hand-over also applies
// the queued changes.
void handOver(const std::function<void()>& call) {
  platform().callOnUiThread([&call] {
    ++handoverDepth;
    call();
    applyPending();
    noteVisibility();
    --handoverDepth;
  });
}

// The run driver's reports, turned into hand-overs. Its members belong to the worker;
// the UI thread reads them only inside a hand-over.
class PanelObserver final : public RunObserver {
 public:
  void begin() {
    shown = false;
    epochs = 0;
  }
  void entryRecorded() override {
    if (!plotShown.load(std::memory_order_relaxed) && !viewShown.load(std::memory_order_relaxed)) return;
    handOver(notifyViews);
  }
  void epochDone(const EpochFigures& figures) override {
    latest = figures;
    ++epochs;
    const auto now = std::chrono::steady_clock::now();
    if (shown && now - lastShown < kFigureInterval && !changesPending.load(std::memory_order_acquire)) return;
    shown = true;
    lastShown = now;
    formatFigures(latest, texts);  // on the worker: the UI thread only copies them
    handOver([this] {
      showFigures(texts);
      if (mainWindow) statusEpoch(*mainWindow, latest.epoch, settings.epochs);
    });
  }
  void bestKept(const EpochFigures& figures) override { latest = figures; }
  void runEnded() override {
    if (epochs > 0) formatFigures(latest, texts);
    handOver([this] {
      if (epochs > 0) showFigures(texts);  // the last epoch's figures
      endOfRun();
    });
  }

 private:
  EpochFigures latest;
  FigureTexts texts{};
  uint32_t epochs = 0;  // epochs reported in this run
  bool shown = false;
  std::chrono::steady_clock::time_point lastShown;
};

PanelObserver observer;

// Corvalo16's reports, on the UI thread itself: every epoch's figures are shown.
class TickObserver final : public RunObserver {
 public:
  void entryRecorded() override { notifyViews(); }
  void epochDone(const EpochFigures& figures) override {
    FigureTexts texts;
    formatFigures(figures, texts);
    showFigures(texts);
    if (mainWindow) statusEpoch(*mainWindow, figures.epoch, settings.epochs);
  }
  void bestKept(const EpochFigures& figures) override {
    FigureTexts texts;
    formatFigures(figures, texts);
    showFigures(texts);
  }
  void runEnded() override { endOfRun(); }
};

TickObserver tickObserver;

// Ends a Corvalo16 run at once, between two epochs.
void endTimerRun(StopReason reason) {
  if (!active) return;
  if (mainWindow) mainWindow->stopTimer(kRunTimer);
  if (network) {
    endRun(desktop.run(), *network, trainingSet.inputs, trainingSet.outputs, trainingSet.count, reason, tickObserver);
    return;
  }
  trainingRun.stopReason = reason;  // no network to give back (never during a run)
  endOfRun();
}

bool timerPaused = false;

}  // namespace

void runTick() {
  if (!active) return;
  const StopReason reason = network ? trainingPass(desktop.run(), *network, trainingSet.inputs, trainingSet.outputs,
                                                   trainingSet.count, tickObserver)
                                    : StopReason::Stopped;
  if (reason != StopReason::None) endTimerRun(reason);
}

RunTimerPause::RunTimerPause(bool pause) {
  if (!pause || profile.workerThread || !active || timerPaused || !mainWindow) return;
  mainWindow->stopTimer(kRunTimer);
  timerPaused = paused_ = true;
}

RunTimerPause::~RunTimerPause() {
  if (!paused_) return;
  timerPaused = false;
  if (active && mainWindow) mainWindow->startTimer(kRunTimer, 1);
}

bool runActive() { return active; }
void setWorkerStackSize(size_t bytes) { stackSize = bytes; }

void stopRun() {
  trainingRun.running = 0;
  if constexpr (!profile.workerThread) endTimerRun(StopReason::Stopped);
}

void stopRunAndWait() {
  stopRun();
  // Inside a hand-over the worker waits for this very call: it cannot end now, and it
  // touches nothing until the call returns.
  if (handoverDepth > 0) return;
  ++waiting;
  if (active) platform().processEventsUntil([] { return !active; });
  worker.join();
  --waiting;
}

void changeNetwork(std::function<void(NeuralNet&)> change) {
  if (!network) return;
  if (active && profile.workerThread) {
    pending.push_back(std::move(change));
    changesPending.store(true, std::memory_order_release);
  } else {
    change(*network);
  }
}

void readNetworkBetweenEpochs(const std::function<void()>& read) {
  // Inside a hand-over the worker already waits for this thread; Corvalo16 is always
  // between two epochs here.
  if (!active || handoverDepth > 0 || !profile.workerThread) {
    read();
    return;
  }
  bool done = false;
  pendingReads.push_back([&] {
    read();
    done = true;
  });
  changesPending.store(true, std::memory_order_release);
  // The end of the run applies what is still queued, so this always ends.
  platform().processEventsUntil([&] { return done; });
}

void discardNetwork() {
  if (active) {
    discardAfterRun = true;
    return;
  }
  network.reset();
  showNetworkChange();
}

void showNetworkChange() {
  if (active) return;
  if (networkViewWindow != nullptr && networkViewWindow->isVisible()) networkViewWindow->repaint();
  refreshDecisionSurface();
}

void train(Window& w) {
  if (active || waiting > 0 || !flags.trainingLoaded) return;
  worker.join();  // the last run's thread, already past its last hand-over

  // Moving the focus to the window validates a field still being edited.
  w.setFocus(kNoId);
  readAllFields();
  refreshAllFields(w);

  // The session's own start of a run: the one a blocking train command makes too.
  const std::optional<int32_t> started = beginRun(desktop, 0);
  if (!started) return;
  const int32_t threads = *started;

  showSessionData(w, desktop, true);
  w.toolbarCheck(Id::Train, true);

  NeuralNet& net = *network;
  active = true;
  statusRunStarted(w);
  if constexpr (!profile.workerThread) {
    w.startTimer(kRunTimer, 1);
    return;
  }
  noteVisibility();
  observer.begin();
  trainingRun.networkInUse.store(true, std::memory_order_release);
  float** inputs = trainingSet.inputs;
  float** targets = trainingSet.outputs;
  const uint32_t count = trainingSet.count;
  // The worker's epochs draw from a generator of their own, fresh at every run, so that
  // a shuffle run repeats whatever the UI thread drew (Randomize and Perturb during the
  // run draw from the session's, on the UI thread). Corvalo16's ticks use the session's.
  if (!worker.start(
          [&net, inputs, targets, count, threads, draws = Random{}]() mutable {
            trainingWorker(desktop.run(draws), net, inputs, targets, count, observer, threads, desktop.splitWeights);
          },
          stackSize != 0 ? stackSize : workerStackSize())) {
    // As at the end of a run: the controls come back, nothing was trained.
    trainingRun.networkInUse.store(false, std::memory_order_release);
    endOfRun();
  }
}

}  // namespace corvalo
