#pragma once
// How the inputs and numeric targets of a CSV training file are brought to the network,
// and its file token. MinMax is what every CSV network had before there was a choice.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvalo {

// MinMax: a column with values outside 0..1 is scaled to 0..1 by its minimum and
// maximum; the numeric targets of linear outputs are standardised instead (zero mean,
// unit variance). None: every value is taken as it is. Class labels are one-hot either way.
enum class CsvScaling : int32_t { MinMax = 0, None = 1 };

inline constexpr int32_t kCsvScalingCount = 2;

const char* csvScalingToken(CsvScaling s);
// The value of a token, in any letter case; none for anything else.
std::optional<CsvScaling> parseCsvScaling(std::string_view token);

}  // namespace corvalo
