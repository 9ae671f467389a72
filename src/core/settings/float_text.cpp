/*
 * Formats a float as fixed-point text and trims it for display.
 */
#include "core/settings/float_text.h"

#include <cstdio>

namespace corvalo {

void trimTrailingZeros(std::string& text) {
  while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
}

std::string formatFloat(float v) {
  const double wide = v;
  // Measures only: the largest float needs 46 characters.
  const int length = std::snprintf(nullptr, 0, "%f", wide);
  std::string text(static_cast<size_t>(length), '\0');
  // The terminator lands on the string's own.
  std::snprintf(text.data(), text.size() + 1, "%f", wide);
  trimTrailingZeros(text);
  return text;
}

}  // namespace corvalo
