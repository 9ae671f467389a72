// The weights file: the topology, then per neuron its incoming weights and its bias.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/engine/neuralnet.h"
#include "core/formats/file_error.h"
#include "core/formats/files.h"
#include "core/settings/profile.h"
#include "core/formats/state.h"
#include "core/formats/text_writer.h"
#include "core/formats/ui.h"
#include "ui/resources/ids.h"

namespace corvalo {

using namespace files_ui;

int NeuralNet::writeWeights(const std::string& fileName) const {
  AtomicFileWriter out;
  if (!out.open(fileName)) return 1;
  out.write("[layers]  ");
  out.writeInt(layerCount);
  out.endLine();
  out.write("[layersizes]");
  for (int32_t i = 0; i < layerCount; ++i) {
    out.put(' ');
    out.writeInt(layerSizes[i]);
  }
  out.endLine();
  for (int32_t i = 1; i < layerCount; ++i) {
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      const float* row = weights[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) {
        out.writeFloat(row[k]);
        out.put(' ');
      }
      out.writeFloat(biases[i][j]);
      out.endLine();
    }
    out.endLine();
  }
  return out.commit() ? 0 : 2;
}

int NeuralNet::readWeights(const std::string& fileName, WeightsReadDetail* detail) {
  WeightsReadDetail unused;
  WeightsReadDetail& d = detail ? *detail : unused;
  d = WeightsReadDetail{};
  TextReader in;
  if (!in.open(fileName)) return 1;
  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[layers]")) return 2;
  int32_t count = 0;
  if (!readSize(in, count) || count != layerCount) return 2;
  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[layersizes]")) return 2;
  for (int32_t i = 0; i < layerCount; ++i) {
    int32_t size = 0;
    if (!readSize(in, size) || size != layerSizes[i]) return 2;
  }
  for (int32_t i = 1; i < layerCount; ++i)
    d.valuesExpected += static_cast<uint64_t>(layerSizes[i]) * static_cast<uint64_t>(layerSizes[i - 1] + 1);
  // Every value must be there, the last bias included.
  forgetWeightSeed();
  for (int32_t i = 1; i < layerCount; ++i) {
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      const auto n = static_cast<size_t>(layerSizes[i - 1]);
      const size_t read = readNumbers(in, weights[i][j], n);
      d.valuesRead += read;
      if (read == n && readNumber(in, biases[i][j])) {
        ++d.valuesRead;
        continue;
      }
      if (const TextReader::BadToken* bad = in.badToken()) {
        d.line = lineAt(fileName, bad->offset);
        d.found = bad->text;
        d.tooLong = bad->tooLong;
        return 4;
      }
      return 3;
    }
  }
  return 0;
}

namespace {

// The training data no longer fit the weights' topology.
void withdrawTrainingData(Session& session) {
  PanelFlags& flags = session.flags;
  setText(session, Id::TrainingPatterns, "");
  setText(session, Id::TrainingFileDisplay, "");
  setText(session, Id::TestingPatterns, "");
  setText(session, Id::TestingFileDisplay, "");
  enable(session, Id::Stop, false);
  enable(session, Id::Train, false);
  toolbarEnable(session, Id::Train, false);
  toolbarEnable(session, Id::Stop, false);
  enable(session, Id::Test, false);
  enable(session, Id::SaveWeights, false);
  flags.trainingLoaded = false;
}

// "2-3-1".
std::string topologyText(const NeuralNet& net) {
  std::string text;
  for (int32_t i = 0; i < net.getLayerCount(); ++i) {
    if (i > 0) text += '-';
    text += std::to_string(net.getLayerSizes()[i]);
  }
  return text;
}

// A refused weights file changes nothing: the network, its weights, the topology and
// the panel stay as they were; only the message is shown.
bool refuse(Session& session, const std::string& text, const char* caption) {
  message(session, text, caption);
  return false;
}

// "Line 2: the value 'x' of [layersizes] is not a whole number" into the refusal.
bool refuseSize(Session& session, const std::string& title, const std::string& fault) {
  return refuse(session, format("Invalid weights data file %s!\n%s", title.c_str(), fault.c_str()), "Error");
}

}  // namespace

bool loadWeightsFile(Session& session, const std::string& fileName) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  std::unique_ptr<NeuralNet>& network = session.network;
  WaitCursor cursor(session);
  const std::string title = messageFileName(fileName);

  TextReader in;
  if (!in.open(fileName)) return false;

  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[layers]") || !valueFollows(in))
    return refuse(session, format("Invalid weights data file %s!\nFile missing header '[layers] size'",
                         title.c_str()),
                  "Error");
  int32_t layers = 0;
  if (const std::string fault = sizeFault(in, fileName, "[layers]", layers); !fault.empty())
    return refuseSize(session, title, fault);
  if (layers < minHiddenLayers + 2 || layers > maxHiddenLayers + 2)
    return refuse(session, format("Improper # of hidden layers in weights file\n%s contains %lld hidden "
                         "layers.\nThe number of hidden layers must be between %d and %d",
                         title.c_str(), static_cast<long long>(layers) - 2, minHiddenLayers,
                         maxHiddenLayers),
                  "Error");

  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[layersizes]") || !valueFollows(in))
    return refuse(session, format("Invalid weights data file %s!\nFile missing header '[layersizes] size'",
                         title.c_str()),
                  "Error");
  int32_t sizes[kMaxLayers] = {};
  for (int32_t i = 0; i < layers; ++i) {
    if (!valueFollows(in))
      return refuse(session, format("Invalid weights data file %s!\nFile missing '[layersizes]' info",
                           title.c_str()),
                    "Error");
    if (const std::string fault = sizeFault(in, fileName, "[layersizes]", sizes[i]); !fault.empty())
      return refuseSize(session, title, fault);
  }
  in.close();

  if (sizes[0] < 1 || sizes[0] > profile.maxInputs)
    return refuse(session, format("%s contains %d inputs.\nThe legal range is between 1 and %d",
                         title.c_str(), sizes[0], profile.maxInputs),
                  "Invalid of # inputs");
  for (int32_t i = 1; i < layers - 1; ++i)
    if (sizes[i] < 1 || sizes[i] > maxHiddenNeurons)
      return refuse(session, format("%s contains %d neurons in hidden layer # %u\nThe legal range is "
                           "between 1 and %d",
                           title.c_str(), sizes[i], static_cast<unsigned>(i), maxHiddenNeurons),
                    "Invalid of # neurons");
  if (sizes[layers - 1] < 1 || sizes[layers - 1] > profile.maxOutputs)
    return refuse(session, format("%s contains %d outputs.\nThe legal range is between 1 and %d",
                         title.c_str(), sizes[layers - 1], profile.maxOutputs),
                  "Invalid of # outputs");

  // Every size is now within its layer's limit, so it fits the settings' field. The
  // file is read into a network of its own, which replaces the current one only when
  // every value was read: both exist meanwhile.
  ProfileInt fieldSizes[kMaxLayers] = {};
  std::copy(sizes, sizes + layers, fieldSizes);
  if (const auto shortage = memoryShortage(network.get(), layers, fieldSizes, NetworkRoom::BesideCurrent))
    return refuse(session, format("Weights file %s:\n", title.c_str()) + *shortage, "Not enough memory");
  std::unique_ptr<NeuralNet> loaded(new (std::nothrow) NeuralNet(
      layers, fieldSizes, truncateBound(settings.minWeights), truncateBound(settings.maxWeights), settings));
  if (!loaded || !loaded->isConstructed()) outOfMemoryExit(session.window);
  loaded->setRates(settings.gain);

  NeuralNet::WeightsReadDetail detail;
  switch (loaded->readWeights(fileName, &detail)) {
    case 0:
      break;
    case 1:
      return false;
    case 3:
      return refuse(session, format("Truncated weights data file %s!\nIt ends after %llu of the %llu values of "
                           "its %s network\nWeights NOT loaded",
                           title.c_str(), static_cast<unsigned long long>(detail.valuesRead),
                           static_cast<unsigned long long>(detail.valuesExpected),
                           topologyText(*loaded).c_str()),
                    "Error");
    case 4:
      return refuse(session, format("Invalid weights data file %s!\nLine %llu: '%s' is %s\nWeights NOT loaded",
                           title.c_str(), static_cast<unsigned long long>(detail.line),
                           textForMessage(detail.found).c_str(),
                           detail.tooLong ? "longer than the 49 characters of a number" : "not a number"),
                    "Error");
    default:
      return refuse(session, "Incompatible network topology\nWeights NOT loaded", "Error");
  }

  const bool inputsDiffer = settings.inputCount() != sizes[0];
  const bool outputsDiffer = settings.outputCount() != sizes[layers - 1];
  if (flags.trainingLoaded) {
    if (inputsDiffer) {
      message(session, format("Conflicting number of inputs between\nWeights and Training data files%s\n"
                     "Training data will be cleared%s",
                     profile.conflictLineEnd, profile.conflictLineEnd),
              "Error");
      withdrawTrainingData(session);
    }
    if (outputsDiffer) {
      message(session, format("Conflicting number of outputs between\nWeights and Training data files%s\n"
                     "Training data will be cleared%s",
                     profile.conflictLineEnd, profile.conflictLineEnd),
              "Error");
      withdrawTrainingData(session);
    }
  }
  // Testing vectors of another length must never reach the output writer.
  if (flags.testingLoaded && (inputsDiffer || outputsDiffer)) clearTestingState(session);

  settings.layerCount = layers;
  for (int32_t i = 0; i < layers; ++i) settings.layerSizes[i] = sizes[i];
  setText(session, Id::HiddenLayers, format("%i", layers - 2));
  setText(session, Id::Inputs, format("%i", sizes[0]));
  for (int i = 0; i < maxHiddenLayers; ++i) {
    enable(session, Id::Hidden1 + i, false);
    enable(session, Id::Hidden1Label + i, false);
  }
  for (int32_t i = 1; i <= layers - 2; ++i) {
    enable(session, Id::Hidden1 + i - 1, true);
    enable(session, Id::Hidden1Label + i - 1, true);
    setText(session, Id::Hidden1 + i - 1, format("%i", sizes[i]));
  }
  setText(session, Id::Outputs, format("%i", sizes[layers - 1]));

  network = std::move(loaded);
  flags.weightsReady = true;
  enable(session, Id::SaveWeights, true);
  setText(session, Id::WeightsFileDisplay, fileTitle(fileName));
  return true;
}

bool saveWeightsFile(Session& session, const std::string& fileName) {
  PanelFlags& flags = session.flags;
  std::unique_ptr<NeuralNet>& network = session.network;
  WaitCursor cursor(session);
  const std::string title = messageFileName(fileName);
  if (!network) {
    message(session, "Unable to save weights - Network not initialized", "Error");
    return true;
  }
  switch (network->writeWeights(fileName)) {
    case 0:
      break;
    case 1:
      message(session, format("Unable to open weights file %s\nWeights not saved", title.c_str()), "Error");
      return false;
    default: {
      // It was opened; writing it failed (a full disk): the system's reason is told here.
      const auto error = takeFileError();
      message(session, format("Unable to write weights file %s%s\nWeights not saved", title.c_str(),
                     error ? ("\n" + error->reason).c_str() : ""),
              "Error");
      return false;
    }
  }
  flags.weightsDirty = false;
  return true;
}

}  // namespace corvalo
