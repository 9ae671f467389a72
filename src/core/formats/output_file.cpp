// The output file: the network's outputs for every testing pattern, one line each.
#include "core/formats/csv/scaling.h"
#include "core/formats/files.h"
#include "core/formats/state.h"
#include "core/formats/text_writer.h"

namespace corvalo {

bool writeOutputFile(Session& session, const std::string& fileName) {
  TrainingSettings& settings = session.settings;
  std::unique_ptr<NeuralNet>& network = session.network;
  PatternSet& testingSet = session.testingSet;
  std::optional<Scaling>& testingScaling = session.testingScaling;
  const int32_t outputs = settings.outputCount();
  // The vectors were allocated for the sizes of their load; a network of other sizes
  // would read or write past them.
  if (!network || network->getLayerSizes()[0] != testingSet.inputLength ||
      network->getLayerSizes()[network->getLayerCount() - 1] != testingSet.outputLength ||
      outputs != testingSet.outputLength)
    return false;
  for (uint32_t p = 0; p < testingSet.count; ++p) {
    network->computeOutputs(testingSet.inputs[p], testingSet.outputs[p]);
    // Numeric CSV targets in the units of the file.
    if (testingScaling) unscaleOutputs(*testingScaling, testingSet.outputs[p]);
  }

  AtomicFileWriter out;
  if (!out.open(fileName)) return false;
  for (uint32_t p = 0; p < testingSet.count; ++p) {
    const float* values = testingSet.outputs[p];
    for (int32_t i = 0; i < outputs; ++i) {
      out.writeFloat(values[i]);
      out.put(' ');
    }
    out.endLine();
  }
  return out.commit();
}

}  // namespace corvalo
