#pragma once
// What a reader returns instead of what it read: the file, the line where it is known,
// and the message the person reads (its text and caption, from the one table in
// messages.h).
#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/file_error.h"

namespace corvalo {

// How a told text is shown: plain, as a warning, or as an error.
enum class Tone { Plain, Warning, Error };

struct Problem {
  std::string file;     // as the caller named it
  uint64_t line = 0;    // 1-based; 0 where the problem is not about one line
  std::string text;     // shown unchanged
  std::string caption;  // "Error", "Invalid # of inputs", ...
  Tone tone = Tone::Plain;
  // Why the system could not open or write a file the text names, when it said: the
  // command-line programs add the reason, the desktop's boxes show the text alone.
  std::optional<FileError> fileError;
};

}  // namespace corvalo
