#pragma once
// --trials: N independent runs of one network file from seeds S, S+1, ..., J at once.
//
// Each trial is a session of its own on a thread of its own in this process, its seed
// the thread's: a trial is then the very run that the same seed gives alone, whatever
// runs beside it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "apps/corvalo-train/options.h"
#include "apps/corvalo-train/trial_table.h"
#include "core/session/session.h"

namespace corvalo {

struct Trial {
  std::optional<TrialResult> result;
  bool ended = false;    // as a run alone ends with status 0
  std::string messages;  // told only when it failed
};

// One trial on this thread, on a session of its own: the run of `seed` alone. A sweep's
// `keys` (network-file lines) are read after the network file, before its data files.
// `after` is given the session once the trial has ended as a run alone ends.
Trial runTrial(const CliOptions& options, uint32_t seed, uint32_t threads, const std::string& keys = {},
               const std::function<void(Session&, Trial&)>& after = {});

// Checks once what every trial would meet (the files, a network too big for the
// memory), then prints one line per trial in seed order and the closing table (or with
// --json one object); the exit status: 1 when the check failed or a trial gave no
// result. The stop signals are caught from the check on: one that came starts no trial.
int runTrials(const CliOptions& options);

}  // namespace corvalo
