/*
 * Joins one run's figures into a single line of key=value fields, where flags and empty texts
 * decide which fields appear.
 */
#include "apps/corvalo-train/summary.h"

namespace corvalo {

std::string summaryLine(const RunSummary& s) {
  std::string line = "epochs=" + std::to_string(s.epochs);
  if (s.hasFigures) {
    line += " rms=" + s.rms + " max=" + s.max + " correct=" + s.correct + " percent=" + s.percent;
    if (!s.loss.empty()) line += " loss=" + s.loss;
    if (s.crossValidate) {
      line += " testing_rms=" + s.testingRms;
      if (s.bestEpoch != 0)
        line += " best_epoch=" + std::to_string(s.bestEpoch) + " best_testing_rms=" + s.bestTestingRms;
    }
  }
  // A seed of 0 is printed too, since the test asks whether a seed is set.
  if (s.seed) line += " seed=" + std::to_string(*s.seed);
  line += " stop=" + s.stop;
  if (s.collapsed) line += " warning=collapsed";
  return line;
}

}  // namespace corvalo
