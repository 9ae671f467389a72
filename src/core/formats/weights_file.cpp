// The weights file: the topology, then per neuron its incoming weights and its bias.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/engine/neuralnet.h"
#include "core/formats/faults.h"
#include "core/formats/messages.h"
#include "core/formats/state.h"
#include "core/formats/text_writer.h"
#include "core/formats/weights_file.h"
#include "core/settings/profile.h"

namespace corvalo {

// Writes the topology, then one line per neuron from layer 1 on: its weights from the layer
// before, then its bias, with an empty line after each layer. A 2-3-1 network gives three lines of
// three numbers, an empty line, one line of four numbers and an empty line. readWeights takes the
// values in this order, so the two must change together.
WeightsWritten writeWeightsFile(const NeuralNet& net, const std::string& fileName) {
  const int32_t layerCount = net.getLayerCount();
  const ProfileInt* layerSizes = net.getLayerSizes();
  const float* const* const* weights = net.getWeights();
  const float* const* biases = net.getBiases();
  AtomicFileWriter out;
  if (!out.open(fileName)) return {WeightsWritten::Status::NotOpened, out.error()};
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
  // The single writes above are not checked one by one: commit's result alone decides between Ok
  // and NotWritten.
  if (out.commit()) return {};
  return {WeightsWritten::Status::NotWritten, out.error()};
}

// writeWeightsFile as a number: 0 written, 1 not opened, 2 not written completely. The reason in
// `error` is dropped here; a caller that wants it calls writeWeightsFile itself.
int NeuralNet::writeWeights(const std::string& fileName) const {
  switch (writeWeightsFile(*this, fileName).status) {
    case WeightsWritten::Status::Ok: return 0;
    case WeightsWritten::Status::NotOpened: return 1;
    case WeightsWritten::Status::NotWritten: break;
  }
  return 2;
}

// Returns 0 when every value was read, 1 when the file does not open, 2 when its header is not
// this network's topology, 3 when the values end early and 4 at a token that is no number. Values
// go straight into the network's arrays, so after 3 or 4 it holds a mix of new and previous ones.
// readWeightsFile therefore calls this on a network it can throw away.
int NeuralNet::readWeights(const std::string& fileName, WeightsReadDetail* detail) {
  WeightsReadDetail unused;
  // A caller may pass no detail; the local one then takes the counts, so that nothing below has to
  // test for null.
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
  // Each neuron has one value per neuron of the layer before plus its bias: 2-3-1 expects 3 * (2 +
  // 1) + 1 * (3 + 1) = 13. The product is taken in 64 bits, as large layers could overflow 32.
  for (int32_t i = 1; i < layerCount; ++i)
    d.valuesExpected += static_cast<uint64_t>(layerSizes[i]) * static_cast<uint64_t>(layerSizes[i - 1] + 1);
  // Every value must be there, the last bias included.
  forgetWeightSeed();
  for (int32_t i = 1; i < layerCount; ++i) {
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      const auto n = static_cast<size_t>(layerSizes[i - 1]);
      const size_t read = readNumbers(in, weights[i][j], n);
      // A row that breaks off still adds the values it did give, so that the count in the
      // truncation message is exact.
      d.valuesRead += read;
      if (read == n && readNumber(in, biases[i][j])) {
        ++d.valuesRead;
        continue;
      }
      // A bad token tells a value that is no number (4) from a file that simply ends (3). Its line
      // is worked out from the offset only now, so a good file pays nothing for it.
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

// "2-3-1".
std::string topologyText(const NeuralNet& net) {
  std::string text;
  for (int32_t i = 0; i < net.getLayerCount(); ++i) {
    if (i > 0) text += '-';
    text += std::to_string(net.getLayerSizes()[i]);
  }
  return text;
}

WeightsRead refused(Problem problem) {
  WeightsRead read;
  read.status = WeightsRead::Status::Refused;
  read.problem = std::move(problem);
  return read;
}

WeightsRead refusedSize(const std::string& fileName, const Fault& fault) {
  return refused(messages::invalidWeightsFile(fileName, fault.text));
}

}  // namespace

// Goes through the file twice. The first pass reads only the header and checks each size against
// its limit before a network is built; the second is readWeights on the new network, which opens
// the file again and compares the header with it.
WeightsRead readWeightsFile(const std::string& fileName, const TrainingSettings& settings, const NeuralNet* current,
                            Random& random) {
  WeightsRead read;
  TextReader in;
  // The status is NotOpened from the start, so returning `read` as it stands reports that.
  if (!in.open(fileName)) {
    read.notOpened = in.openError();
    return read;
  }

  char word[kHeaderWordSize];
  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[layers]") || !valueFollows(in))
    return refused(messages::weightsMissingHeader(fileName, "[layers]"));
  int32_t layers = 0;
  if (const auto fault = sizeFault(in, fileName, "[layers]", layers)) return refusedSize(fileName, *fault);
  // The count includes the input and output layers, so 3 means one hidden layer. This check must
  // come before the loop below, which uses the count to index `sizes`. The message's subtraction
  // is widened to 64 bits because a very negative count would overflow 32.
  if (layers < minHiddenLayers + 2 || layers > maxHiddenLayers + 2)
    return refused(
        messages::weightsHiddenLayers(fileName, static_cast<int64_t>(layers) - 2, minHiddenLayers, maxHiddenLayers));

  readWord(in, word, sizeof word);
  if (!startsWithIgnoreCase(word, "[layersizes]") || !valueFollows(in))
    return refused(messages::weightsMissingHeader(fileName, "[layersizes]"));
  int32_t sizes[kMaxLayers] = {};
  for (int32_t i = 0; i < layers; ++i) {
    if (!valueFollows(in)) return refused(messages::weightsMissingSizes(fileName));
    if (const auto fault = sizeFault(in, fileName, "[layersizes]", sizes[i])) return refusedSize(fileName, *fault);
  }
  in.close();

  if (sizes[0] < 1 || sizes[0] > profile.maxInputs)
    return refused(messages::weightsInputs(fileName, sizes[0], profile.maxInputs));
  for (int32_t i = 1; i < layers - 1; ++i)
    if (sizes[i] < 1 || sizes[i] > maxHiddenNeurons)
      return refused(messages::weightsNeurons(fileName, sizes[i], i, maxHiddenNeurons));
  if (sizes[layers - 1] < 1 || sizes[layers - 1] > profile.maxOutputs)
    return refused(messages::weightsOutputs(fileName, sizes[layers - 1], profile.maxOutputs));

  // Every size is now within its layer's limit, so it fits the settings' field. The
  // file is read into a network of its own, which replaces the current one only when
  // every value was read: both exist meanwhile.
  ProfileInt fieldSizes[kMaxLayers] = {};
  std::copy(sizes, sizes + layers, fieldSizes);
  if (const auto shortage = memoryShortage(current, layers, fieldSizes, NetworkRoom::BesideCurrent))
    return refused(messages::weightsNoRoom(fileName, *shortage));
  std::unique_ptr<NeuralNet> loaded(new (std::nothrow) NeuralNet(layers, fieldSizes, truncateBound(settings.minWeights),
                                                                 truncateBound(settings.maxWeights), settings, random));
  // A null pointer means that the object itself got no memory; an object that exists must still be
  // asked whether its construction succeeded.
  if (!loaded || !loaded->isConstructed()) {
    read.status = WeightsRead::Status::OutOfMemory;
    return read;
  }
  loaded->setRates(settings.gain);

  NeuralNet::WeightsReadDetail detail;
  switch (loaded->readWeights(fileName, &detail)) {
    case 0: break;
    // The file opened for the header but not for the second pass: NotOpened again, this time
    // without a reason.
    case 1: return read;
    case 3:
      return refused(
          messages::weightsTruncated(fileName, detail.valuesRead, detail.valuesExpected, topologyText(*loaded)));
    case 4: return refused(messages::weightsBadValue(fileName, detail.line, detail.found, detail.tooLong));
    // The header no longer matches the network built from it, for example because the file changed
    // between the two passes.
    default: return refused(messages::weightsIncompatible(fileName));
  }
  read.status = WeightsRead::Status::Ok;
  read.network = std::move(loaded);
  return read;
}

}  // namespace corvalo
