/*
 * Copies a network into vectors the model owns, and derives the names and size text used by the
 * ONNX writer. exportModelOf leaves the maps, metadata and classes empty, so hasInputMaps and
 * hasOutputMaps answer false until a caller sets maps.
 */
#include "core/export/export_model.h"

#include <algorithm>

namespace corvalo {

bool ExportModel::hasInputMaps() const {
  // False for an empty list and for one of identity maps alone; buildModel then adds no Sub and
  // Div nodes.
  return std::any_of(inputMaps.begin(), inputMaps.end(), [](const ColumnMap& m) { return !m.identity(); });
}

bool ExportModel::hasOutputMaps() const {
  return std::any_of(outputMaps.begin(), outputMaps.end(), [](const ColumnMap& m) { return !m.identity(); });
}

ExportModel exportModelOf(const NeuralNet& net) {
  ExportModel model;
  const int32_t layers = net.getLayerCount();
  const ProfileInt* sizes = net.getLayerSizes();
  model.layerSizes.assign(sizes, sizes + layers);
  model.hiddenUnits = net.getHiddenActivation();
  model.outputUnits = net.getOutputActivation();
  const float* const* const* w = net.getWeights();
  const float* const* b = net.getBiases();
  for (int32_t i = 1; i < layers; ++i) {
    const auto rows = static_cast<size_t>(sizes[i]);
    const auto columns = static_cast<size_t>(sizes[i - 1]);
    std::vector<float> weights;
    weights.reserve(rows * columns);
    // Each neuron's row has its own pointer, so rows are appended one by one: sizes 64 32 give 32
    // * 64 = 2048 floats, neuron j starting at j * 64.
    for (size_t j = 0; j < rows; ++j) weights.insert(weights.end(), w[i][j], w[i][j] + columns);
    model.weights.push_back(std::move(weights));
    model.biases.emplace_back(b[i], b[i] + rows);
  }
  model.method = methodToken(net.getMethod());
  model.source = "(untitled)";
  return model;
}

std::string classOutputName(size_t k) {
  std::string name = "class";
  if (k > 0) {
    // k counts from 0 but the suffix from 1: k = 1 gives "class_2". addClassOutputs cuts off the
    // first five characters for its metadata key, so "class" must keep that length.
    name += '_';
    name += std::to_string(k + 1);
  }
  return name;
}

std::string layerSizesText(const ExportModel& model) {
  std::string text;
  for (int32_t size : model.layerSizes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(size);
  }
  return text;
}

}  // namespace corvalo
