#pragma once
// The results of a sweep: a line per run, the combinations ranked, the JSON of a whole
// sweep or of one shard, and the merge of shards into the table of the whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/corvalo-train/trial_table.h"

namespace corvalo {

// What makes a sweep the one it is, the same in each of its shards: the run list is
// every combination (in order), each with the seeds seed, seed+1, ... seed+trials-1;
// run r is combination r / trials with seed seed + r % trials, and goes to shard
// r % shards.
struct SweepPlan {
  std::string network;             // the network file, as given
  std::string swept;                // the KEYS, keys in upper case
  std::optional<uint32_t> random;  // --sweep-random K
  uint32_t trials = 1;
  uint32_t seed = 1;
  nlohmann::json options = nlohmann::json::object();  // the run's options that shape its result
  std::vector<std::string> combinations;              // "GAIN=0.1 MOMENTUM=0"
  uint32_t shard = 0, shards = 1;

  uint64_t runCount() const { return uint64_t{combinations.size()} * trials; }
  uint32_t combinationOf(uint64_t run) const { return static_cast<uint32_t>(run / trials); }
  uint32_t seedOf(uint64_t run) const { return seed + static_cast<uint32_t>(run % trials); }
  bool inShard(uint64_t run) const { return run % shards == shard; }
};

struct SweepRun {
  uint32_t combination = 0;  // from 0; shown from 1
  TrialResult result;
};

// The header and the line of a run: the combination's number, then the trial's line.
std::string sweepRunHeader();
std::string sweepRunLine(const SweepRun& run);

// The combinations ranked by their mean held-out error when every one has held-out
// errors, else by their mean training error (ties in the sweep's order): converged
// share, mean and median epochs of the converged runs, mean errors, the seed of the
// lowest error, the combination.
std::string rankedTable(const SweepPlan& plan, const std::vector<SweepRun>& runs);

// {"sweep": {...}, "runs": [...], "ranked_by": ..., "table": [...]}
nlohmann::json sweepJson(const SweepPlan& plan, const std::vector<SweepRun>& runs);

// The best combination and its best seed, when any run has an error to rank by.
struct SweepBest {
  uint32_t combination = 0;
  uint32_t seed = 0;
};
std::optional<SweepBest> bestOf(const SweepPlan& plan, const std::vector<SweepRun>& runs);
// The combinations in the table's order, each with its best seed; those without an
// error to rank by are left out.
std::vector<SweepBest> rankedBest(const SweepPlan& plan, const std::vector<SweepRun>& runs);

// --merge-trials of sweep shards: nullopt when the first file is no sweep's (they are
// then trials to merge); else the exit status after printing the table of the whole
// sweep (or with `json` its object), or 1 after saying why the shards do not make one
// sweep: another sweep, a shard missing, given twice or cut short.
std::optional<int> mergeSweepShards(const std::vector<std::string>& files, bool json);

}  // namespace corvalo
