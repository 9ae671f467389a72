#pragma once
// The steps of one run of corvalo-train on its own session, shared by a single run and
// each trial: open the network file, take the run's options, train to the end, sum up.
#include <cstdint>
#include <optional>

#include "apps/corvalo-train/options.h"
#include "apps/corvalo-train/summary.h"
#include "apps/corvalo-train/trainer_port.h"
#include "core/engine/run/run_driver.h"
#include "core/session/session.h"

namespace corvalo {

class ProgressLine;

// Opens the network file with the data files it names; false, after saying why through
// the port, when there can be no run: the file or one it names gave a message, or no
// training file could be loaded.
// A sweep's `keys` (network-file lines) are read after the network file, before its data.
bool openForRun(Session& session, TrainerPort& port, const CliOptions& options, const std::string& keys = {});

// A sweep's combination as network-file lines, read onto the settings as the network
// file's own lines are; false when they were refused or gave a message (told through the
// port). A network of the weights file that no longer fits the settings goes. (How a
// sweep checks its values on settings already opened.)
bool takeNetworkKeys(Session& session, TrainerPort& port, const std::string& keys);

// The options that shape the run, in place of the network file's settings; with `warn`,
// says when keep-best and patience can do nothing.
void applyRunOptions(Session& session, const CliOptions& options, bool warn);

struct RunOutcome {
  bool ran = false;                  // the run started (its refusal was told)
  bool stopSent = false;             // a stop signal stopped it
  std::optional<EpochFigures> last;  // the last epoch's figures, or the kept best's
};

// Trains until the run ends; a stop signal ends it after the epoch under way. Each
// epoch's figures go to `progress` when it is given. `threads` 0: the session's. As on
// the desktop, Corvalo32 trains on a thread of its own and Corvalo16 on the caller's.
RunOutcome runToTheEnd(Session& session, int32_t threads, ProgressLine* progress);

// The summary line's figures: those of the run's last epoch, as the panel shows them.
RunSummary summaryOf(const Session& session, const RunOutcome& outcome);

}  // namespace corvalo
