#pragma once
// The figures of one finished run, as the summary line and the JSON output give them.
#include <cstdint>
#include <optional>
#include <string>

#include "core/report/report.h"  // figureText: every figure of the trainer is written so

namespace corvalo {

struct RunSummary {
  uint32_t epochs = 0;
  bool hasFigures = false;  // an epoch has ended: the figures below exist
  // The figures as the desktop's panel shows them ("%f" or "%u" texts).
  std::string rms, max, correct, percent;
  // The loss trained on ("%f"), for a network of other units than sigmoid ones or with
  // weight decay: the default summary stays as it was. Empty: not shown.
  std::string loss;
  bool crossValidate = false;
  std::string testingRms;        // "%f"; under cross-validation only
  uint32_t bestEpoch = 0;        // 0: no epoch measured
  std::string bestTestingRms;    // "%f"
  bool keptBest = false;         // the network holds the best epoch's weights
  std::optional<uint32_t> seed;  // the seed the run's starting weights were drawn from
  std::string stop;              // "epochs", "tolerance", ..., "interrupted"
  bool collapsed = false;        // the same outputs for every pattern at the end
};

// "epochs=... rms=... max=... correct=... percent=...[ loss=...][ testing_rms=...][ best_epoch=...
// best_testing_rms=...][ seed=...] stop=...[ warning=collapsed]", without a line end.
std::string summaryLine(const RunSummary& s);

}  // namespace corvalo
