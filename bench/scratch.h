#pragma once
// A temporary directory for the benchmarks' files that lives as long as the process.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvalo {

struct Scratch {
  std::string dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvalo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

inline Scratch& scratch() {
  static Scratch s;
  return s;
}

}  // namespace corvalo
