#pragma once
// The results of many trials: one line each and the closing table, in text and JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvalo {

struct TrialResult {
  uint32_t seed = 0;
  uint32_t epochs = 0;
  std::string stop;
  std::optional<double> rms;         // final RMS error (none when not a number)
  std::optional<double> testingRms;  // under cross-validation
};

// The epochs of the trials that converged: how many, their mean, median and 90th
// percentile (nearest rank).
struct EpochStats {
  uint32_t count = 0;
  double mean = 0.0, median = 0.0;
  uint32_t p90 = 0;
};
EpochStats epochStats(const std::vector<TrialResult>& trials);

// "tolerance" or "all-correct": the run reached its goal.
bool converged(const TrialResult& t);

// The aligned header and one line per trial.
std::string trialHeader();
std::string trialLine(const TrialResult& t);

// The closing table: trials, converged runs, mean, median and 90th percentile (nearest
// rank) of their epochs, mean final RMS over every trial with one.
std::string closingTable(const std::vector<TrialResult>& trials);

// {"seed":..., "epochs":..., "stop":..., "rms":..., "testing_rms":...} and back; the
// reader returns nullopt for an entry that lacks a field or holds one outside its
// range, with the field and its value in `problem`.
nlohmann::json toJson(const TrialResult& t);
std::optional<TrialResult> trialFromJson(const nlohmann::json& j, std::string* problem = nullptr);
// A token of the summary's stop=.
bool isStopToken(const std::string& token);
// {"trials": [...], "table": {...}}
nlohmann::json trialsJson(const std::vector<TrialResult>& trials);

// A JSON file of the trainer: its document, or (empty) the message why not: "cannot
// read F: reason", "F is no valid JSON at line L, column C".
std::optional<nlohmann::json> readJsonFile(const std::string& file, std::string& problem);

// --merge-trials: reads every file's "trials", keeps the first result of a seed met
// twice (with a warning), prints the closing table (or with `json` the merged object).
// The exit status: 1 when a file cannot be read or holds no trials.
int mergeTrials(const std::vector<std::string>& files, bool json);

}  // namespace corvalo
