#pragma once
// Letter case of the program's file keys, method tokens and header words: ASCII only.
// The C library's tolower follows the user's locale, where I need not become i.
#include <cstddef>
#include <string_view>

namespace corvalo {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The same word in any letter case.
inline bool sameWordAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

}  // namespace corvalo
