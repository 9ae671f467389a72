/*
 * Summarises trials and moves them between structs, aligned text and JSON. epochStats and meanRms
 * do the arithmetic for both closingTable and trialsJson, so the printed table and the JSON object
 * rest on the same figures. Merging goes the other way: readJsonFile yields a document,
 * trialFromJson checks an entry field by field, and the kept results are sorted by seed before
 * they reach the same two writers. A failure travels back as text, through a problem or reason
 * string that the caller puts into its message.
 */
#include "apps/corvalo-train/trial_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/stop_signals.h"
#include "apps/corvalo-train/summary.h"
#include "core/engine/run/stop_reason.h"
#include "core/formats/text_reader.h"
#include "core/settings/ranges.h"

namespace corvalo {

namespace {

std::string optionalFigure(const std::optional<double>& v) { return v ? figureText(*v) : "-"; }

// Holds at most 255 characters; snprintf cuts a longer line. The arguments must match the format's
// conversions in type and number, since they are passed on as they come.
std::string formatted(const char* format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

}  // namespace

EpochStats epochStats(const std::vector<TrialResult>& trials) {
  std::vector<uint32_t> epochs;
  for (const TrialResult& t : trials)
    if (converged(t)) epochs.push_back(t.epochs);
  EpochStats s;
  s.count = static_cast<uint32_t>(epochs.size());
  // Without a converged trial the figures stay 0; going on would divide by zero and index an empty
  // vector. Callers look at count before they show the rest.
  if (epochs.empty()) return s;
  std::sort(epochs.begin(), epochs.end());
  double sum = 0.0;
  for (uint32_t e : epochs) sum += e;
  s.mean = sum / static_cast<double>(epochs.size());
  const size_t n = epochs.size();
  // For 10, 20, 30, 40 the median is (20 + 30) / 2 = 25. The cast comes before the addition, so
  // that two large counts cannot wrap around in 32 bits.
  s.median = n % 2 ? epochs[n / 2] : (static_cast<double>(epochs[n / 2 - 1]) + epochs[n / 2]) / 2.0;
  // Nearest rank: the smallest value with at least 90 % of the values at or below it.
  const size_t rank = static_cast<size_t>(std::ceil(0.9 * static_cast<double>(n)));
  // With 5 values the rank is ceil(4.5) = 5, so index 4, the largest, is taken; with 10 it is 9,
  // so index 8.
  s.p90 = epochs[std::max<size_t>(rank, 1) - 1];
  return s;
}

namespace {

// Takes in trials that did not converge as well, unlike the epoch figures; a trial without an RMS
// counts neither in the sum nor in the divisor.
std::optional<double> meanRms(const std::vector<TrialResult>& trials) {
  double sum = 0.0;
  uint32_t n = 0;
  for (const TrialResult& t : trials)
    if (t.rms) {
      sum += *t.rms;
      ++n;
    }
  if (n == 0) return std::nullopt;
  return sum / n;
}

// The whole text of a trials file; false with the reason. Only a regular file: /dev/zero
// would fill the memory and a FIFO would wait for a writer.
bool readWholeFile(const std::string& file, std::string& text, std::string& reason) {
  // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below is reached.
  // The check uses the descriptor, hence the very file that is then read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool statFailed = fstat(fd, &st) != 0;
  if (statFailed || !S_ISREG(st.st_mode)) {
    // The reason is taken before the close, which may change errno.
    reason = statFailed ? std::strerror(errno) : S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return false;
  }
  char buffer[65536];
  ssize_t got = 0;
  // A read may return fewer bytes than asked, so the loop runs until 0 marks the end of the file;
  // one interrupted by a signal is tried again.
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

// The document, or why the text is not JSON (a NaN that another program wrote, a cut file).
std::optional<nlohmann::json> parsedJson(const std::string& text, std::string& reason) {
  // parse_error derives from exception, so it has to be caught first. A number too large for a
  // double, such as 1e999, is well-formed JSON and ends in the second handler.
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    reason = "is no valid JSON at " + placeOf(text, e.byte);
  } catch (const nlohmann::json::exception&) {
    reason = "holds a number out of range";
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> readJsonFile(const std::string& file, std::string& problem) {
  std::string text, reason;
  if (!readWholeFile(file, text, reason)) {
    problem = "cannot read " + file + ": " + reason;
    return std::nullopt;
  }
  auto parsed = parsedJson(text, reason);
  if (!parsed) problem = file + " " + reason;
  return parsed;
}

bool converged(const TrialResult& t) { return t.stop == "tolerance" || t.stop == "all-correct"; }

std::string trialHeader() {
  return formatted("%10s %10s  %-12s %10s %12s\n", "seed", "epochs", "stop", "rms", "testing_rms");
}

std::string trialLine(const TrialResult& t) {
  return formatted("%10u %10u  %-12s %10s %12s\n", t.seed, t.epochs, t.stop.c_str(), optionalFigure(t.rms).c_str(),
                   optionalFigure(t.testingRms).c_str());
}

std::string closingTable(const std::vector<TrialResult>& trials) {
  const EpochStats s = epochStats(trials);
  std::string out =
      formatted("%8s %10s %12s %10s %10s %10s\n", "trials", "converged", "mean_epochs", "median", "p90", "mean_rms");
  const std::string none = "-";
  // The dash replaces the zeros that EpochStats holds when no trial converged. The temporary
  // strings live until the whole call is done, so their c_str() pointers stay valid in it.
  out += formatted("%8zu %10u %12s %10s %10s %10s\n", trials.size(), s.count,
                   s.count ? formatted("%.1f", s.mean).c_str() : none.c_str(),
                   s.count ? formatted("%.1f", s.median).c_str() : none.c_str(),
                   s.count ? formatted("%u", s.p90).c_str() : none.c_str(), optionalFigure(meanRms(trials)).c_str());
  return out;
}

nlohmann::json toJson(const TrialResult& t) {
  nlohmann::json j;
  j["seed"] = t.seed;
  j["epochs"] = t.epochs;
  j["stop"] = t.stop;
  // A missing RMS is written as null but a missing testing_rms is left out; trialFromJson takes
  // either form as no value.
  j["rms"] = t.rms ? nlohmann::json(*t.rms) : nlohmann::json(nullptr);
  if (t.testingRms) j["testing_rms"] = *t.testingRms;
  return j;
}

bool isStopToken(const std::string& token) {
  // The trainer's own, for a run that a signal ended.
  if (token == stopSignalToken(SIGINT) || token == stopSignalToken(SIGTERM)) return true;
  // Tries the reasons after None one by one and ends at the first that has no token. The enum's
  // values must therefore follow each other without a gap: a reason without a token would hide
  // those behind it.
  for (int32_t r = static_cast<int32_t>(StopReason::None) + 1;; ++r) {
    const std::string known = stopToken(static_cast<StopReason>(r));
    if (known.empty()) return false;
    if (known == token) return true;
  }
}

// The required keys are looked up first, because indexing a const JSON object with a missing key
// is undefined. The first refusal ends the check; a caller that passes no problem string gets just
// the nullopt.
std::optional<TrialResult> trialFromJson(const nlohmann::json& j, std::string* problem) {
  auto refuse = [&](const std::string& why) -> std::optional<TrialResult> {
    if (problem) *problem = why;
    return std::nullopt;
  };
  if (!j.is_object()) return refuse("is not an object");
  for (const char* key : {"seed", "epochs", "stop"})
    if (!j.contains(key)) return refuse(std::string("has no \"") + key + "\"");
  // A whole number within [0, highest], or nullopt.
  auto whole = [&](const char* key, uint64_t highest) -> std::optional<uint32_t> {
    const auto& v = j[key];
    // Refuses -1 and 5.0 as well as strings, and compares in 64 bits before narrowing: 4294967296
    // would otherwise turn into seed 0.
    if (!v.is_number_unsigned() || v.get<uint64_t>() > highest) return std::nullopt;
    return static_cast<uint32_t>(v.get<uint64_t>());
  };
  auto shown = [&](const char* key) {
    std::string text = "\"";
    text.append(key).append("\" is ").append(j[key].dump());
    return text;
  };
  TrialResult t;
  const auto seed = whole("seed", UINT32_MAX);
  if (!seed) return refuse(shown("seed") + ", not a whole number from 0 to 4294967295");
  t.seed = *seed;
  const auto epochs = whole("epochs", ranges::epochs.max);
  if (!epochs) return refuse(shown("epochs") + ", not a whole number from 0 to " + std::to_string(ranges::epochs.max));
  t.epochs = *epochs;
  if (!j["stop"].is_string() || !isStopToken(j["stop"].get<std::string>()))
    return refuse(shown("stop") + ", not a stop token of the trainer");
  t.stop = j["stop"].get<std::string>();
  // null stands for an error that was not a number.
  for (const char* key : {"rms", "testing_rms"}) {
    if (!j.contains(key) || j[key].is_null()) continue;
    const auto& v = j[key];
    // The negated comparison also catches a NaN, for which every comparison with >= is false; a
    // plain < 0 would let it through.
    if (!v.is_number() || !(v.get<double>() >= 0.0))
      return refuse(shown(key) + ", not a number of at least 0 (or null)");
    (std::string(key) == "rms" ? t.rms : t.testingRms) = v.get<double>();
  }
  return t;
}

nlohmann::json trialsJson(const std::vector<TrialResult>& trials) {
  nlohmann::json list = nlohmann::json::array();
  for (const TrialResult& t : trials) list.push_back(toJson(t));
  const EpochStats s = epochStats(trials);
  nlohmann::json table;
  table["trials"] = trials.size();
  table["converged"] = s.count;
  // The epoch figures are left out when no trial converged, while mean_rms stays in the table as
  // null when there is none.
  if (s.count) {
    table["mean_epochs"] = figureJson(formatted("%.1f", s.mean));
    table["median_epochs"] = s.median;
    table["p90_epochs"] = s.p90;
  }
  const auto rms = meanRms(trials);
  table["mean_rms"] = rms ? figureJson(figureText(*rms)) : nlohmann::json(nullptr);
  return {{"trials", list}, {"table", table}};
}

int mergeTrials(const std::vector<std::string>& files, bool json) {
  std::vector<TrialResult> all;
  // Spans the files, so a seed repeated within one file is caught too. With seeds 1, 2 in the
  // first file and 2, 3 in the second, the result is 1, 2, 3 with 2 from the first.
  std::set<uint32_t> seeds;
  for (const std::string& file : files) noteRunFile(file);
  auto fail = [&](const std::string& message) {
    reportError(message);
    if (json) std::printf("%s\n", nlohmann::json{{"error", errorJson(1)}}.dump().c_str());
    return 1;
  };
  for (const std::string& file : files) {
    std::string problem;
    const auto parsed = readJsonFile(file, problem);
    if (!parsed) return fail(problem);
    const nlohmann::json& doc = *parsed;
    if (!doc.is_object() || !doc.contains("trials") || !doc["trials"].is_array())
      return fail(file + " holds no trials (write it with --trials N --json)");
    size_t number = 0;
    for (const auto& entry : doc["trials"]) {
      ++number;
      auto t = trialFromJson(entry, &problem);
      // One refused entry ends the whole merge before a table is printed; the number shown counts
      // from 1.
      if (!t) return fail(file + ": trial " + std::to_string(number) + ": " + problem);
      if (!seeds.insert(t->seed).second) {
        reportWarning("seed " + std::to_string(t->seed) + " appears again in " + file + "; the first result is kept");
        continue;
      }
      all.push_back(*t);
    }
  }
  // The seeds are unique by now, so the order is fully determined, whatever order the files were
  // given in.
  std::sort(all.begin(), all.end(), [](const TrialResult& a, const TrialResult& b) { return a.seed < b.seed; });
  if (json)
    std::printf("%s\n", trialsJson(all).dump().c_str());
  else
    std::fputs(closingTable(all).c_str(), stdout);
  return 0;
}

}  // namespace corvalo
