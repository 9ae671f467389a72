#pragma once
// Where a reader stopped in a file, as the detail of its message.
#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/text_reader.h"

namespace corvalo {

struct Fault {
  uint64_t line = 0;
  std::string text;  // "Line 4: 'x' is not a number"
};

// A token that is no number, or a number too long.
Fault badTokenFault(const TextReader::BadToken& bad, const std::string& fileName);

// Reads a header size (see readSize); when it is no whole number, where and what:
// "Line 1: the value '0x10' of [INPUTS] is not a whole number". Nullopt when it is one,
// and at the end of the file, where the size stays 0 for the range check to tell.
std::optional<Fault> sizeFault(TextReader& in, const std::string& fileName, const char* header, int32_t& target);

}  // namespace corvalo
