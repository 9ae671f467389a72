/*
 * Escapes text one character at a time, then guards its start.
 */
#include "ui/terminal/troff.h"

namespace corvalo {

std::string troff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // "\&" prints nothing: ".x" becomes "\&.x".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace corvalo
