/*
 * Writes the shell scripts that run a sweep as a Slurm job array followed by a merge job.
 * writeSlurmJobs checks the extra sbatch options, makes the folder, refuses one that holds
 * results, then builds all three texts before it writes the first. The scripts depend on each
 * other through file names: the shard script produces the shard files that the merge script lists,
 * and the submit script names both. A change to a name has to be made in each of them.
 */
#include "apps/corvalo-train/slurm_jobs.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "apps/corvalo-train/report.h"
#include "core/formats/file_error.h"
#include "core/formats/text_writer.h"

namespace corvalo {

namespace fs = std::filesystem;

namespace {

// A word as sh reads it literally.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    // A single quote can't be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string absolute(const std::string& name) {
  std::error_code ec;
  const fs::path full = fs::absolute(name, ec);
  return ec ? name : full.lexically_normal().string();
}

// The trainer that writes the jobs is the one they run (installed at the same path on
// every node).
std::string thisProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc link the bare program name is used, and the job's shell has to find
  // it through PATH.
  return ec ? std::string(kCliName) : self.string();
}

// The command line of a shard, without --shard: every option that makes the sweep the
// one it is.
std::string sweepCommand(const CliOptions& o, const SweepPlan& plan) {
  // Each task works out the sweep anew from this line, so an option that changes the runs must be
  // repeated here, or the shards would train something other than what was asked for. Threads,
  // jobs and output format are set by the shard script instead.
  std::string line = quoted(thisProgram()) + " " + quoted(absolute(o.networkFile)) + " --sweep " + quoted(plan.swept);
  line += " --trials " + std::to_string(plan.trials) + " --seed " + std::to_string(plan.seed);
  if (plan.random) line += " --sweep-random " + std::to_string(*plan.random);
  if (o.epochs) line += " --epochs " + std::to_string(*o.epochs);
  if (o.method) line += " --method " + quoted(*o.method);
  if (o.hiddenActivation) line += " --hidden-activation " + quoted(*o.hiddenActivation);
  if (o.outputActivation) line += " --output-activation " + quoted(*o.outputActivation);
  if (o.initialization) line += " --initialization " + quoted(*o.initialization);
  if (o.weightDecay) line += " --weight-decay " + quoted(*o.weightDecay);
  if (o.keepBest) line += " --keep-best";
  if (o.patience) line += " --patience " + std::to_string(*o.patience);
  return line;
}

std::string header(const std::string& comment, const std::string& name, const std::vector<std::string>& lines,
                   const std::vector<std::string>& options) {
  std::string text = std::string("#!/bin/sh\n# ") + comment + "\n#SBATCH --job-name=" + name + "\n";
  // sbatch stops reading #SBATCH lines at the first command, so they all stand before `set -eu`.
  // That command ends a script at the first failing step, which keeps the moves further down from
  // publishing a partial result.
  for (const std::string& line : lines) text.append("#SBATCH ").append(line).append("\n");
  for (const std::string& option : options) text.append("#SBATCH ").append(option).append("\n");
  return text + "set -eu\n";
}

bool writeFile(const std::string& file, const std::string& text, bool executable) {
  AtomicFileWriter out;
  if (out.open(file)) {
    out.write(text);
    // The mode is set after the commit, when the file has its final name. A failed chmod counts as
    // a failed write.
    if (out.commit() && (!executable || ::chmod(file.c_str(), 0755) == 0)) return true;
  }
  const auto& error = out.error();
  reportError("--slurm-dir: " + file + " cannot be written" + (error ? " (" + error->reason + ")" : std::string()));
  return false;
}

}  // namespace

std::vector<std::string> sbatchOptions(const std::string& text, std::string& problem) {
  std::vector<std::string> options;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    // The last word has no blank after it; the search then gives npos, and the minimum brings that
    // back to the text's length.
    const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    const std::string option = text.substr(at, end - at);
    at = end;
    // Words are judged one by one, so a value must be joined to its option: --partition=X passes,
    // while in "-p X" the X is refused.
    if (option.size() < 2 || option[0] != '-') {
      problem = "--slurm-option takes sbatch options such as --partition=X, not " + option;
      return {};
    }
    // The jobs' own: a task per shard, the merge after them.
    const bool isShort = option[1] != '-';
    // rfind with position 0 tests for a prefix, so --array=0-3 is caught along with --array. For
    // short options the letter alone decides, which covers -a0-3 too.
    const char* own = option.rfind("--array", 0) == 0 || (isShort && option[1] == 'a')        ? "--array"
                      : option.rfind("--dependency", 0) == 0 || (isShort && option[1] == 'd') ? "--dependency"
                                                                                              : nullptr;
    if (own != nullptr) {
      problem = "--slurm-option " + option + ": the jobs set " + own + " themselves";
      return {};
    }
    options.push_back(option);
  }
  return options;
}

int writeSlurmJobs(const CliOptions& o, const SweepPlan& plan) {
  std::string problem;
  const std::vector<std::string> options =
      o.slurmOption ? sbatchOptions(*o.slurmOption, problem) : std::vector<std::string>{};
  // The list can't serve as the test, since a blank --slurm-option gives an empty one without
  // being wrong. Checking before the folder is made means a refused option leaves nothing on disk.
  if (!problem.empty()) {
    reportError(problem);
    return 2;
  }
  const std::string dir = absolute(*o.slurmDir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    reportError("--slurm-dir " + dir + " cannot be made (" + ec.message() + ")");
    return 1;
  }
  // slurmDir and slurm are dereferenced unchecked, so the caller must have both set, with K at
  // least 1. K = 4 gives the array 0-3 and the files shard-0.json to shard-3.json.
  const uint32_t k = *o.slurm;
  auto in = [&](const std::string& name) { return (fs::path(dir) / name).string(); };
  // Outputs of an earlier sweep would be taken for this one's.
  std::vector<std::string> outputs = {in("sweep.txt"), in("sweep.json")};
  for (uint32_t i = 0; i < k; ++i) outputs.push_back(in(std::string("shard-") + std::to_string(i) + ".json"));
  for (const std::string& file : outputs)
    if (fs::exists(file, ec)) {
      reportError("--slurm-dir " + dir + " holds " + fs::path(file).filename().string() +
                  " of an earlier sweep: remove it or choose another folder");
      return 1;
    }

  const std::string program = quoted(thisProgram());
  // Three pieces that sh joins into one word: the quoted folder and prefix, the task's index in
  // double quotes so that it expands, and the quoted ending.
  const std::string shardFile = quoted(in("shard-")) + "\"$i\"" + quoted(".json");
  // Output goes to a .part file that is renamed only after the trainer has ended with status 0, so
  // a shard under its final name is a complete one.
  const std::string shard =
      header("One shard of the sweep per task: corvalo-train --slurm wrote it.", "corvalo-sweep",
             {std::string("--array=0-") + std::to_string(k - 1), std::string("--output=") + in("shard-%a.log")},
             options) +
      std::string("i=$SLURM_ARRAY_TASK_ID\n") + sweepCommand(o, plan) + " --shard \"$i/" + std::to_string(k) +
      "\" --jobs \"${SLURM_CPUS_PER_TASK:-1}\" --threads 1 --json --quiet >" + shardFile + ".part\n" + "mv " +
      shardFile + ".part " + shardFile + "\n";

  std::string shards;
  for (uint32_t i = 0; i < k; ++i)
    shards.append(" ").append(quoted(in(std::string("shard-") + std::to_string(i) + ".json")));
  // Both tables are made before either is renamed, and sweep.txt is moved last: once it is there,
  // sweep.json is in place as well.
  const std::string merge = header("The shards merged into the sweep's table: corvalo-train --slurm wrote it.",
                                   "corvalo-merge", {std::string("--output=") + in("merge.log")}, options) +
                            program + " --merge-trials" + shards + " >" + quoted(in("sweep.txt.part")) + "\n" +
                            program + " --merge-trials" + shards + " --json >" + quoted(in("sweep.json.part")) + "\n" +
                            "mv " + quoted(in("sweep.json.part")) + " " + quoted(in("sweep.json")) + "\n" + "mv " +
                            quoted(in("sweep.txt.part")) + " " + quoted(in("sweep.txt")) + "\n";

  // With --parsable sbatch prints the job id, followed on some clusters by a semicolon and the
  // cluster name; ${array%%;*} cuts 123;c1 down to 123. The afterok dependency on the array's id
  // holds the merge back until all its tasks have ended with status 0.
  const std::string submit =
      "#!/bin/sh\n"
      "# Submits the shards of the sweep as one job array, then the merge, which runs once\n"
      "# every shard has ended well: corvalo-train --slurm wrote it.\n"
      "set -eu\n"
      "array=$(sbatch --parsable " +
      quoted(in("shard.sbatch")) +
      ")\n"
      "array=${array%%;*}\n"
      "merge=$(sbatch --parsable --dependency=afterok:\"$array\" " +
      quoted(in("merge.sbatch")) +
      ")\n"
      "merge=${merge%%;*}\n"
      "echo \"shards: job $array (" +
      std::to_string(k) + " tasks)\"\necho \"merge: job $merge, into " + in("sweep.txt") + "\"\n";

  // Stops at the first file that fails, which writeFile has reported by then. submit.sh comes
  // last, so it is not written unless both scripts it submits were.
  if (!writeFile(in("shard.sbatch"), shard, false) || !writeFile(in("merge.sbatch"), merge, false) ||
      !writeFile(in("submit.sh"), submit, true))
    return 1;
  std::printf("%llu runs in %u shards: submit them with %s\n", static_cast<unsigned long long>(plan.runCount()), k,
              in("submit.sh").c_str());
  return 0;
}

}  // namespace corvalo
