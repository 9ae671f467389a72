#pragma once
// --slurm K --slurm-dir DIR: a sweep as Slurm jobs. Nothing runs here: DIR gets
// shard.sbatch (a job array of K tasks, task I running --shard I/K into shard-I.json),
// merge.sbatch (--merge-trials of the K shards into sweep.txt and sweep.json) and
// submit.sh, which submits the array and the merge after it and prints both job ids.
// Every path in them is absolute: the nodes run them from folders of their own.
#include <string>
#include <vector>

#include "apps/corvalo-train/options.h"
#include "apps/corvalo-train/sweep_table.h"

namespace corvalo {

// The blank-separated sbatch options of --slurm-option, or (empty) why not in `problem`.
std::vector<std::string> sbatchOptions(const std::string& text, std::string& problem);

// Writes the three files and says how to submit them; the exit status (1 when the
// folder or a file cannot be written, 2 for a refused --slurm-option).
int writeSlurmJobs(const CliOptions& options, const SweepPlan& plan);

}  // namespace corvalo
