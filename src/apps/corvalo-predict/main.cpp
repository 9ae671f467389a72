// corvalo-predict: run a trained network on new data.
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/corvalo-predict/options.h"
#include "apps/corvalo-predict/predict.h"
#include "core/install/install_paths.h"

// Handles the command line before any work: a usage error exits with 2, then help wins over
// version, and only then does the run start. The flushes make a failed write, such as to a full
// disk, exit with 1.
int main(int argc, char** argv) {
  using namespace corvalo::predict;
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s: error: %s\nRun '%s --help' for the options.\n", kProgram, error.c_str(), kProgram);
    return 2;
  }
  if (options->help) {
    std::fputs(usageText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options->version) {
    std::printf("%s %s\n", kProgram, corvalo::programVersion());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return runPredict(*options);
}
