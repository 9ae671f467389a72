#include "apps/corvalo-train/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "core/formats/text_writer.h"

namespace corvalo {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the threads of the trials too: a lock-free atomic, which a handler may write.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
volatile std::sig_atomic_t fromParent = 0;
volatile std::sig_atomic_t fromOthers = 0;
pid_t parent = 0;

extern "C" void onStopSignal(int signal, siginfo_t* info, void*) {
  // si_pid means a sender only for a signal sent by a process (si_code <= 0).
  const bool byParent = info != nullptr && info->si_code <= 0 && info->si_pid == parent;
  volatile std::sig_atomic_t& count = byParent ? fromParent : fromOthers;
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  count = count + 1;
  if (count < 2) return;
  removeUnfinishedTemporaries();
  // Blocked while the handler runs; delivered with the default action once it returns.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

void catchStopSignals() {
  firstSignal.store(0);
  fromParent = 0;
  fromOthers = 0;
  parent = getppid();
  struct sigaction action {};
  action.sa_sigaction = onStopSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);  // one handler at a time
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : kStopSignals) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int stopSignal() { return firstSignal.load(std::memory_order_relaxed); }

const char* stopSignalToken(int signal) { return signal == SIGINT ? "interrupted" : "terminated"; }

}  // namespace corvalo
