/*
 * Turns a list of runs into a ranking and writes it as a text table or as JSON, and puts the
 * shards of one sweep together again. rank does the shared work: it groups the runs by
 * combination, takes their means and sorts, so table, JSON and best run agree. mergeSweepShards
 * reads back what sweepJson wrote, checks that the files make up the whole sweep, and passes the
 * joined runs through the same output functions. Combinations count from 0 in memory and from 1 in
 * the output and in the files.
 */
#include "apps/corvalo-train/sweep_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/report.h"
#include "core/report/report.h"

namespace corvalo {

namespace {

std::string formatted(const char* format, auto... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

std::string figureOr(const std::optional<double>& v) { return v ? figureText(*v) : "-"; }

// The member pointer picks which error is averaged. Runs without it count in neither sum nor
// number: 0.2, none and 0.4 give 0.3. With no error at all the result is empty, since 0 would rank
// as the best.
std::optional<double> meanOf(const std::vector<TrialResult>& runs, std::optional<double> TrialResult::*error) {
  double sum = 0.0;
  size_t n = 0;
  for (const TrialResult& t : runs)
    if (t.*error) {
      sum += *(t.*error);
      ++n;
    }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

// One combination's figures.
struct Row {
  uint32_t combination = 0;
  std::vector<TrialResult> runs;
  EpochStats epochs;
  std::optional<double> meanRms, meanTestingRms;
  std::optional<double> rankError;  // the mean it is ranked by
  std::optional<uint32_t> bestSeed;
};

struct Ranking {
  bool byTesting = false;
  std::vector<Row> rows;  // best first
};

Ranking rank(const SweepPlan& plan, const std::vector<SweepRun>& runs) {
  // One row per planned combination at first, so that its number is also its index while the runs
  // are sorted in.
  std::vector<Row> rows(plan.combinations.size());
  for (uint32_t c = 0; c < rows.size(); ++c) rows[c].combination = c;
  for (const SweepRun& run : runs)
    if (run.combination < rows.size()) rows[run.combination].runs.push_back(run.result);
  // Combinations without a run, as in a shard or a stopped sweep, are dropped before the test
  // below, which they would always fail.
  std::erase_if(rows, [](const Row& r) { return r.runs.empty(); });
  Ranking ranking;
  // Held-out errors rank only when every combination has them: a mean of held-out errors
  // and one of training errors do not compare.
  ranking.byTesting = !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const Row& r) {
    // One run with a held-out error is enough for its combination; the mean leaves the others out.
    return std::any_of(r.runs.begin(), r.runs.end(), [](const TrialResult& t) { return t.testingRms.has_value(); });
  });
  const auto error = ranking.byTesting ? &TrialResult::testingRms : &TrialResult::rms;
  for (Row& row : rows) {
    row.epochs = epochStats(row.runs);
    row.meanRms = meanOf(row.runs, &TrialResult::rms);
    row.meanTestingRms = meanOf(row.runs, &TrialResult::testingRms);
    row.rankError = ranking.byTesting ? row.meanTestingRms : row.meanRms;
    std::optional<double> lowest;
    // Strictly lower, so of equal errors the first run's seed stays.
    for (const TrialResult& t : row.runs)
      if (t.*error && (!lowest || *(t.*error) < *lowest)) {
        lowest = t.*error;
        row.bestSeed = t.seed;
      }
  }
  // A combination without an error (every run diverged) comes last.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Two rows without an error compare as equal, and stable_sort leaves equal rows in combination
    // order.
    if (a.rankError.has_value() != b.rankError.has_value()) return a.rankError.has_value();
    return a.rankError && *a.rankError < *b.rankError;
  });
  ranking.rows = std::move(rows);
  return ranking;
}

const char* rankedByText(bool byTesting) { return byTesting ? "mean_testing_rms" : "mean_rms"; }

// What is written here also decides whether two shards belong together: mergeSweepShards compares
// these objects whole, apart from "shard". A new field must be read by planFromJson too, or it is
// lost in the merge.
nlohmann::json planJson(const SweepPlan& plan) {
  nlohmann::json j;
  j["network"] = plan.network;
  j["swept"] = plan.swept;
  j["random"] = plan.random ? nlohmann::json(*plan.random) : nlohmann::json(nullptr);
  j["trials"] = plan.trials;
  j["seed"] = plan.seed;
  j["options"] = plan.options;
  j["combinations"] = plan.combinations;
  j["shard"] = plan.shard;
  j["shards"] = plan.shards;
  return j;
}

// Negative numbers and fractions are refused by the type test. The value is read in 64 bits before
// it is narrowed, so 4294967296 is refused and does not become 0.
std::optional<uint32_t> wholeField(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_number_unsigned() || j[key].get<uint64_t>() > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(j[key].get<uint64_t>());
}

// The plan of a shard's "sweep", or why not.
std::optional<SweepPlan> planFromJson(const nlohmann::json& j, std::string& why) {
  SweepPlan plan;
  if (!j.is_object()) {
    why = "\"sweep\" is not an object";
    return std::nullopt;
  }
  for (const char* key : {"network", "swept"})
    if (!j.contains(key) || !j[key].is_string()) {
      why = std::string("\"sweep\" has no text \"") + key + "\"";
      return std::nullopt;
    }
  plan.network = j["network"].get<std::string>();
  plan.swept = j["swept"].get<std::string>();
  const auto trials = wholeField(j, "trials");
  const auto seed = wholeField(j, "seed");
  const auto shard = wholeField(j, "shard");
  const auto shards = wholeField(j, "shards");
  // A shard below shards also rules out shards of 0, with which the loop that steps through a
  // shard's runs would never end.
  if (!trials || *trials == 0 || !seed || !shard || !shards || *shard >= *shards) {
    why = "\"sweep\" lacks whole numbers \"trials\" (from 1), \"seed\", \"shard\" and \"shards\" (above the shard)";
    return std::nullopt;
  }
  plan.trials = *trials;
  plan.seed = *seed;
  plan.shard = *shard;
  plan.shards = *shards;
  if (j.contains("random") && !j["random"].is_null()) {
    plan.random = wholeField(j, "random");
    if (!plan.random) {
      why = "\"sweep\" has a \"random\" that is no whole number";
      return std::nullopt;
    }
  }
  if (!j.contains("options") || !j["options"].is_object() || !j.contains("combinations") ||
      !j["combinations"].is_array() || j["combinations"].empty()) {
    why = "\"sweep\" lacks its \"options\" or its \"combinations\"";
    return std::nullopt;
  }
  plan.options = j["options"];
  for (const auto& c : j["combinations"]) {
    if (!c.is_string()) {
      why = "\"sweep\" has a combination that is no text";
      return std::nullopt;
    }
    plan.combinations.push_back(c.get<std::string>());
  }
  return plan;
}

// The first field in which two sweeps differ.
std::string differingField(const nlohmann::json& a, const nlohmann::json& b) {
  for (const auto& [key, value] : a.items())
    if (!b.contains(key) || b[key] != value) return key;
  return "shards";
}

}  // namespace

std::string sweepRunHeader() { return formatted("%11s ", "combination") + trialHeader(); }

std::string sweepRunLine(const SweepRun& run) {
  return formatted("%11u ", run.combination + 1) + trialLine(run.result);
}

std::string rankedTable(const SweepPlan& plan, const std::vector<SweepRun>& runs) {
  const Ranking ranking = rank(plan, runs);
  std::string out = std::string("ranked by ") + rankedByText(ranking.byTesting) + "\n";
  out += formatted("%4s %11s %9s %11s %8s %10s %16s %10s  %s\n", "rank", "combination", "converged", "mean_epochs",
                   "median", "mean_rms", "mean_testing_rms", "best_seed", "settings");
  uint32_t place = 0;
  for (const Row& row : ranking.rows) {
    const bool any = row.epochs.count > 0;
    // The c_str() pointers belong to temporaries that live until the end of this statement, so the
    // arguments must not be moved out into variables of type const char*.
    out += formatted("%4u %11u %9s %11s %8s %10s %16s %10s  %s\n", ++place, row.combination + 1,
                     formatted("%u/%zu", row.epochs.count, row.runs.size()).c_str(),
                     any ? formatted("%.1f", row.epochs.mean).c_str() : "-",
                     any ? formatted("%.1f", row.epochs.median).c_str() : "-", figureOr(row.meanRms).c_str(),
                     figureOr(row.meanTestingRms).c_str(), row.bestSeed ? std::to_string(*row.bestSeed).c_str() : "-",
                     plan.combinations[row.combination].c_str());
  }
  return out;
}

nlohmann::json sweepJson(const SweepPlan& plan, const std::vector<SweepRun>& runs) {
  nlohmann::json list = nlohmann::json::array();
  for (const SweepRun& run : runs) {
    nlohmann::json entry = toJson(run.result);
    entry["combination"] = run.combination + 1;
    list.push_back(entry);
  }
  const Ranking ranking = rank(plan, runs);
  nlohmann::json table = nlohmann::json::array();
  uint32_t place = 0;
  for (const Row& row : ranking.rows) {
    nlohmann::json r;
    r["rank"] = ++place;
    r["combination"] = row.combination + 1;
    r["settings"] = plan.combinations[row.combination];
    r["runs"] = row.runs.size();
    r["converged"] = row.epochs.count;
    // Without a converged run these two keys are absent, whereas missing errors below appear as
    // null.
    if (row.epochs.count > 0) {
      r["mean_epochs"] = figureJson(formatted("%.1f", row.epochs.mean));
      r["median_epochs"] = row.epochs.median;
    }
    auto figure = [](const std::optional<double>& v) {
      return v ? figureJson(figureText(*v)) : nlohmann::json(nullptr);
    };
    r["mean_rms"] = figure(row.meanRms);
    r["mean_testing_rms"] = figure(row.meanTestingRms);
    r["best_seed"] = row.bestSeed ? nlohmann::json(*row.bestSeed) : nlohmann::json(nullptr);
    table.push_back(r);
  }
  return {{"sweep", planJson(plan)}, {"runs", list}, {"ranked_by", rankedByText(ranking.byTesting)}, {"table", table}};
}

std::vector<SweepBest> rankedBest(const SweepPlan& plan, const std::vector<SweepRun>& runs) {
  std::vector<SweepBest> best;
  // Binding to the member keeps the temporary Ranking alive for the loop. rankError and bestSeed
  // are set together, when some run has the ranked error.
  for (const Row& row : rank(plan, runs).rows)
    if (row.rankError && row.bestSeed) best.push_back({row.combination, *row.bestSeed});
  return best;
}

std::optional<SweepBest> bestOf(const SweepPlan& plan, const std::vector<SweepRun>& runs) {
  const std::vector<SweepBest> best = rankedBest(plan, runs);
  if (best.empty()) return std::nullopt;
  return best.front();
}

// Returns nothing when the first file is no sweep, which leaves the files to another merge, 1 when
// a check fails and 0 when the result is printed. The first file's plan is the measure for the
// others, and the result is printed after every check.
std::optional<int> mergeSweepShards(const std::vector<std::string>& files, bool json) {
  for (const std::string& file : files) noteRunFile(file);
  auto fail = [&](const std::string& message) {
    reportError(message);
    if (json) std::printf("%s\n", nlohmann::json{{"error", errorJson(1)}}.dump().c_str());
    return 1;
  };
  std::string problem;
  std::vector<nlohmann::json> docs;
  for (const std::string& file : files) {
    auto doc = readJsonFile(file, problem);
    if (!doc) {
      if (docs.empty()) return std::nullopt;  // the merge of trials says it
      return fail(problem);
    }
    const bool isSweep = doc->is_object() && doc->contains("sweep");
    if (docs.empty() && !isSweep) return std::nullopt;
    // A missing "runs" becomes null here, which is no array. isSweep is tested first because []
    // with a key throws on a document such as an array or a number.
    if (!isSweep || !(*doc)["runs"].is_array())
      return fail(file + " holds no shard of a sweep (write it with --sweep KEYS --shard I/K --json)");
    docs.push_back(std::move(*doc));
  }

  std::optional<SweepPlan> whole;
  std::map<uint32_t, std::string> shardFile;  // shard -> the file that holds it
  // Ordered by run number, so the files may come in any order and the merged list still follows
  // the run list.
  std::map<uint64_t, SweepRun> byRun;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string& file = files[f];
    const nlohmann::json& doc = docs[f];
    std::string why;
    const auto plan = planFromJson(doc["sweep"], why);
    if (!plan) return fail(file + ": " + why);
    if (!whole) whole = *plan;
    nlohmann::json a = planJson(*whole), b = planJson(*plan);
    // The shard number is the one field that must differ; "shards" stays in, so every file has to
    // be cut by the same count.
    a.erase("shard");
    b.erase("shard");
    if (a != b)
      return fail(file + " is a shard of another sweep than " + files[0] + " (its \"" + differingField(a, b) +
                  "\" differs)");
    const auto [at, added] = shardFile.emplace(plan->shard, file);
    if (!added)
      return fail(at->second + " and " + file + " are both shard " + std::to_string(plan->shard) + " of " +
                  std::to_string(plan->shards));
    // Every run of the shard once, and no other.
    uint64_t expected = 0;
    // With 10 runs in 4 shards, shard 1 expects runs 1, 5 and 9, so 3.
    for (uint64_t r = plan->shard; r < plan->runCount(); r += plan->shards) ++expected;
    uint64_t found = 0;
    size_t number = 0;
    for (const auto& entry : doc["runs"]) {
      ++number;
      auto t = trialFromJson(entry, &why);
      const uint32_t combination = entry.is_object() ? wholeField(entry, "combination").value_or(0) : 0;
      // The seed is compared before the subtraction, which is unsigned and would wrap for a seed
      // below the first.
      if (!t || combination == 0 || combination > plan->combinations.size() || t->seed < plan->seed ||
          t->seed - plan->seed >= plan->trials) {
        return fail(file + ": run " + std::to_string(number) + ": " +
                    (t ? "its combination and seed are none of the sweep's" : why));
      }
      // The run's number from its place in the grid of combinations and seeds: with 3 trials from
      // seed 1, combination 2 with seed 3 is run 1 * 3 + 2 = 5.
      const uint64_t run = uint64_t{combination - 1} * plan->trials + (t->seed - plan->seed);
      if (!plan->inShard(run) || !byRun.emplace(run, SweepRun{combination - 1, *t}).second)
        return fail(file + ": run " + std::to_string(number) + " is no run of shard " + std::to_string(plan->shard) +
                    " or is given twice");
      ++found;
    }
    // Each counted run is in the shard and new, so equal counts mean that none is missing.
    if (found != expected)
      return fail(file + " holds " + std::to_string(found) + " of the " + std::to_string(expected) +
                  " runs of its shard: it was cut short");
  }
  for (uint32_t s = 0; s < whole->shards; ++s)
    if (!shardFile.contains(s))
      return fail("shard " + std::to_string(s) + " of " + std::to_string(whole->shards) +
                  " is missing: merge every shard of the sweep");

  std::vector<SweepRun> runs;
  for (const auto& [run, result] : byRun) runs.push_back(result);
  // The joined plan stands for the whole list, so its output no longer carries the first file's
  // shard.
  whole->shard = 0;
  whole->shards = 1;
  if (json)
    std::printf("%s\n", sweepJson(*whole, runs).dump().c_str());
  else
    std::fputs(rankedTable(*whole, runs).c_str(), stdout);
  return 0;
}

}  // namespace corvalo
