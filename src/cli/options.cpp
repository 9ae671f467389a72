/*
 * Turns the argument list into a CliOptions, or into nothing plus an error phrase for the caller
 * to print. parseCliOptions walks the arguments once, checking each value as it is read and
 * returning at the first bad one. What depends on the whole set, a network file and save targets
 * that differ, waits until the loop has ended. outputTargets is the one list pairing save options
 * with their members, so checks over the files to be written go through it.
 */
#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "engine/run/run_threads.h"
#include "settings/ranges.h"
#include "settings/settings.h"

namespace corvalo {

const char* const kCliUsage =
    "usage: corvalo-train NETWORK.net [options]\n"
    "\n"
    "Opens the network file with the training, weights and testing files it names, trains\n"
    "until a stop condition of the run (or Ctrl-C) and prints one summary line.\n"
    "\n"
    "options:\n"
    "  --epochs N           epoch limit (1 to 2000000000)\n"
    "  --method TOKEN       PATTERN, SHUFFLE, BATCH, DBD, RPROP or QUICKPROP\n"
    "  --save-weights FILE  write the trained weights\n"
    "  --output FILE        run the testing set through the network into FILE\n"
    "  --save-network FILE  write the network file\n"
    "  --save-history FILE  write the error history of the run as CSV\n"
    "  --seed N             use N instead of the clock to randomise weights\n"
    "  --threads N          share each epoch among N threads (1 to 256; default: the\n"
    "                       CORVALO_THREADS environment variable, else every core)\n"
    "  --quiet              no progress line\n"
    "  --help               this text\n";

namespace {

// Accepts digits only: a sign, a space or an empty text is refused. Ten characters cannot overflow
// the 64-bit sum, so the range test at the end sees the true value: "4294967296" adds up in full
// and is then refused for a max of 4294967295. Leading zeros count towards the ten characters.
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

bool isMethodToken(std::string token) {
  const TrainingMethod m = parseTrainingMethod(token);
  // A Pattern result counts only if the token equals "pattern" at this point, so any other text
  // that yields Pattern is reported as unknown.
  return m != TrainingMethod::Pattern || token == "pattern";
}

// The same file under two names ("a.wts", "./a.wts", a link) counts once.
std::filesystem::path identity(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  if (ec) return std::filesystem::path(name).lexically_normal();
  // The weak form also works for a file that does not exist yet, as a save target often does not:
  // it resolves links in the part of the path that exists and tidies the rest. If even that fails,
  // the absolute path is compared as text.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(full, ec);
  return ec ? full.lexically_normal() : resolved;
}

// Two save options that name one file would write one kind of file over the other.
bool distinctTargets(const CliOptions& options, std::string& error) {
  // Compares each pair once and skips options that were not given. With "--output a.txt
  // --save-history ./a.txt" both names resolve to one path, and the error names the two options in
  // the order of outputTargets.
  const std::vector<OutputTarget> targets = outputTargets(options);
  for (size_t i = 0; i < targets.size(); ++i)
    for (size_t j = i + 1; j < targets.size(); ++j)
      if (*targets[i].file && *targets[j].file &&
          identity(**targets[i].file) == identity(**targets[j].file)) {
        error = std::string(targets[i].option) + " and " + targets[j].option +
                " name the same file " + **targets[i].file;
        return false;
      }
  return true;
}

}  // namespace

// The entries point into the options passed in, so they are valid only while that object lives. An
// empty optional behind the pointer means the option was not given.
std::vector<OutputTarget> outputTargets(const CliOptions& options) {
  return {{"--save-weights", &options.saveWeights},
          {"--output", &options.output},
          {"--save-network", &options.saveNetwork},
          {"--save-history", &options.saveHistory}};
}

std::optional<CliOptions> parseCliOptions(int argc, const char* const* argv, std::string& error) {
  CliOptions options;
  // Moves the caller's index on to the value, so the loop does not read it again as an option. The
  // value is taken whatever it looks like: "--output --quiet" names a file "--quiet".
  auto value = [&](int& i, std::string_view name) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a bad argument later in the line still gives an error
      // instead of the help.
      options.help = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--epochs") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      // An empty optional means a refused value here, but in the returned options it means the
      // option was not given. The message spells out the limits itself and has to change with
      // ranges::epochs.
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
    } else if (arg == "--method") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      if (!isMethodToken(*v)) {
        error = "unknown method " + *v;
        return std::nullopt;
      }
      options.method = *v;
    } else if (arg == "--save-weights" || arg == "--output" || arg == "--save-network" ||
               arg == "--save-history") {
      auto v = value(i, arg);
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = std::string(arg) + " needs a file name";
        return std::nullopt;
      }
      // The last branch takes whatever is left, so an option added to the condition above needs
      // its own branch here, or its file name would land in saveHistory. A repeated option
      // overwrites the earlier name.
      auto& target = arg == "--save-weights" ? options.saveWeights
                     : arg == "--output"       ? options.output
                     : arg == "--save-network" ? options.saveNetwork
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
  // An empty argument leaves networkFile empty and so ends here too.
  if (!options.help && options.networkFile.empty()) {
    error = "no network file";
    return std::nullopt;
  }
  if (!distinctTargets(options, error)) return std::nullopt;
  return options;
}

}  // namespace corvalo
