#include "core/engine/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace corvalo {

namespace {

// The address space this process has mapped now; 0 when /proc cannot tell.
uint64_t addressSpaceInUse() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  return read == 1 && pageSize > 0 ? pages * static_cast<uint64_t>(pageSize) : 0;
}

// Physical memory a process can still get without another one being killed: the
// kernel's estimate of available memory plus free swap; the whole physical memory when
// /proc does not tell.
uint64_t memoryAvailable() {
  uint64_t available = 0, swapFree = 0;
  bool found = false;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char key[64];
    unsigned long long kb = 0;
    while (std::fscanf(f, "%63s %llu kB", key, &kb) == 2) {
      if (std::strcmp(key, "MemAvailable:") == 0) {
        available = kb * 1024;
        found = true;
      } else if (std::strcmp(key, "SwapFree:") == 0) {
        swapFree = kb * 1024;
      }
    }
    std::fclose(f);
  }
  if (found) return available + swapFree;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : UINT64_MAX;
}

}  // namespace

uint64_t obtainableBytes(uint64_t releasing) {
  const uint64_t available = memoryAvailable();
  uint64_t room = available > UINT64_MAX - releasing ? UINT64_MAX : available + releasing;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t inUse = addressSpaceInUse();
    const uint64_t used = inUse > releasing ? inUse - releasing : 0;
    const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
    room = std::min(room, cap > used ? cap - used : 0);
  }
  return room;
}

}  // namespace corvalo
