#pragma once
// The report as JSON, for scripts: the same numbers as its text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/report/report.h"

namespace corvalo {

// A figure text ("0.120117", "nan") as a JSON number; null when it is not a number.
nlohmann::json figureJson(const std::string& text);

// One set's figures, each number through the text's "%f".
nlohmann::json toJson(const SetReport& r);

// {"report": [sets...], "seed": N or null}: the report of a network whose weights were
// drawn from `seed` (none: read from a file or perturbed).
nlohmann::json reportJson(const std::vector<SetReport>& reports, std::optional<uint32_t> seed);

}  // namespace corvalo
