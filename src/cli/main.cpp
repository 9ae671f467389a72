// corvalo-train: trains a network without a screen.
#include <cstdio>
#include <string>

#include "cli/options.h"
#include "cli/trainer.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options = corvalo::parseCliOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "corvalo-train: error: %s\n\n%s", error.c_str(), corvalo::kCliUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(corvalo::kCliUsage, stdout);
    return 0;
  }
  return corvalo::runTrainer(*options);
}
