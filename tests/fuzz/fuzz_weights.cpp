// libFuzzer target: the weights file loader.
#include "core/formats/text_reader.h"
#include "fuzz_harness.h"

namespace {

// The loader may build a network of up to 7 layers of 1000000 neurons; such a file is
// valid but not worth the memory here. Skips inputs whose sizes describe more than
// a million weights.
bool smallEnough(const std::string& path) {
  using namespace corvalo;
  TextReader in;
  if (!in.open(path)) return false;
  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  int32_t layers = 0;
  readSize(in, layers);
  if (layers < 2 || layers > 7) return true;
  readWord(in, word, sizeof word);
  int64_t previous = 0, weights = 0;
  for (int32_t i = 0; i < layers; ++i) {
    int32_t size = 0;
    readSize(in, size);
    if (size > 1000000) return false;
    if (i > 0) weights += (previous + 1) * size;
    previous = size;
  }
  return weights <= 1000000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = test::harness();
  const std::string& path = h.prepare(data, size);
  if (!smallEnough(path)) return 0;
  const NeuralNet* before = network.get();
  const int32_t layersBefore = settings.layerCount;
  if (loadWeightsFile(session, path)) {
    if (!network || !flags.weightsReady) std::abort();
    if (network->getLayerCount() != settings.layerCount) std::abort();
  } else if (network.get() != before || settings.layerCount != layersBefore) {
    std::abort();  // a file that was not read changes nothing
  }
  h.check();
  return 0;
}
