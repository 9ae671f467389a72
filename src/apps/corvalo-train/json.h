#pragma once
// The trainer's JSON: the same numbers as its text, for scripts.
#include <nlohmann/json.hpp>

#include "apps/corvalo-train/summary.h"
#include "core/report/report_json.h"

namespace corvalo {

nlohmann::json toJson(const RunSummary& s);

// {"message": ..., "file": ... or null, "status": N}: what --json gives as "error" when
// the program ends with a status other than 0, from its first error.
nlohmann::json errorJson(int status);
nlohmann::json errorJson(const std::string& message, const std::string& file, int status);

}  // namespace corvalo
