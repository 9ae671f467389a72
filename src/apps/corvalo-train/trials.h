#pragma once
// --trials: N independent runs of one network file from seeds S, S+1, ..., J at once.
//
// Each trial is a session of its own on a thread of its own in this process, its seed
// the thread's: a trial is then the very run that the same seed gives alone, whatever
// runs beside it.
#include "apps/corvalo-train/options.h"

namespace corvalo {

// Checks once what every trial would meet (the files, a network too big for the
// memory), then prints one line per trial in seed order and the closing table (or with
// --json one object); the exit status: 1 when the check failed or a trial gave no
// result. The stop signals are caught from the check on: one that came starts no trial.
int runTrials(const CliOptions& options);

}  // namespace corvalo
