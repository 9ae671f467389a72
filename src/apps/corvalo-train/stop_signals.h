#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP (what schedulers and closed connections send) as
// the trainer takes them: the first asks the run to stop and lets what follows (saves,
// summary) finish; a second from the same sender ends the program at once, removing the
// temporaries of unfinished saves. Senders are two: the parent process, and everyone
// else. One event often arrives twice, once from each (a hangup from the terminal and
// from the shell that passes it on; a scheduler's SIGTERM to every process and the one
// its parent passes on), and must stop the run only once.
#include <signal.h>

namespace corvalo {

// Installs the handlers for the three signals. They stay until the program ends: a
// signal that arrives late (the second sender of one hangup, a Ctrl-C as the run ends)
// must not kill it with the default action before its summary or table is written.
void catchStopSignals();

// While one lives, the calling thread and the threads it starts do not take the
// signals: they go to a thread that waits for the others (the main thread), so that one
// event sent twice at once (a timeout's kill of the program and of its group) stays one
// pending signal instead of reaching two threads as two.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// The first of the signals that arrived since catchStopSignals, or 0.
int stopSignal();

// The summary's stop token for a run that the signal stopped: "interrupted" for Ctrl-C,
// "terminated" for the others.
const char* stopSignalToken(int signal);

}  // namespace corvalo
