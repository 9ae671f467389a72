#pragma once
// Reading training (*.trn) and testing (*.tst) files into patterns, without touching
// the rest of the program: the caller decides what a loaded file changes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/formats/file_error.h"
#include "core/formats/patterns.h"
#include "core/formats/problem.h"

namespace corvalo {

class ProgressDisplay;

// A read file: its patterns in file order (owned until taken), or why not.
struct PatternsRead {
  enum class Status { Ok, NotOpened, Refused, Cancelled };

  PatternsRead() = default;
  ~PatternsRead() { releasePatterns(patterns); }
  PatternsRead(const PatternsRead&) = delete;
  PatternsRead& operator=(const PatternsRead&) = delete;
  PatternsRead(PatternsRead&& other) noexcept
      : status(other.status),
        problem(std::move(other.problem)),
        notOpened(std::move(other.notOpened)),
        patterns(other.patterns),
        sizesRead(other.sizesRead),
        inputs(other.inputs),
        outputs(other.outputs) {
    other.patterns = PatternSet{};
  }

  Status status = Status::NotOpened;
  std::optional<Problem> problem;      // Refused
  std::optional<FileError> notOpened;  // NotOpened: why, when the system said
  PatternSet patterns;
  // A training file refused for its pattern count still gives the topology its sizes:
  // its header, read and in range.
  bool sizesRead = false;
  int32_t inputs = 0;
  int32_t outputs = 0;
};

// A training file: "[INPUTS] n", "[OUTPUTS] m", then the values of pattern after
// pattern. The load's progress is shown through `display` (none: not shown); Cancel there
// gives Cancelled. A large file is parsed in parts on up to `threads` threads.
PatternsRead readTrainingPatterns(const std::string& fileName, ProgressDisplay* display, int32_t threads);
// A testing file of `inputs` inputs (and maybe the targets of a training file, which are
// skipped), into vectors of `inputs` and `outputs` values.
PatternsRead readTestingPatterns(const std::string& fileName, int32_t inputs, int32_t outputs,
                                 ProgressDisplay* display, int32_t threads);

}  // namespace corvalo
