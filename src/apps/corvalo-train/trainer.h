#pragma once
// corvalo-train: a session's commands, driven from the command line.
#include "apps/corvalo-train/options.h"

namespace corvalo {

// Opens, trains, saves; the process exit status (0 after a run, 1 when a file cannot be
// read or written or its content is refused).
int runTrainer(const CliOptions& options);

}  // namespace corvalo
