/*
 * Turns argv into a CliOptions, or into nullopt with a reason for the user. The table from
 * optionDocs() drives the work: parseCliOptions registers its rows with CLI11, then walks the
 * parsed options in command-line order while take() checks each value and stores it through the
 * row's member pointer. Rules between options come after that, since they need the values in
 * place: merging first, then the network file, clashing file names, sweeps and trials. Methods,
 * activations, initialization and weight decay are checked here but kept as the user's text.
 */
#include "apps/corvalo-train/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "apps/corvalo-train/same_file.h"
#include "apps/corvalo-train/usage.h"
#include "core/settings/ranges.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

// Takes digits only, so signs, blanks and fractions are refused. Ten digits are enough for the
// largest 32-bit value and cannot overflow the 64-bit sum: "4294967296" is added up in full and
// then refused by the range. Leading zeros count towards the ten.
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

}  // namespace

std::optional<float> weightDecayOf(const std::string& text) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "0.1x" would pass as 0.1 without this
  // test.
  if (end != text.c_str() + text.size()) return std::nullopt;
  // The range is tested on the narrowed value, the one returned: 1.00000001 becomes exactly 1 as a
  // float before the test.
  const auto f = static_cast<float>(v);
  if (!ranges::weightDecay.contains(f)) return std::nullopt;
  return f;
}

namespace {

// The option of that name, as the table spells it; null for a name it does not have.
const OptionDoc* optionNamed(std::string_view arg) {
  for (const OptionDoc& o : optionDocs()) {
    std::string_view names = o.names;
    while (!names.empty()) {
      // Walks the comma-separated names. For "-q, --quiet" the comma is at 2, "-q" is compared,
      // and dropping 4 characters leaves "--quiet". At the last name find gives npos, and substr
      // then takes all that is left.
      const size_t comma = names.find(", ");
      if (names.substr(0, comma) == arg) return &o;
      if (comma == std::string_view::npos) break;
      names.remove_prefix(comma + 2);
    }
  }
  return nullptr;
}

// The name messages give an option: the last of its names ("--quiet" of "-q, --quiet").
std::string mainName(const OptionDoc& o) { return o.names.substr(o.names.rfind(' ') + 1); }

// The names as CLI11 takes them: "-q,--quiet".
std::string cliNames(const OptionDoc& o) {
  std::string names;
  for (char c : o.names)
    if (c != ' ') names += c;
  return names;
}

// A result of Pattern alone does not show that the token was known, so it counts only when the
// token really reads "pattern".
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

// The argument an unknown name came from: CLI11 reads "-quiet" as -q and "-uiet".
std::string wholeArgument(const std::string& name, int argc, const char* const* argv) {
  // A name that stands in argv as it is needs no search. Otherwise the first longer argument with
  // a single dash that ends in the name's letters is taken: "-uiet" leads back to "-quiet". The
  // name must have at least two characters, as the caller ensures; that also makes arg[1] valid.
  for (int i = 1; i < argc; ++i)
    if (argv[i] == name) return name;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() > name.size() && arg[1] != '-' && arg.ends_with(std::string_view(name).substr(1))) return argv[i];
  }
  return name;
}

// One value of option `o` into `options`; false with the reason in `error`.
bool take(const OptionDoc& o, const std::string& value, CliOptions& options, std::string& error) {
  const std::string name = mainName(o);
  switch (o.value) {
    case OptionValue::None:
      // CLI11 gives a plain flag the value "true", so "--quiet=false" is refused here, while
      // "--quiet=true" is the same as "--quiet".
      if (value != "true") {
        error = name + " takes no value";
        return false;
      }
      options.*o.on = true;
      return true;
    case OptionValue::Number:
      // Stored before it is tested: a refused value leaves the field empty, and the caller then
      // gives up the whole parse.
      options.*o.number = parseWhole(value, o.min, o.max);
      if (!(options.*o.number)) {
        error = name + " takes a whole number from " + std::to_string(o.min) + " to " + std::to_string(o.max);
        return false;
      }
      return true;
    case OptionValue::File:
      // A forgotten name (--save-weights --quiet) would write a file called --quiet; a
      // file of such a name can still be given as ./--quiet.
      if (value.empty() || optionNamed(value) != nullptr) {
        error = name + " needs a file name" + (value.empty() ? "" : ", not the option " + value);
        return false;
      }
      options.*o.name = value;
      return true;
    case OptionValue::Method:
      if (!isMethodToken(value)) {
        error = "unknown method " + value;
        return false;
      }
      options.*o.name = value;
      return true;
    case OptionValue::HiddenUnit:
    case OptionValue::OutputUnit:
      if (o.value == OptionValue::HiddenUnit ? !parseHiddenActivation(value) : !parseOutputActivation(value)) {
        error = "unknown activation " + value + " of " + name;
        return false;
      }
      options.*o.name = value;
      return true;
    case OptionValue::Initialization:
      if (!parseInitialization(value)) {
        error = "unknown initialization " + value;
        return false;
      }
      options.*o.name = value;
      return true;
    case OptionValue::Decay:
      if (!weightDecayOf(value)) {
        error = name + " takes a number from 0 to 1";
        return false;
      }
      options.*o.name = value;
      return true;
    case OptionValue::Files:
      // Empty values are dropped, so --merge-trials without names leaves its list empty, and
      // parseCliOptions can refuse that.
      if (!value.empty()) (options.*o.files).push_back(value);
      return true;
    case OptionValue::Text:
      if (value.empty() || optionNamed(value) != nullptr) {
        error = name + " needs " + o.argument + (value.empty() ? "" : ", not the option " + value);
        return false;
      }
      options.*o.name = value;
      return true;
  }
  return false;
}

// The options of a sweep go with --sweep, and a sweep saves no run's files.
bool sweepOptionsFit(CliOptions& o, std::string& error) {
  // Besides checking, this fills shardIndex and shardCount from the text of --shard. The tests run
  // from general to special, and the first that fails gives the message.
  const std::pair<bool, const char*> sweepOnly[] = {{o.sweepRandom.has_value(), "--sweep-random"},
                                                    {o.shard.has_value(), "--shard"},
                                                    {o.saveBest.has_value(), "--save-best"},
                                                    {o.html.has_value(), "--html"},
                                                    {o.slurm.has_value(), "--slurm"}};
  for (const auto& [given, option] : sweepOnly)
    if (given && !o.sweep) {
      error = std::string(option) + " goes with --sweep";
      return false;
    }
  if ((o.slurmDir || o.slurmOption) && !o.slurm) {
    error = std::string(o.slurmDir ? "--slurm-dir" : "--slurm-option") + " goes with --slurm";
    return false;
  }
  // Everything below concerns a sweep; a command line without one is finished here.
  if (!o.sweep) return true;
  if (o.saveWeights || o.output || o.saveNetwork || o.saveHistory || o.exportOnnx || o.exportC || o.report ||
      o.reportSet) {
    error =
        "--sweep saves no run's files and makes no report: --save-best FILE.net writes the best "
        "combination's network";
    return false;
  }
  if (o.slurm && !o.slurmDir) {
    error = "--slurm needs --slurm-dir DIR, the folder of its jobs";
    return false;
  }
  if (o.slurm && (o.shard || o.saveBest || o.html)) {
    error = std::string(o.shard ? "--shard" : o.saveBest ? "--save-best" : "--html") + " does nothing with --slurm";
    return false;
  }
  if (o.shard && (o.saveBest || o.html)) {
    error = std::string(o.saveBest ? "--save-best" : "--html") + " needs the whole sweep, not one --shard of it";
    return false;
  }
  // An empty result is how bestWeightsFile says that the name does not end in ".net".
  if (o.saveBest && bestWeightsFile(*o.saveBest).empty()) {
    error = "--save-best takes a network file name ending in \".net\"";
    return false;
  }
  if (o.shard) {
    const std::string& text = *o.shard;
    const size_t slash = text.find('/');
    // "2/8" gives index 2 and count 8. Without a slash the whole text is read as the index and the
    // count stays empty, which is refused. Shards are numbered from 0, so "8/8" is refused too.
    const auto index = parseWhole(std::string_view(text).substr(0, slash), 0, UINT32_MAX);
    const auto count =
        slash == std::string::npos ? std::nullopt : parseWhole(std::string_view(text).substr(slash + 1), 1, UINT32_MAX);
    if (!index || !count || *index >= *count) {
      error = "--shard takes I/K, shard I (from 0 to K-1) of K, not " + text;
      return false;
    }
    o.shardIndex = *index;
    o.shardCount = *count;
  }
  return true;
}

}  // namespace

std::string bestWeightsFile(const std::string& networkFile) {
  const size_t n = networkFile.size();
  // At least one character has to stand before ".net", which makes five the shortest length; the
  // slash test below refuses "runs/.net" for the same reason.
  if (n < 5 || networkFile[n - 4] != '.') return {};
  std::string extension = networkFile.substr(n - 3);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension != "net" || networkFile[n - 5] == '/') return {};
  // The case of the new ending follows the first letter of the old one alone: "a.NET" and "a.Net"
  // both give "a.WTS", "a.net" gives "a.wts".
  return networkFile.substr(0, n - 3) + (networkFile[n - 3] == 'N' ? "WTS" : "wts");
}

// The result points into options, so it is valid only while that object stays alive and in place.
std::vector<OutputTarget> outputTargets(const CliOptions& options) {
  return {{"--save-weights", &options.saveWeights}, {"--output", &options.output},
          {"--save-network", &options.saveNetwork}, {"--save-history", &options.saveHistory},
          {"--export-onnx", &options.exportOnnx},   {"--export-c", &options.exportC},
          {"--save-best", &options.saveBest},       {"--html", &options.html}};
}

std::optional<CliOptions> parseCliOptions(int argc, const char* const* argv, std::string& error) {
  CLI::App app;
  app.set_help_flag();  // --help is one of the table's
  app.allow_extras();   // the network file and unknown names, told below in the program's words
  std::map<const CLI::Option*, const OptionDoc*> docOf;
  for (const OptionDoc& o : optionDocs()) {
    CLI::Option* option = o.value == OptionValue::None ? app.add_flag(cliNames(o)) : app.add_option(cliNames(o));
    // A Files option may take any number of values, even none. The others keep each value given,
    // so that a repeated option reaches the loop below and is not settled silently by CLI11.
    if (o.value == OptionValue::Files)
      option->expected(0, -1)->allow_extra_args();  // none is told below
    else if (o.value != OptionValue::None)
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);  // twice is told below
    // Both the map and optionNamed hand out pointers to table rows, so optionDocs() has to return
    // a table that lasts.
    docOf[option] = &o;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // An option takes the next argument whatever it is, so only the last can lack its value.
    const OptionDoc* last = argc > 1 ? optionNamed(argv[argc - 1]) : nullptr;
    // ArgumentMismatch derives from ParseError, so its handler must stay ahead of the general one
    // to be reached.
    error = last != nullptr ? mainName(*last) + " needs a value" : e.what();
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }

  CliOptions options;
  std::vector<std::string> positional;
  for (const std::string& arg : app.remaining()) {
    // A lone "-" is not taken for an option but for the network file's name.
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + wholeArgument(arg, argc, argv);
      return std::nullopt;
    }
    positional.push_back(arg);
  }
  if (positional.size() > 1) {
    error = "more than one network file";
    return std::nullopt;
  }
  if (!positional.empty()) options.networkFile = positional.front();

  // The values in the order of the command line. An option given twice would silently
  // keep one of its values.
  std::map<const CLI::Option*, size_t> taken;
  std::vector<std::string> given;
  for (const CLI::Option* option : app.parse_order()) {
    const OptionDoc& o = *docOf.at(option);
    // Counts the values of this option used so far and is also the index of its next one. In
    // "--seed 1 --seed 2" the second meeting finds k at 1 and is refused.
    size_t& k = taken[option];
    if (k == 0) given.push_back(mainName(o));
    if (o.value == OptionValue::Files) {
      // A Files option can come up here once for each of its values, so k > 0 does not mean that
      // it was repeated. Its mentions in argv are counted instead, both "--name" and
      // "--name=value". The comparison uses the whole names text, so such an option must have a
      // single name.
      const auto mentions = std::count_if(argv + 1, argv + argc, [&](const char* arg) {
        return std::string_view(arg) == o.names || std::string_view(arg).starts_with(o.names + "=");
      });
      if (k == 0 && mentions > 1) {
        error = mainName(o) + " is given twice";
        return std::nullopt;
      }
    } else if (k > 0) {
      error = mainName(o) + " is given twice";
      return std::nullopt;
    }
    if (!take(o, option->results().at(k++), options, error)) return std::nullopt;
  }
  if (taken.contains(app.get_option("--merge-trials")) && options.mergeTrials.empty()) {
    error = "--merge-trials needs at least one JSON file";
    return std::nullopt;
  }
  if (!options.mergeTrials.empty()) {
    if (!options.networkFile.empty()) {
      error = "--merge-trials takes JSON files, not a network file";
      return std::nullopt;
    }
    // Merging trains nothing: a run's option beside it would be dropped without a word.
    for (const std::string& name : given)
      if (name != "--merge-trials" && name != "--json" && name != "--quiet" && name != "--help" &&
          name != "--version") {
        error = name + " does nothing with --merge-trials";
        return std::nullopt;
      }
    // Leaves before the checks below, which would otherwise ask for a network file.
    return options;
  }
  if (!options.help && !options.version && options.networkFile.empty()) {
    error = "no network file";
    return std::nullopt;
  }
  // Reading the network file may reveal more inputs, so passing here does not rule out every
  // clash.
  if (!distinctTargets(options, error)) return std::nullopt;
  if (options.jobs && !options.trials && !options.sweep) {
    error = "--jobs goes with --trials or --sweep";
    return std::nullopt;
  }
  if (!sweepOptionsFit(options, error)) return std::nullopt;
  // With --sweep the same outputs have already been refused by sweepOptionsFit, in words that fit
  // a sweep.
  if (options.trials && !options.sweep &&
      (options.saveWeights || options.output || options.saveNetwork || options.saveHistory || options.exportOnnx ||
       options.exportC || options.report || options.reportSet)) {
    error = "--trials saves no files and makes no report: run the chosen seed alone for those";
    return std::nullopt;
  }
  // The last seed is seed + trials - 1, with seed 1 when none is given. It is computed in 64 bits,
  // as 32 would wrap: seed 4294967295 with 2 trials ends at 4294967296 and is refused, while 1
  // trial still fits.
  if (options.trials && uint64_t{options.seed.value_or(1u)} + *options.trials - 1 > UINT32_MAX) {
    error = "--seed " + std::to_string(options.seed.value_or(1u)) + " --trials " + std::to_string(*options.trials) +
            ": the seeds do not fit 32 bits";
    return std::nullopt;
  }
  // Naming a report set implies the report itself. This is set last, so the checks above have to
  // test both fields.
  if (options.reportSet && !options.report) options.report = true;
  return options;
}

}  // namespace corvalo
