#pragma once
// Reading a network file into a settings record, without touching the rest of the
// program: the caller decides what the read settings replace.
#include <optional>
#include <string>
#include <vector>

#include "core/formats/problem.h"
#include "core/settings/settings.h"

namespace corvalo {

struct NetworkFileRead {
  enum class Status { Ok, NotOpened, Refused };
  Status status = Status::NotOpened;
  std::optional<Problem> problem;  // Refused: a value of the wrong type, or no key at all
  // Ok: `base` with the file's keys; a value outside its range kept the base's value,
  // and each such value has its note. Relative data file names are taken relative to
  // the network file's folder.
  TrainingSettings settings;
  std::vector<Problem> notes;
};

NetworkFileRead parseNetworkFile(const std::string& fileName, const TrainingSettings& base);

}  // namespace corvalo
