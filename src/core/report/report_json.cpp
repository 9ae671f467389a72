#include "core/report/report_json.h"

#include <cmath>
#include <cstdlib>

namespace corvalo {

nlohmann::json figureJson(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return nullptr;
  return v;
}

nlohmann::json toJson(const SetReport& r) {
  // Through the report's own "%f" texts, so that both hold the same numbers.
  auto shown = [](double v) { return figureJson(figureText(v)); };
  nlohmann::json j;
  j["name"] = r.name;
  j["patterns"] = r.patterns;
  j["rms"] = shown(r.rms);
  j["loss"] = shown(r.loss);
  j["loss_name"] = r.lossName;
  j["error_margin"] = shown(r.errorMargin);
  j["correct"] = r.correct;
  j["percent_correct"] = shown(percentOf(r.correct, r.patterns));
  nlohmann::json outputs = nlohmann::json::array();
  for (float v : r.outputRms) outputs.push_back(shown(v));
  j["output_rms"] = outputs;
  if (!r.outputR2.empty()) {
    nlohmann::json r2 = nlohmann::json::array();
    for (const std::optional<double>& v : r.outputR2) r2.push_back(v ? shown(*v) : nlohmann::json(nullptr));
    j["output_r2"] = r2;
  }
  j["one_hot"] = r.oneHot;
  j["collapsed"] = r.collapsed;
  if (r.oneHot) {
    j["argmax_correct"] = r.argMaxCorrect;
    j["accuracy"] = shown(percentOf(r.argMaxCorrect, r.patterns));
    j["confusion"] = r.confusion;
    if (!r.classNames.empty()) j["class_names"] = r.classNames;
    auto figures = [&](const ClassFigures& f) {
      return nlohmann::json{
          {"precision", shown(f.precision)}, {"recall", shown(f.recall)}, {"f1", shown(f.f1)}, {"support", f.support}};
    };
    nlohmann::json byClass = nlohmann::json::array();
    const std::vector<ClassFigures> perClass = classFigures(r);
    for (size_t c = 0; c < perClass.size(); ++c) {
      nlohmann::json entry = figures(perClass[c]);
      entry["class"] = r.classNames.empty() ? nlohmann::json(c) : nlohmann::json(r.classNames[c]);
      byClass.push_back(entry);
    }
    j["by_class"] = byClass;
    j["macro_average"] = figures(macroAverage(r));
    j["weighted_average"] = figures(weightedAverage(r));
  }
  return j;
}

nlohmann::json reportJson(const std::vector<SetReport>& reports, std::optional<uint32_t> seed) {
  nlohmann::json sets = nlohmann::json::array();
  for (const SetReport& r : reports) sets.push_back(toJson(r));
  return {{"report", sets}, {"seed", seed ? nlohmann::json(*seed) : nlohmann::json(nullptr)}};
}

}  // namespace corvalo
