#pragma once
// The benchmarks' temporary folder, for as long as the process lives.
#include "temp_dir.h"

namespace corvalo {

inline const test::TempDir& scratch() {
  static const test::TempDir dir;
  return dir;
}

}  // namespace corvalo
