/*
 * Turns the arguments after the program name into a ProgramOptions in one pass that stops at the
 * first usage error, and builds the usage text. Nothing is printed or opened here: the caller acts
 * on the flags, the file name or the error.
 */
#include "ui/panel/command_line.h"

#include <string_view>

namespace corvalo {

std::optional<ProgramOptions> parseProgramOptions(int argc, const char* const* argv, std::string& error) {
  ProgramOptions options;
  bool onlyFiles = false;  // after "--" a name may start with '-'
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!onlyFiles && arg == "--") {
      onlyFiles = true;
    } else if (!onlyFiles && (arg == "--help" || arg == "-h")) {
      options.help = true;
    } else if (!onlyFiles && arg == "--version") {
      options.version = true;
    } else if (!onlyFiles && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1, so it does not come here but is taken as a file name.
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    } else if (arg.empty()) {
      // An empty name must be refused, since an empty networkFile means that none was given yet.
      error = "an empty network file name";
      return std::nullopt;
    } else if (options.networkFile.empty()) {
      options.networkFile = std::string(arg);
    } else {
      error = "more than one network file";
      return std::nullopt;
    }
  }
  return options;
}

std::string programUsage(const char* programName) {
  return std::string("usage: ") + programName +
         " [NETWORK.net]\n"
         "\n"
         "Starts the desktop trainer; with a network file, opens it as File > Open Network\n"
         "does, with the training, weights and testing files it names.\n"
         "\n"
         "options:\n"
         "  --version  the program's version\n"
         "  --help     this text\n";
}

}  // namespace corvalo
