#include "apps/corvalo-train/options.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

#include "apps/corvalo-train/same_file.h"
#include "apps/corvalo-train/usage.h"
#include "core/engine/run/run_threads.h"
#include "core/settings/ranges.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

std::optional<uint32_t> parseWhole(std::string_view text, uint32_t min, uint32_t max) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Only the options that --help and the man page describe are taken.
bool documented(std::string_view arg) {
  for (const OptionDoc& o : optionDocs()) {
    std::string_view names = o.names;
    while (!names.empty()) {
      const size_t comma = names.find(", ");
      if (names.substr(0, comma) == arg) return true;
      if (comma == std::string_view::npos) break;
      names.remove_prefix(comma + 2);
    }
  }
  return false;
}

bool isMethodToken(std::string token) {
  const TrainingMethod m = parseTrainingMethod(token);
  return m != TrainingMethod::Pattern || token == "pattern";
}

// An output named after an input, or two outputs naming one file, would write one file
// over another; the inputs named in the network file are checked once it is read.
bool distinctTargets(const CliOptions& options, std::string& error) {
  std::vector<RunFile> inputs = {{"the network file", options.networkFile}};
  if (options.reportSet) inputs.push_back({"--report-set", *options.reportSet});
  const auto clash = sameFileClash(outputFiles(options), inputs);
  if (clash) error = *clash;
  return !clash;
}

}  // namespace

std::vector<OutputTarget> outputTargets(const CliOptions& options) {
  return {{"--save-weights", &options.saveWeights},
          {"--output", &options.output},
          {"--save-network", &options.saveNetwork},
          {"--save-history", &options.saveHistory},
          {"--export-onnx", &options.exportOnnx},
          {"--export-c", &options.exportC}};
}

std::optional<CliOptions> parseCliOptions(int argc, const char* const* argv, std::string& error) {
  CliOptions options;
  auto value = [&](int& i, std::string_view name) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  // A forgotten name (--save-weights --quiet) would write a file called --quiet; a file
  // of such a name can still be given as ./--quiet.
  auto fileName = [&](int& i, std::string_view name) -> std::optional<std::string> {
    auto v = value(i, name);
    if (!v) return std::nullopt;
    if (v->empty() || documented(*v)) {
      error = std::string(name) + " needs a file name" + (v->empty() ? "" : ", not the option " + *v);
      return std::nullopt;
    }
    return v;
  };
  // An option given twice would silently keep one of its values.
  std::set<std::string_view> given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') {
      if (!documented(arg)) {
        error = "unknown option " + std::string(arg);
        return std::nullopt;
      }
      const std::string_view name = arg == "-h" ? "--help" : arg == "-q" ? "--quiet" : arg;
      if (!given.insert(name).second) {
        error = std::string(name) + " is given twice";
        return std::nullopt;
      }
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--epochs") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      options.epochs = parseWhole(*v, ranges::epochs.min, ranges::epochs.max);
      if (!options.epochs) {
        error = "--epochs takes a whole number from 1 to 2000000000";
        return std::nullopt;
      }
    } else if (arg == "--seed") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      options.seed = parseWhole(*v, 0, UINT32_MAX);
      if (!options.seed) {
        error = "--seed takes a whole number from 0 to 4294967295";
        return std::nullopt;
      }
    } else if (arg == "--threads") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      options.threads = parseWhole(*v, 1, static_cast<uint32_t>(kMaxRunThreads));
      if (!options.threads) {
        error = "--threads takes a whole number from 1 to 256";
        return std::nullopt;
      }
    } else if (arg == "--keep-best") {
      options.keepBest = true;
    } else if (arg == "--report") {
      options.report = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--patience" || arg == "--trials" || arg == "--jobs") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      const bool patience = arg == "--patience";
      const uint32_t lowest = patience ? 0 : 1;
      const uint32_t highest = patience ? static_cast<uint32_t>(ranges::patience.max) : arg == "--trials" ? 1000000u : 4096u;
      auto parsed = parseWhole(*v, lowest, highest);
      if (!parsed) {
        error = std::string(arg) + " takes a whole number from " + std::to_string(lowest) + " to " +
                std::to_string(highest);
        return std::nullopt;
      }
      (patience ? options.patience : arg == "--trials" ? options.trials : options.jobs) = parsed;
    } else if (arg == "--merge-trials") {
      while (i + 1 < argc && argv[i + 1][0] != '-') options.mergeTrials.emplace_back(argv[++i]);
      if (options.mergeTrials.empty()) {
        error = "--merge-trials needs at least one JSON file";
        return std::nullopt;
      }
    } else if (arg == "--report-set") {
      auto v = fileName(i, arg);
      if (!v) return std::nullopt;
      options.reportSet = *v;
    } else if (arg == "--method") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      if (!isMethodToken(*v)) {
        error = "unknown method " + *v;
        return std::nullopt;
      }
      options.method = *v;
    } else if (arg == "--save-weights" || arg == "--output" || arg == "--save-network" ||
               arg == "--save-history" || arg == "--export-onnx" || arg == "--export-c") {
      auto v = fileName(i, arg);
      if (!v) return std::nullopt;
      auto& target = arg == "--save-weights"  ? options.saveWeights
                     : arg == "--output"       ? options.output
                     : arg == "--save-network" ? options.saveNetwork
                     : arg == "--export-onnx"  ? options.exportOnnx
                     : arg == "--export-c"     ? options.exportC
                                               : options.saveHistory;
      target = *v;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    } else if (options.networkFile.empty()) {
      options.networkFile = std::string(arg);
    } else {
      error = "more than one network file";
      return std::nullopt;
    }
  }
  if (!options.mergeTrials.empty()) {
    if (!options.networkFile.empty()) {
      error = "--merge-trials takes JSON files, not a network file";
      return std::nullopt;
    }
    // Merging trains nothing: a run's option beside it would be dropped without a word.
    for (std::string_view name : given)
      if (name != "--merge-trials" && name != "--json" && name != "--quiet" && name != "--help" &&
          name != "--version") {
        error = std::string(name) + " does nothing with --merge-trials";
        return std::nullopt;
      }
    return options;
  }
  if (!options.help && !options.version && options.networkFile.empty()) {
    error = "no network file";
    return std::nullopt;
  }
  if (!distinctTargets(options, error)) return std::nullopt;
  if (options.jobs && !options.trials) {
    error = "--jobs goes with --trials";
    return std::nullopt;
  }
  if (options.trials && (options.saveWeights || options.output || options.saveNetwork || options.saveHistory ||
                         options.exportOnnx || options.exportC || options.report || options.reportSet)) {
    error = "--trials saves no files and makes no report: run the chosen seed alone for those";
    return std::nullopt;
  }
  if (options.trials && uint64_t{options.seed.value_or(1u)} + *options.trials - 1 > UINT32_MAX) {
    error = "--seed " + std::to_string(options.seed.value_or(1u)) + " --trials " + std::to_string(*options.trials) +
            ": the seeds do not fit 32 bits";
    return std::nullopt;
  }
  if (options.reportSet && !options.report) options.report = true;
  return options;
}

}  // namespace corvalo
