#pragma once
// The trainer's JSON: the same numbers as its text, for scripts.
#include <nlohmann/json.hpp>

#include "cli/summary.h"
#include "report/report.h"

namespace corvalo {

// A figure text ("0.120117", "nan") as a JSON number; null when it is not a number.
nlohmann::json figureJson(const std::string& text);

nlohmann::json toJson(const RunSummary& s);
nlohmann::json toJson(const SetReport& r);

}  // namespace corvalo
