/*
 * Turns a CSV scaling choice into its file token and back, through one table indexed by the
 * enumerator's value.
 */
#include "core/settings/csv_scaling.h"

#include "core/settings/ascii.h"

namespace corvalo {

namespace {

// Indexed by the enumerators' values.
constexpr const char* kTokens[kCsvScalingCount] = {"MINMAX", "NONE"};

}  // namespace

const char* csvScalingToken(CsvScaling s) { return kTokens[static_cast<int32_t>(s)]; }

std::optional<CsvScaling> parseCsvScaling(std::string_view token) {
  // "none" matches index 1 and gives None.
  for (int32_t i = 0; i < kCsvScalingCount; ++i)
    if (sameWordAscii(token, kTokens[i])) return static_cast<CsvScaling>(i);
  return std::nullopt;
}

}  // namespace corvalo
