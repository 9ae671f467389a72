#pragma once
// The command line of corvalo-train (corvalo-train16 in the Corvalo16 profile).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/profile.h"

namespace corvalo {

// The program's name in its messages and usage.
inline constexpr const char* kCliName = profile.bits == 16 ? "corvalo-train16" : "corvalo-train";

struct CliOptions {
  std::string networkFile;
  std::optional<uint32_t> epochs;
  std::optional<std::string> method;            // a method token, as the user wrote it
  std::optional<std::string> hiddenActivation;  // SIGMOID, TANH or RELU, in any case
  std::optional<std::string> outputActivation;  // SIGMOID, LINEAR or SOFTMAX, in any case
  std::optional<std::string> initialization;    // RANGE, GLOROT or HE, in any case
  std::optional<std::string> weightDecay;       // a number from 0 to 1, as the user wrote it
  std::optional<std::string> saveWeights;
  std::optional<std::string> output;
  std::optional<std::string> saveNetwork;
  std::optional<std::string> saveHistory;  // the error history as CSV
  std::optional<std::string> exportOnnx;
  std::optional<std::string> exportC;
  std::optional<uint32_t> seed;
  std::optional<uint32_t> threads;
  bool keepBest = false;
  std::optional<uint32_t> patience;
  std::optional<uint32_t> trials;  // independent runs from seeds seed, seed+1, ...
  std::optional<uint32_t> jobs;    // trials at once (default: the cores available)
  bool report = false;
  std::optional<std::string> reportSet;  // a labelled set to report on besides
  bool json = false;
  std::vector<std::string> mergeTrials;  // --merge-trials: JSON files of earlier trials or sweep shards
  // A sweep: KEYS as written, K combinations drawn, the shard of the runs, where the best
  // network goes; or the Slurm jobs that run it.
  std::optional<std::string> sweep;
  std::optional<uint32_t> sweepRandom;
  std::optional<std::string> shard;  // "I/K" as written
  uint32_t shardIndex = 0, shardCount = 1;
  std::optional<std::string> saveBest;
  std::optional<std::string> html;  // the sweep's report page
  std::optional<uint32_t> slurm;    // shards of the job array
  std::optional<std::string> slurmDir;
  std::optional<std::string> slurmOption;  // sbatch options, blank-separated
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// An option that names a file the trainer writes, and its value.
struct OutputTarget {
  const char* option;  // "--save-weights"
  const std::optional<std::string>* file;
};
// Every output option, in the order the trainer writes them.
std::vector<OutputTarget> outputTargets(const CliOptions& options);

// The value of --weight-decay: a number from 0 to 1 (strtod's syntax, narrowed to float).
std::optional<float> weightDecayOf(const std::string& text);

// The weights file --save-best writes beside its network file: the name with .wts in
// place of .net (.WTS of .NET); empty for a name that does not end in ".net".
std::string bestWeightsFile(const std::string& networkFile);

// Parses argv; on a usage error returns nullopt and puts the reason into `error`.
std::optional<CliOptions> parseCliOptions(int argc, const char* const* argv, std::string& error);

}  // namespace corvalo
