#pragma once
// A trained network applied to a file of inputs: a testing, training or CSV file (told
// apart by its name) answered row by row into an output that appears only when complete.
// corvalo-predict and the desktop's Test and Apply to File both answer files this way.
#include <string>

#include "core/apply/rows.h"
#include "core/apply/sink.h"

namespace corvalo::apply {

// A CSV file (answerCsv), else a testing or training file (answerPatterns).
Outcome answerFile(const std::string& fileName, const Model& model, Sink& out, const Options& options);

// How answerIntoFile went: the pass, and whether the output file is in place.
struct FileResult {
  Outcome outcome;
  bool written = false;
  bool writeFailed = false;  // the output could not be created or completed
  std::string writeError;    // why, in the system's words, when known
};

// answerFile into `outputFile`, written to a temporary beside it and renamed over it once
// every row is answered: a fault, a stop or a failed write leave no file (an existing one
// stays as it was).
FileResult answerIntoFile(const std::string& fileName, const Model& model, const std::string& outputFile,
                          const Options& options);

}  // namespace corvalo::apply
