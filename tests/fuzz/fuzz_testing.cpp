// libFuzzer target: the testing data reader, for a 2-3-1 topology.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = test::harness();
  const std::string& path = h.prepare(data, size);
  // These sizes must follow prepare(), which resets the settings, and precede the read that
  // depends on them.
  settings.layerSizes[0] = 2;
  settings.layerSizes[1] = 3;
  settings.layerSizes[2] = 1;
  if (readTestingFile(session, path)) {
    if (testingSet.count == 0 || !flags.testingLoaded) std::abort();
    volatile float sum = 0.0f;
    // Index 1 is the last of two inputs; volatile keeps these reads from being optimised away.
    for (uint32_t p = 0; p < testingSet.count; ++p) sum = sum + testingSet.inputs[p][1];
  }
  h.check();
  return 0;
}
