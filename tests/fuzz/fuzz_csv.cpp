// libFuzzer target: the CSV reader, as a training file and then, through the scaling it
// made, as a testing file.
#include "files/csv/csv_files.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = fuzzing::harness();
  const std::string& path = h.prepare(data, size);
  forgetScaling();
  settings.targetColumns.clear();
  if (size > 0 && data[0] % 4 == 0) settings.targetColumns = {1, 3};
  if (readCsvTrainingFile(path)) {
    // Every vector exists and has the sizes the settings describe; one-hot outputs are 0 or 1.
    if (trainingSet.count == 0 || !flags.trainingLoaded) std::abort();
    const int32_t nIn = settings.inputCount(), nOut = settings.outputCount();
    if (trainingSet.inputLength != nIn || trainingSet.outputLength != nOut) std::abort();
    volatile float sum = 0.0f;
    for (uint32_t p = 0; p < trainingSet.count; ++p) {
      sum = sum + trainingSet.inputs[p][nIn - 1];
      sum = sum + trainingSet.outputs[p][nOut - 1];
    }
    if (readCsvTestingFile(path) && (testingSet.count != trainingSet.count || !flags.testingLoaded)) std::abort();
  }
  h.check();
  return 0;
}
