#pragma once
// The output file (*.out): a network's answers, one pattern a line.
#include <cstdint>
#include <string>

#include "core/formats/file_error.h"
#include "core/formats/patterns.h"

namespace corvalo {

// Writes the first `outputs` values of each output vector of `answers`; false when the
// file could not be written completely (the old file is then kept).
FileStatus writeOutputFile(const std::string& fileName, const PatternSet& answers, int32_t outputs);

}  // namespace corvalo
