#pragma once
// Letter case of the program's file keys, method tokens and header words: ASCII only.
// The C library's tolower follows the user's locale, where I need not become i.

namespace corvalo {

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace corvalo
