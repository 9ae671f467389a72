#pragma once
// The command line of the desktop program: corvalo32 [--version] [--help] [NETWORK.net].
#include <optional>
#include <string>

namespace corvalo {

struct ProgramOptions {
  std::string networkFile;  // opened at start, as File > Open Network would
  bool help = false;
  bool version = false;
};

// Parses what the toolkit left of argv; nullopt with the reason in `error` on a usage
// error.
std::optional<ProgramOptions> parseProgramOptions(int argc, const char* const* argv, std::string& error);

// The usage text, "usage: corvalo32 [NETWORK.net]" and the options.
std::string programUsage(const char* programName);

}  // namespace corvalo
