#pragma once
// What an export takes out of the program: the layers' weights and biases, the raw-data
// transforms of a CSV scaling, and a few descriptive entries. The writers read only this,
// so an export made during a run works on a copy taken between two epochs.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/class_outputs.h"
#include "core/engine/neuralnet.h"
#include "core/formats/file_error.h"
#include "core/settings/activation.h"

namespace corvalo {

// One raw column and the network's value of it: in = (raw - offset) / range on the way
// in, raw = out * range + offset on the way out. offset 0 and range 1 change nothing.
struct ColumnMap {
  double offset = 0.0;
  double range = 1.0;
  bool identity() const { return offset == 0.0 && range == 1.0; }
};

struct ExportModel {
  std::vector<int32_t> layerSizes;                            // inputs, hidden layers, outputs
  std::vector<std::vector<float>> weights;                    // layer i >= 1 at [i - 1]: [neuron][input], row-major
  std::vector<std::vector<float>> biases;                     // layer i >= 1 at [i - 1]: one per neuron
  std::string method;                                         // the training method's token
  std::string source;                                         // the network file's title, or "(untitled)"
  std::vector<ColumnMap> inputMaps;                           // empty, or one per input
  std::vector<ColumnMap> outputMaps;                          // empty, or one per output
  std::vector<std::pair<std::string, std::string>> metadata;  // further key/value entries
  std::vector<ClassOutputs> classes;                          // the class targets, in output order
  HiddenActivation hiddenUnits = HiddenActivation::Sigmoid;
  OutputActivation outputUnits = OutputActivation::Sigmoid;

  int32_t inputs() const { return layerSizes.front(); }
  int32_t outputs() const { return layerSizes.back(); }
  // True when some input or output map changes a value.
  bool hasInputMaps() const;
  bool hasOutputMaps() const;
};

// A copy of the network's topology, weights, biases and method.
ExportModel exportModelOf(const NeuralNet& net);

// The layer sizes as "64 32 10".
std::string layerSizesText(const ExportModel& model);

// A writer's result: ok, or what went wrong in words for the user.
struct ExportResult {
  bool ok = false;
  std::string error;
  std::optional<FileError> fileError;  // why a file could not be written, when the system said
};

// The name of the ArgMax output of class target k in the ONNX model and of its table in
// the C source: "class" for the first, "class_2", "class_3", ... for further ones.
std::string classOutputName(size_t k);

// The ONNX model (per layer Gemm and its units: Clip and Sigmoid, Tanh, Relu or Softmax;
// nothing for linear outputs; Sub/Div and Mul/Add for the maps), checked with
// onnx::checker before it is written. Each class target adds an int64 output of the
// predicted class index (ArgMax over its outputs, the first of equal ones) and its class
// names as a JSON array in the metadata ("class_names", ...). The file is replaced only when the
// whole model was written.
ExportResult writeOnnx(const ExportModel& model, const std::string& fileName);

// NAME.c and NAME.h beside it (NAME from cIdentifier of the file's name): C99 with
// static const float arrays and void NAME_run(const float *input, float *output). Each
// class target adds a table `const char *const NAME_class_names[]` and
// `const char *NAME_predict_class(const float *input)`, the name of the predicted class
// (NAME_class_2_names and NAME_predict_class_2 for a second one, and so on).
// Both files are replaced only when both were written; otherwise neither changes.
ExportResult writeCSource(const ExportModel& model, const std::string& fileName);

// The file name's title without its extension made a C identifier: every character
// other than a letter, digit or underscore becomes '_', and a name that would start with
// a digit or an underscore (or is empty) gets the prefix "net_".
std::string cIdentifier(const std::string& fileName);

// The header beside a C file: the name with its extension replaced by ".h".
std::string headerNameFor(const std::string& cFileName);

}  // namespace corvalo
