#pragma once
// How a setting's float is shown to a person: in the panel's fields and in the messages
// about a file's values.
#include <string>

namespace corvalo {

// Removes trailing zeros of a "%f" text, keeping one digit after the point.
void trimTrailingZeros(std::string& text);

// "%f" of v, trimmed: 0.1 gives "0.1", 100 gives "100.0". (Files use formatGeneral.)
std::string formatFloat(float v);

}  // namespace corvalo
