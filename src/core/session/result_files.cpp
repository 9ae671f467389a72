// What a session writes of its results: its network's answers to the testing set and
// the error history of its run.
#include "core/formats/csv/scaling.h"
#include "core/formats/history_file.h"
#include "core/formats/output_file.h"
#include "core/session/files.h"

namespace corvalo {

bool computeTestingOutputs(Session& session) {
  std::unique_ptr<NeuralNet>& network = session.network;
  PatternSet& testingSet = session.testingSet;
  const std::optional<Scaling>& testingScaling = session.testingScaling;
  // The vectors were allocated for the sizes of their load; a network of other sizes
  // would read or write past them.
  if (!network || network->getLayerSizes()[0] != testingSet.inputLength ||
      network->getLayerSizes()[network->getLayerCount() - 1] != testingSet.outputLength ||
      session.settings.outputCount() != testingSet.outputLength)
    return false;
  for (uint32_t p = 0; p < testingSet.count; ++p) {
    network->computeOutputs(testingSet.inputs[p], testingSet.outputs[p]);
    // Numeric CSV targets in the units of the file.
    if (testingScaling) unscaleOutputs(*testingScaling, testingSet.outputs[p]);
  }
  return true;
}

FileStatus writeOutputFile(Session& session, const std::string& fileName) {
  if (!computeTestingOutputs(session)) return {};
  return writeOutputFile(fileName, session.testingSet, session.settings.outputCount());
}

FileStatus writeHistoryFile(Session& session, const std::string& fileName) {
  return writeHistoryFile(fileName, session.errorHistory, session.settings.plotMem != 0);
}

}  // namespace corvalo
