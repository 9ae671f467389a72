#pragma once
// --sweep KEYS: the runs of every combination of network-file values (or of K drawn
// ones), each combination --trials N times from seeds S, S+1, ..., J runs at once, each
// run a session of its own on a thread of its own, as a trial is.
#include "apps/corvalo-train/options.h"

namespace corvalo {

// Checks the KEYS and every combination before the first run (a refused value stops the
// sweep, status 2, naming the key and value), then prints a line per run in the order
// of the run list and the ranked table (with --json one object), or with --slurm
// writes the jobs that run it. The exit status: 1 when a file cannot be read or
// written, or a run gave no result.
int runSweep(const CliOptions& options);

}  // namespace corvalo
