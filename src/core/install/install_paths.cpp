/*
 * Finds the data folder from the location of the running program, and gives an empty string when
 * it is not there.
 */
#include "core/install/install_paths.h"

#include <filesystem>
#include <system_error>

namespace corvalo {

const char* programVersion() { return CORVALO_VERSION; }

std::string installedDataFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  // Linux's link to the running executable, so the result does not depend on the working
  // directory.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path data = fs::weakly_canonical(program.parent_path() / CORVALO_DATA_FROM_BIN, error);
  // A build folder has no data folder beside it.
  if (error || !fs::is_directory(data / "examples", error)) return {};
  return data.string();
}

std::string examplesFolder() {
  const std::string data = installedDataFolder();
  return data.empty() ? data : data + "/examples";
}

}  // namespace corvalo
