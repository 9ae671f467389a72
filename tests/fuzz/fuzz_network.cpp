// libFuzzer target: the network file reader, then a write of what it read.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = fuzzing::harness();
  const std::string& path = h.prepare(data, size);
  // The file exists: false means it was refused (it holds no network key).
  const bool read = readNetworkFile(path);
  if (settings.layerCount < 2 || settings.layerCount > 7) std::abort();
  if (settings.methodName.size() > kMethodNameMax) std::abort();
  // Whatever was read can be written again.
  if (read && !writeNetworkFile(path)) std::abort();
  return 0;
}
