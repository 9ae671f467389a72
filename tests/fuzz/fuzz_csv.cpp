// libFuzzer target: the CSV reader, as a training file and then, through the scaling it
// made, as a testing file; and read whole against read in parts on three threads, which
// must give the same patterns or the same fault. Some inputs name class columns.
#include <cstring>

#include "core/engine/run/run_threads.h"
#include "core/formats/csv/csv_reader.h"
#include "core/session/csv_files.h"
#include "fuzz_harness.h"

namespace {

bool samePatterns(const corvalo::PatternSet& a, const corvalo::PatternSet& b) {
  if (a.count != b.count || a.inputLength != b.inputLength || a.outputLength != b.outputLength) return false;
  for (uint32_t p = 0; p < a.count; ++p)
    if (std::memcmp(a.inputs[p], b.inputs[p], sizeof(float) * static_cast<size_t>(a.inputLength)) != 0 ||
        std::memcmp(a.outputs[p], b.outputs[p], sizeof(float) * static_cast<size_t>(a.outputLength)) != 0)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = test::harness();
  const std::string& path = h.prepare(data, size);
  forgetScaling(session);
  settings.targetColumns.clear();
  if (size > 0 && data[0] % 4 == 0) settings.targetColumns = {1, 3};
  if (size > 0 && data[0] % 3 == 0) settings.classColumns = {"3"};
  if (readCsvTrainingFile(session, path)) {
    // Every vector exists and has the sizes the settings describe.
    if (trainingSet.count == 0 || !flags.trainingLoaded) std::abort();
    const int32_t nIn = settings.inputCount(), nOut = settings.outputCount();
    if (trainingSet.inputLength != nIn || trainingSet.outputLength != nOut) std::abort();
    volatile float sum = 0.0f;
    for (uint32_t p = 0; p < trainingSet.count; ++p) {
      sum = sum + trainingSet.inputs[p][nIn - 1];
      sum = sum + trainingSet.outputs[p][nOut - 1];
    }
    if (readCsvTestingFile(session, path) && (testingSet.count != trainingSet.count || !flags.testingLoaded))
      std::abort();
  }

  CsvRequest request;
  request.targetColumns = settings.targetColumns;
  request.classColumns = settings.classColumns;
  const CsvResult whole = readCsv(path, request);
  request.partBytes = 7;
  request.threads = 3;
  const CsvResult parts = readCsv(path, request);
  if (whole.status != parts.status || whole.fault != parts.fault || !(whole.scaling == parts.scaling) ||
      !samePatterns(whole.patterns, parts.patterns))
    std::abort();
  h.check();
  return 0;
}
