#pragma once
// Which files a run of the trainer reads and writes, and whether two of them are one
// file: an output written over an input (or over another output) loses it for good.
#include <optional>
#include <string>
#include <vector>

#include "apps/corvalo-train/options.h"

namespace corvalo {

// A file of the run and what it is to the user: "--output", "--export-c (its header)",
// "the training file of /a/xor.net".
struct RunFile {
  std::string role;
  std::string name;
};

// Every file the output options write: each option's own file and those beside it (the
// C export's header, the network file's scale file, which a save without scaling removes).
std::vector<RunFile> outputFiles(const CliOptions& options);

// The first output that is one file with an input or with another output, as the usage
// message that names both and the file. One file: the same device and inode, or, for
// names of which neither exists yet, the same normalised path.
std::optional<std::string> sameFileClash(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs);

}  // namespace corvalo
