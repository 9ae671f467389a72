#pragma once
// Reading a network file into a settings record, without touching the rest of the
// program: the caller decides what the read settings replace.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/file_error.h"
#include "core/formats/problem.h"
#include "core/formats/text_reader.h"
#include "core/settings/settings.h"

namespace corvalo {

struct NetworkFileRead {
  enum class Status { Ok, NotOpened, Refused };
  Status status = Status::NotOpened;
  std::optional<Problem> problem;      // Refused: a value of the wrong type, or no key at all
  std::optional<FileError> notOpened;  // NotOpened: why, when the system said
  // Ok: `base` with the file's keys; a value outside its range kept the base's value,
  // and each such value has its note. Relative data file names are taken relative to
  // the network file's folder.
  TrainingSettings settings;
  std::vector<Problem> notes;
};

NetworkFileRead parseNetworkFile(const std::string& fileName, const TrainingSettings& base);
// Keys in the form of a network file ("[GAIN] 0.3\r\n[MOMENTUM] 0.9") onto `base`, read
// and checked as the lines of a network file are; `source` names them in the messages.
NetworkFileRead parseNetworkKeys(const std::string& text, const std::string& source, const TrainingSettings& base);
// True for a key of a network file (in any case, without its brackets).
bool isNetworkKey(std::string_view name);

// Writes the settings' 27 lines (and the optional keys that are set); false when the
// file could not be written completely (the old file is then kept). A data file in the
// network file's folder or below it is stored relative to that folder, any other by its
// absolute name.
FileStatus writeNetworkFile(const TrainingSettings& settings, const std::string& fileName);

// Skips to the next "[" and reads the key up to "]" lower-cased into `key` (at most
// kMaxKeyLength characters are kept); false when the file ends first.
inline constexpr size_t kMaxKeyLength = 51;
bool nextKey(TextReader& in, std::string& key);

}  // namespace corvalo
