#pragma once
// Reading a weights file into a network of its own, without touching the rest of the
// program: the caller decides what a loaded network changes.
#include <memory>
#include <optional>
#include <string>

#include "core/engine/neuralnet.h"
#include "core/engine/random.h"
#include "core/formats/file_error.h"
#include "core/formats/problem.h"
#include "core/settings/settings.h"

namespace corvalo {

struct WeightsRead {
  // OutOfMemory: the network of the file's topology could not be obtained.
  enum class Status { Ok, NotOpened, Refused, OutOfMemory };
  Status status = Status::NotOpened;
  std::optional<Problem> problem;      // Refused
  std::optional<FileError> notOpened;  // NotOpened: why, when the system said
  std::unique_ptr<NeuralNet> network;  // Ok: built on `settings`, its weights read
};

// A network of the file's topology (bounds and rate from `settings`, which it keeps
// referring to) with the file's weights. `current` (or none) stays beside it meanwhile,
// so that the memory it takes counts as taken. The network is built with its first
// weights drawn from `random`, before the file's replace them.
WeightsRead readWeightsFile(const std::string& fileName, const TrainingSettings& settings, const NeuralNet* current,
                            Random& random);

// How a weights file was written: not opened, or opened and not written completely (the
// previous file stays); `error` says why.
struct WeightsWritten {
  enum class Status { Ok, NotOpened, NotWritten };
  Status status = Status::Ok;
  std::optional<FileError> error;
};
WeightsWritten writeWeightsFile(const NeuralNet& net, const std::string& fileName);

}  // namespace corvalo
