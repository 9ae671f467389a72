#pragma once
// --trials: N independent runs of one network file from seeds S, S+1, ..., J at once.
//
// The program's state (settings, pattern sets, the network, the run) is one per process,
// so each trial is a process of its own: this program again, with --seed and --json,
// whose summary is read from a pipe. A trial is then the very run that the same seed
// gives alone, whatever runs beside it, and a crash ends one trial, not the study.
#include "apps/corvalo-train/options.h"

namespace corvalo {

// Prints one line per trial in seed order and the closing table (or with --json one
// object); the exit status: 1 when a trial gave no result. The stop signals are caught
// (catchStopSignals) before the check of the trials: one that came starts no trial.
int runTrials(const CliOptions& options);

}  // namespace corvalo
