#include "apps/corvalo-train/json.h"

#include <cmath>
#include <cstdlib>

#include "apps/corvalo-train/report.h"

namespace corvalo {

nlohmann::json figureJson(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return nullptr;
  return v;
}

nlohmann::json toJson(const RunSummary& s) {
  nlohmann::json j;
  j["epochs"] = s.epochs;
  if (s.hasFigures) {
    j["rms"] = figureJson(s.rms);
    j["max"] = figureJson(s.max);
    j["correct"] = std::strtoul(s.correct.c_str(), nullptr, 10);
    j["percent"] = figureJson(s.percent);
    if (s.crossValidate) {
      j["testing_rms"] = figureJson(s.testingRms);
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

nlohmann::json toJson(const SetReport& r) {
  // Through the report's own "%f" texts, so that both hold the same numbers.
  auto shown = [](double v) { return figureJson(figureText(v)); };
  nlohmann::json j;
  j["name"] = r.name;
  j["patterns"] = r.patterns;
  j["rms"] = shown(r.rms);
  j["error_margin"] = shown(r.errorMargin);
  j["correct"] = r.correct;
  j["percent_correct"] = shown(percentOf(r.correct, r.patterns));
  nlohmann::json outputs = nlohmann::json::array();
  for (float v : r.outputRms) outputs.push_back(shown(v));
  j["output_rms"] = outputs;
  j["one_hot"] = r.oneHot;
  j["collapsed"] = r.collapsed;
  if (r.oneHot) {
    j["argmax_correct"] = r.argMaxCorrect;
    j["accuracy"] = shown(percentOf(r.argMaxCorrect, r.patterns));
    j["confusion"] = r.confusion;
  }
  return j;
}

nlohmann::json errorJson(const std::string& message, const std::string& file, int status) {
  return {{"message", message}, {"file", file.empty() ? nlohmann::json(nullptr) : nlohmann::json(file)},
          {"status", status}};
}

nlohmann::json errorJson(int status) {
  const auto problem = firstProblem();
  if (!problem) return errorJson("ended with status " + std::to_string(status), "", status);
  return errorJson(problem->message, problem->file, status);
}

}  // namespace corvalo
