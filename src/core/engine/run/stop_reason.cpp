/*
 * Maps a stop reason to a short token or a readable phrase through two parallel switches. Both
 * return string literals, which live as long as the program, so callers must not free them.
 */
#include "core/engine/run/stop_reason.h"

namespace corvalo {

const char* stopToken(StopReason reason) {
  switch (reason) {
    case StopReason::None: return "";
    case StopReason::Stopped: return "stopped";
    case StopReason::EpochLimit: return "epochs";
    case StopReason::Tolerance: return "tolerance";
    case StopReason::AllCorrect: return "all-correct";
    case StopReason::Patience: return "patience";
    case StopReason::NotANumber: return "nan";
    case StopReason::Infinite: return "inf";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // when a new reason lacks a case.
  return "";
}

const char* stopText(StopReason reason) {
  switch (reason) {
    case StopReason::None: return "";
    case StopReason::Stopped: return "stopped";
    case StopReason::EpochLimit: return "epoch limit reached";
    case StopReason::Tolerance: return "tolerance reached";
    case StopReason::AllCorrect: return "every pattern correct";
    case StopReason::Patience: return "no improvement";
    case StopReason::NotANumber: return "error not a number";
    case StopReason::Infinite: return "error infinite";
  }
  return "";
}

}  // namespace corvalo
