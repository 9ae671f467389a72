#pragma once
// --html FILE: a sweep's report page, one file that any browser opens (no script, no
// file beside it): the ranked table as the sweep prints it and the error curves of the
// best runs as plots.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/corvalo-train/sweep_table.h"

namespace corvalo {

// The error history of one run, as its error plot holds it.
struct RunHistory {
  std::vector<uint32_t> epochs;  // the epoch of each entry
  std::vector<float> training;   // the training RMS error at it
  std::vector<float> testing;    // the held-out error, under cross-validation (else empty)
};

// The page: `histories[i]` belongs to `runs[i]`; the best seed of each of the `plotted`
// best combinations is plotted.
std::string sweepHtml(const SweepPlan& plan, const std::vector<SweepRun>& runs,
                      const std::vector<RunHistory>& histories, size_t plotted = 3);

}  // namespace corvalo
