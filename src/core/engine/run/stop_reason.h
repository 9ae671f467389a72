#pragma once
// Why a training run ended, for the summary line, the status line and reports.
#include <cstdint>

namespace corvalo {

enum class StopReason : int32_t {
  None = 0,    // no run has ended yet
  Stopped,     // Stop, Exit, Close or Ctrl-C
  EpochLimit,  // the epoch limit was reached
  Tolerance,   // the RMS error fell to the tolerance
  AllCorrect,  // every pattern was correct
  Patience,    // the testing error did not improve for `patience` epochs
  NotANumber,  // the RMS error is not a number: the run diverged
  Infinite,    // the RMS error is infinite: the run diverged
};

// The summary line's token: "stopped", "epochs", "tolerance", "all-correct",
// "patience", "nan", "inf" ("" for None).
const char* stopToken(StopReason reason);

// The sentence a status line shows: "epoch limit", "tolerance reached", ...
const char* stopText(StopReason reason);

}  // namespace corvalo
