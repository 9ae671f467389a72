#pragma once
// How much memory this process can still obtain, so that a network too big for the
// machine is refused with a message before its allocation runs the machine out.
#include <cstdint>

namespace corvalo {

// Bytes a new allocation can get at most: the machine's physical memory that is
// available now (with free swap), or less when an address-space limit (RLIMIT_AS) is
// set: the room left below it. `releasing` bytes about to be freed count as room.
uint64_t obtainableBytes(uint64_t releasing = 0);

}  // namespace corvalo
