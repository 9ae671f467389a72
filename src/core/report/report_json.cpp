/*
 * Turns finished report figures into JSON values. Fractional figures take a detour through their
 * printed text and are parsed back, while counts, names and flags go in directly. reportJson
 * gathers the sets, toJson builds one of them, and the class helpers fill either the top level of
 * a set or one entry of its "classes" array, depending on whether the whole set is one-hot.
 */
#include "core/report/report_json.h"

#include <cmath>
#include <cstdlib>

namespace corvalo {

nlohmann::json figureJson(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Two tests are needed: strtod leaves `end` at the start when it finds no number, but it does
  // accept "nan" and "inf", which JSON cannot write as numbers. Text after a number is ignored, so
  // "1.5x" gives 1.5.
  if (end == text.c_str() || !std::isfinite(v)) return nullptr;
  return v;
}

namespace {

// Through the report's own "%f" texts, so that both hold the same numbers.
nlohmann::json shown(double v) { return figureJson(figureText(v)); }

nlohmann::json figuresJson(const ClassFigures& f) {
  return nlohmann::json{
      {"precision", shown(f.precision)}, {"recall", shown(f.recall)}, {"f1", shown(f.f1)}, {"support", f.support}};
}

// The figures of one set of classes, under the keys a one-hot set has at its top.
nlohmann::json classJson(const ClassReport& c, uint32_t patterns) {
  nlohmann::json j;
  j["argmax_correct"] = c.argMaxCorrect;
  j["accuracy"] = shown(percentOf(c.argMaxCorrect, patterns));
  j["confusion"] = c.confusion;
  if (!c.names.empty()) j["class_names"] = c.names;
  nlohmann::json byClass = nlohmann::json::array();
  const std::vector<ClassFigures> perClass = classFigures(c);
  for (size_t k = 0; k < perClass.size(); ++k) {
    nlohmann::json entry = figuresJson(perClass[k]);
    // The class is a string when names are known and a number otherwise. Names that are present
    // must cover every class, since they are indexed by the same k as the figures.
    entry["class"] = c.names.empty() ? nlohmann::json(k) : nlohmann::json(c.names[k]);
    byClass.push_back(entry);
  }
  j["by_class"] = byClass;
  j["macro_average"] = figuresJson(macroAverage(c));
  j["weighted_average"] = figuresJson(weightedAverage(c));
  return j;
}

}  // namespace

nlohmann::json toJson(const SetReport& r) {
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
    // An output without a coefficient still takes a place as null, so that a position in this
    // array remains the output's number.
    for (const std::optional<double>& v : r.outputR2) r2.push_back(v ? shown(*v) : nlohmann::json(nullptr));
    j["output_r2"] = r2;
  }
  j["one_hot"] = r.oneHot;
  j["collapsed"] = r.collapsed;
  if (r.oneHot) {
    // Merges the class keys into the set's own object, which works because none of them has the
    // name of a key set above. front() relies on a one-hot report holding its one ClassReport.
    j.update(classJson(r.classes.front(), r.patterns));
  } else if (!r.classes.empty()) {
    // Class targets among other outputs: each with the output its classes start at.
    nlohmann::json classes = nlohmann::json::array();
    for (const ClassReport& c : r.classes) {
      nlohmann::json entry = classJson(c, r.patterns);
      entry["first_output"] = c.firstOutput;
      classes.push_back(entry);
    }
    j["classes"] = classes;
  }
  return j;
}

nlohmann::json reportJson(const std::vector<SetReport>& reports, std::optional<uint32_t> seed) {
  nlohmann::json sets = nlohmann::json::array();
  for (const SetReport& r : reports) sets.push_back(toJson(r));
  // Each inner pair begins with a string, so nlohmann::json builds an object from this list, not
  // an array. The seed key is present even without a seed.
  return {{"report", sets}, {"seed", seed ? nlohmann::json(*seed) : nlohmann::json(nullptr)}};
}

}  // namespace corvalo
