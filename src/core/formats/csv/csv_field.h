#pragma once
// One CSV field as a number, and a field as messages show it: shared by the reader of
// whole files and the readers that stream rows.
#include <cstddef>
#include <string>

namespace corvalo::csv {

// What a field is as a number: optional spaces, an optional sign, a decimal number (with
// a decimal comma when `decimalComma`), nothing else. A decimal number beyond single
// precision is out of range; "inf" and "nan" are text.
enum class Reading { Number, Text, OutOfRange };
Reading toNumber(const char* p, size_t n, bool decimalComma, double& v);

// A field's text for a message: at most 40 characters, in quotes, control characters
// written as escapes (a NUL would end the message).
std::string shown(const char* p, size_t n);

// The fault of a number beyond single precision.
std::string outOfRange(const char* p, size_t n);

// The delimiter of a file that starts at `p`: a semicolon when the first line that is not
// blank has one outside quotes, else a comma.
char delimiterOf(const char* p, size_t n);

}  // namespace corvalo::csv
