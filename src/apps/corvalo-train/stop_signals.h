#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP (what schedulers and closed connections send) as
// the trainer takes them: the first asks the run to stop and lets what follows (saves,
// summary) finish; a second from the same sender ends the program at once, removing the
// temporaries of unfinished saves. Senders are two: the parent process, and everyone
// else. One event often arrives twice, once from each (a hangup from the terminal and
// from the shell that passes it on; a scheduler's SIGTERM to every process and the one
// the trials' parent passes on), and must stop the run only once.
namespace corvalo {

// Installs the handlers for the three signals; restoreStopSignals puts the defaults back.
void catchStopSignals();
void restoreStopSignals();

// The first of the signals that arrived since catchStopSignals, or 0.
int stopSignal();

// The summary's stop token for a run that the signal stopped: "interrupted" for Ctrl-C,
// "terminated" for the others.
const char* stopSignalToken(int signal);

}  // namespace corvalo
