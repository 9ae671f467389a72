// corvalo-train and corvalo-train16: train a network without a screen.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/json.h"
#include "cli/options.h"
#include "cli/trainer.h"
#include "cli/usage.h"
#include "install/install_paths.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options = corvalo::parseCliOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "%s: error: %s\nRun '%s --help' for the options.\n", corvalo::kCliName, error.c_str(),
                 corvalo::kCliName);
    // A script that asked for JSON gets its object on a usage error too.
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--json") == 0) {
        std::printf("%s\n", nlohmann::json{{"error", corvalo::errorJson(error, "", 2)}}.dump().c_str());
        break;
      }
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
