// libFuzzer target: the training data reader.
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = test::harness();
  const std::string& path = h.prepare(data, size);
  if (readTrainingFile(session, path)) {
    // Every vector exists and has the sizes the settings describe.
    if (trainingSet.count == 0 || !flags.trainingLoaded) std::abort();
    const int32_t nIn = settings.inputCount(), nOut = settings.outputCount();
    volatile float sum = 0.0f;
    for (uint32_t p = 0; p < trainingSet.count; ++p) {
      sum = sum + trainingSet.inputs[p][nIn - 1];
      sum = sum + trainingSet.outputs[p][nOut - 1];
    }
  }
  h.check();
  return 0;
}
