/*
 * Builds the JSON objects for a run's summary and for an error, leaving out summary keys that have
 * no figure.
 */
#include "apps/corvalo-train/json.h"

#include <cstdlib>

#include "apps/corvalo-train/report.h"

namespace corvalo {

nlohmann::json toJson(const RunSummary& s) {
  nlohmann::json j;
  j["epochs"] = s.epochs;
  if (s.hasFigures) {
    j["rms"] = figureJson(s.rms);
    j["max"] = figureJson(s.max);
    // The count is held as text and becomes a JSON number here: "37" gives 37, and text without
    // leading digits gives 0.
    j["correct"] = std::strtoul(s.correct.c_str(), nullptr, 10);
    j["percent"] = figureJson(s.percent);
    if (!s.loss.empty()) j["loss"] = figureJson(s.loss);
    if (s.crossValidate) {
      j["testing_rms"] = figureJson(s.testingRms);
      // Epoch 0 stands for "no best epoch", so neither best key is written then.
      if (s.bestEpoch != 0) {
        j["best_epoch"] = s.bestEpoch;
        j["best_testing_rms"] = figureJson(s.bestTestingRms);
      }
    }
  }
  j["kept_best"] = s.keptBest;
  if (s.seed) j["seed"] = *s.seed;
  j["stop"] = s.stop;
  if (s.collapsed) j["warning"] = "collapsed";
  return j;
}

nlohmann::json errorJson(const std::string& message, const std::string& file, int status) {
  return {{"message", message},
          {"file", file.empty() ? nlohmann::json(nullptr) : nlohmann::json(file)},
          {"status", status}};
}

nlohmann::json errorJson(int status) {
  const auto problem = firstProblem();
  // Without a recorded problem the message names just the status, and the file becomes null.
  if (!problem) return errorJson("ended with status " + std::to_string(status), "", status);
  return errorJson(problem->message, problem->file, status);
}

}  // namespace corvalo
