// corvalo-train and corvalo-train16: train a network without a screen.
#include <cstdio>
#include <string>

#include "cli/options.h"
#include "cli/trainer.h"
#include "install/install_paths.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options = corvalo::parseCliOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s: error: %s\n\n%s", corvalo::kCliName, error.c_str(), corvalo::cliUsage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(corvalo::cliUsage().c_str(), stdout);
    return 0;
  }
  if (options->version) {
    std::printf("%s %s\n", corvalo::kCliName, corvalo::programVersion());
    return 0;
  }
  return corvalo::runTrainer(*options);
}
