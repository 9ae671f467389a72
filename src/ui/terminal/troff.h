#pragma once

#include <string>

namespace corvalo {

// Text as troff reads it literally, for the command-line programs' man pages: backslashes
// and minus signs escaped, and no line that starts with a control character.
std::string troff(const std::string& text);

}  // namespace corvalo
