#pragma once
// corvalo-train: the control panel's own commands on the headless platform, driven from
// the command line.
#include "apps/corvalo-train/options.h"

namespace corvalo {

// Opens, trains, saves; the process exit status (0 after a run, 1 when a file cannot be
// read or written or its content is refused).
int runTrainer(const CliOptions& options);

}  // namespace corvalo
