// A weights file into a session's network, and the session's network into one.
#include <memory>
#include <string>
#include <utility>

#include "core/formats/file_error.h"
#include "core/formats/messages.h"
#include "core/formats/weights_file.h"
#include "core/session/files.h"
#include "core/session/port.h"
#include "core/session/training_load.h"

namespace corvalo {

namespace {

// The training data no longer fit the weights' topology.
void withdrawTrainingData(Session& session) { session.flags.trainingLoaded = false; }

}  // namespace

FileStatus loadWeightsFile(Session& session, const std::string& fileName) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  WeightsRead read = readWeightsFile(fileName, settings, session.network.get(), session.random);
  switch (read.status) {
    case WeightsRead::Status::NotOpened: return {false, read.notOpened};
    case WeightsRead::Status::OutOfMemory:
      // Nothing was changed; the person learns that the memory ran out.
      if (session.port) session.port->outOfMemory(messages::kOutOfMemory);
      return {};
    case WeightsRead::Status::Refused:
      // A refused weights file changes nothing: the network, its weights and the
      // topology stay as they were; only the message is told.
      tell(session, *read.problem);
      return {};
    case WeightsRead::Status::Ok: break;
  }
  NeuralNet& loaded = *read.network;
  const int32_t layers = loaded.getLayerCount();
  const ProfileInt* sizes = loaded.getLayerSizes();
  const bool inputsDiffer = settings.inputCount() != sizes[0];
  const bool outputsDiffer = settings.outputCount() != sizes[layers - 1];
  if (flags.trainingLoaded) {
    if (inputsDiffer) {
      tell(session, messages::conflictingInputs());
      withdrawTrainingData(session);
    }
    if (outputsDiffer) {
      tell(session, messages::conflictingOutputs());
      withdrawTrainingData(session);
    }
  }
  // Testing vectors of another length must never reach the output writer.
  if (flags.testingLoaded && (inputsDiffer || outputsDiffer)) clearTestingState(session);

  settings.layerCount = layers;
  for (int32_t i = 0; i < layers; ++i) settings.layerSizes[i] = sizes[i];
  session.network = std::move(read.network);
  flags.weightsReady = true;
  return {true, std::nullopt};
}

bool saveWeightsFile(Session& session, const std::string& fileName) {
  PanelFlags& flags = session.flags;
  std::unique_ptr<NeuralNet>& network = session.network;
  if (!network) {
    tell(session, messages::noNetworkToSave());
    return true;
  }
  const WeightsWritten written = writeWeightsFile(*network, fileName);
  switch (written.status) {
    case WeightsWritten::Status::Ok: break;
    case WeightsWritten::Status::NotOpened:
      tell(session, messages::weightsNotOpened(fileName, written.error));
      return false;
    case WeightsWritten::Status::NotWritten:
      // It was opened; writing it failed (a full disk): the system's reason is told here.
      tell(session, messages::weightsNotWritten(fileName, written.error ? written.error->reason : std::string()));
      return false;
  }
  flags.weightsDirty = false;
  return true;
}

}  // namespace corvalo
