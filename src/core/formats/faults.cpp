/*
 * Turns a rejected token into a line number and a message; the readers keep only the token's byte
 * offset, and the line is looked up from it once something has failed.
 */
#include "core/formats/faults.h"

#include "core/formats/messages.h"

namespace corvalo {

Fault badTokenFault(const TextReader::BadToken& bad, const std::string& fileName) {
  const uint64_t line = lineAt(fileName, bad.offset);
  return {line, messages::notANumber(line, bad.text, bad.tooLong)};
}

std::optional<Fault> sizeFault(TextReader& in, const std::string& fileName, const char* header, int32_t& target) {
  SizeToken found;
  // A failed read without a token also gives nullopt, so nullopt alone does not prove a usable
  // size.
  if (readSize(in, target, &found) || found.text.empty()) return std::nullopt;
  const uint64_t line = lineAt(fileName, found.offset);
  return Fault{line, messages::notWholeNumber(line, found.text, header)};
}

}  // namespace corvalo
