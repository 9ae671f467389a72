// corvalo-train and corvalo-train16: train a network without a screen.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/options.h"
#include "apps/corvalo-train/trainer.h"
#include "apps/corvalo-train/usage.h"
#include "core/install/install_paths.h"

namespace {

// A script reads the summary, the table or the JSON from standard output: when they
// could not be written there (a full disk, a closed descriptor) the run has not
// delivered what it was asked for.
int checkedStandardOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int reason = errno;
  std::fprintf(stderr, "%s: error: cannot write standard output%s%s\n", corvalo::kCliName, reason ? ": " : "",
               reason ? std::strerror(reason) : "");
  return status == 0 ? 1 : status;
}

int run(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) { return checkedStandardOutput(run(argc, argv)); }
