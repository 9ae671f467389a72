#include "core/formats/csv/csv_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/formats/messages.h"

#include <fast_float/fast_float.h>

namespace corvalo::csv {

// What a field is as a number: optional spaces, an optional sign, a decimal number (with
// a decimal comma when `decimalComma`), nothing else. A decimal number beyond single
// precision is out of range; "inf" and "nan" are text.

Reading toNumber(const char* p, size_t n, bool decimalComma, double& v) {
  while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  if (n > 0 && *p == '+') {
    ++p, --n;
    if (n > 0 && *p == '-') return Reading::Text;
  }
  if (n == 0) return Reading::Text;
  char copy[64];
  if (decimalComma && std::memchr(p, ',', n) != nullptr) {
    if (n >= sizeof copy) return Reading::Text;
    for (size_t i = 0; i < n; ++i) copy[i] = p[i] == ',' ? '.' : p[i];
    p = copy;
  }
  const size_t digit = *p == '-' ? 1 : 0;
  if (digit >= n || !((p[digit] >= '0' && p[digit] <= '9') || p[digit] == '.')) return Reading::Text;
  // fast_float: correctly rounded as strtod, and faster than the standard library's.
  const auto [end, ec] = fast_float::from_chars(p, p + n, v);
  if (ec != std::errc() || end != p + n) return Reading::Text;
  // Only a decimal number too large for a double reads as infinite here.
  if (!std::isfinite(v) || !std::isfinite(static_cast<float>(v))) return Reading::OutOfRange;
  return Reading::Number;
}

// A field's text for a message: at most 40 characters, in quotes, control characters
// written as escapes (a NUL would end the message).
std::string shown(const char* p, size_t n) {
  std::string text = "\"";
  for (size_t i = 0; i < std::min<size_t>(n, 40); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == 0) {
      text += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (n > 40) text += "...";
  return text + "\"";
}

// The fault of a number beyond single precision.
std::string outOfRange(const char* p, size_t n) {
  char largest[32];
  std::snprintf(largest, sizeof largest, "%g", static_cast<double>(std::numeric_limits<float>::max()));
  return messages::csvOutOfRange(shown(p, n), largest);
}

// A semicolon outside quotes on the first line that is not blank makes it the delimiter.
char delimiterOf(const char* p, size_t n) {
  const char* end = p + n;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  for (bool quoted = false; p < end && (quoted || (*p != '\n' && *p != '\r')); ++p) {
    if (*p == '"') quoted = !quoted;
    if (!quoted && *p == ';') return ';';
  }
  return ',';
}

}  // namespace corvalo::csv
