#pragma once
// The error history of a run as CSV (*.csv).
#include <string>

#include "core/engine/run/training_run.h"
#include "core/formats/file_error.h"

namespace corvalo {

// Writes "epoch,training_error[,testing_error]" and one row per recorded entry (the
// testing column when `testing`); false when the file could not be written.
FileStatus writeHistoryFile(const std::string& fileName, const ErrorHistory& history, bool testing);

}  // namespace corvalo
