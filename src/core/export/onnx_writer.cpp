// The ONNX model of a network, built with ONNX's own protobuf classes and checked with
// its checker. Per layer: Gemm (weights [neurons, inputs] with transB, biases), then the
// layer's units. Sigmoid units: Clip at -50 and 50 (the engine's clamp of the net input:
// beyond it the engine gives exactly 0 or 1, the sigmoid of the clipped value differs
// from that by less than 2e-22), then Sigmoid. Tanh and Relu: that node alone (tanh is 1
// in single precision long before 50). Linear outputs: the Gemm's values. Softmax:
// Softmax over the outputs (the engine's 0 for an output 50 below the largest is e^-50
// there). A CSV scaling adds Sub and Div in front and Mul and Add behind, so the model
// takes raw inputs and gives raw outputs. A class target adds an ArgMax output.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>
#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include "core/export/export_model.h"
#include "core/formats/text_writer.h"

namespace corvalo {

namespace {

constexpr int64_t kOpset = 13;

void addFloats(onnx::GraphProto& graph, const std::string& name, std::vector<int64_t> dims,
               const std::vector<float>& values) {
  onnx::TensorProto* t = graph.add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto_DataType_FLOAT);
  for (int64_t d : dims) t->add_dims(d);
  t->mutable_float_data()->Add(values.begin(), values.end());
}

onnx::NodeProto& addNode(onnx::GraphProto& graph, const char* op, const std::string& name,
                         std::initializer_list<std::string> inputs, const std::string& output) {
  onnx::NodeProto* n = graph.add_node();
  n->set_op_type(op);
  n->set_name(name);
  for (const std::string& in : inputs) n->add_input(in);
  n->add_output(output);
  return *n;
}

void describe(onnx::ValueInfoProto& value, const std::string& name, int64_t width) {
  value.set_name(name);
  onnx::TypeProto_Tensor* tensor = value.mutable_type()->mutable_tensor_type();
  tensor->set_elem_type(onnx::TensorProto_DataType_FLOAT);
  onnx::TensorShapeProto* shape = tensor->mutable_shape();
  shape->add_dim()->set_dim_param("N");
  shape->add_dim()->set_dim_value(width);
}

void addMetadata(onnx::ModelProto& model, const std::string& key, const std::string& value) {
  onnx::StringStringEntryProto* entry = model.add_metadata_props();
  entry->set_key(key);
  entry->set_value(value);
}

std::vector<float> offsets(const std::vector<ColumnMap>& maps) {
  std::vector<float> v;
  for (const ColumnMap& m : maps) v.push_back(static_cast<float>(m.offset));
  return v;
}

std::vector<float> ranges(const std::vector<ColumnMap>& maps) {
  std::vector<float> v;
  for (const ColumnMap& m : maps) v.push_back(static_cast<float>(m.range));
  return v;
}

// A layer's units as nodes after its Gemm.
enum class Units { Sigmoid, Tanh, Relu, Softmax, Identity };

Units hiddenUnits(HiddenActivation a) {
  switch (a) {
    case HiddenActivation::Tanh: return Units::Tanh;
    case HiddenActivation::Relu: return Units::Relu;
    case HiddenActivation::Sigmoid: break;
  }
  return Units::Sigmoid;
}

Units outputUnits(OutputActivation a) {
  switch (a) {
    case OutputActivation::Linear: return Units::Identity;
    case OutputActivation::Softmax: return Units::Softmax;
    case OutputActivation::Sigmoid: break;
  }
  return Units::Sigmoid;
}

void addInts(onnx::GraphProto& graph, const std::string& name, const std::vector<int64_t>& values) {
  onnx::TensorProto* t = graph.add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto_DataType_INT64);
  t->add_dims(static_cast<int64_t>(values.size()));
  t->mutable_int64_data()->Add(values.begin(), values.end());
}

void addIntAttribute(onnx::NodeProto& node, const char* name, int64_t value) {
  onnx::AttributeProto* a = node.add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto_AttributeType_INT);
  a->set_i(value);
}

// Per class target an int64 output [N] of the predicted class: ArgMax over its outputs
// (taken out with Slice when the network has others), the first of equal values as the
// engine's reports take it; its class names as a JSON array in the metadata. The float
// output stays as it was.
void addClassOutputs(onnx::ModelProto& model, const ExportModel& m) {
  onnx::GraphProto& graph = *model.mutable_graph();
  for (size_t k = 0; k < m.classes.size(); ++k) {
    const ClassOutputs& c = m.classes[k];
    const std::string name = classOutputName(k);
    const auto width = static_cast<int64_t>(c.names.size());
    std::string scores = "output";
    if (c.first != 0 || width != m.outputs()) {
      addInts(graph, name + "_starts", {c.first});
      addInts(graph, name + "_ends", {c.first + width});
      addInts(graph, name + "_axes", {1});
      scores = name + "_scores";
      addNode(graph, "Slice", name + "_slice", {"output", name + "_starts", name + "_ends", name + "_axes"}, scores);
    }
    onnx::NodeProto& argMax = addNode(graph, "ArgMax", name + "_argmax", {scores}, name);
    addIntAttribute(argMax, "axis", 1);
    addIntAttribute(argMax, "keepdims", 0);
    onnx::ValueInfoProto& out = *graph.add_output();
    out.set_name(name);
    onnx::TypeProto_Tensor* tensor = out.mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(onnx::TensorProto_DataType_INT64);
    tensor->mutable_shape()->add_dim()->set_dim_param("N");
    std::string key = "class_names";
    if (k > 0) key += name.substr(5);  // "class_names_2"
    addMetadata(model, key, nlohmann::json(c.names).dump());
  }
}

onnx::ModelProto buildModel(const ExportModel& m) {
  onnx::ModelProto model;
  model.set_ir_version(onnx::IR_VERSION);
  model.set_producer_name("Corvalo");
  model.set_producer_version(CORVALO_VERSION);
  model.set_doc_string("Feed-forward network " + layerSizesText(m) + " trained with " + m.method + " (" + m.source +
                       ")");
  onnx::OperatorSetIdProto* opset = model.add_opset_import();
  opset->set_domain("");
  opset->set_version(kOpset);
  addMetadata(model, "layer_sizes", layerSizesText(m));
  addMetadata(model, "method", m.method);
  addMetadata(model, "source", m.source);
  // Named only when not sigmoid, so that the model of a sigmoid network stays as it was.
  if (m.hiddenUnits != HiddenActivation::Sigmoid)
    addMetadata(model, "hidden_activation", activationToken(m.hiddenUnits));
  if (m.outputUnits != OutputActivation::Sigmoid)
    addMetadata(model, "output_activation", activationToken(m.outputUnits));
  for (const auto& [key, value] : m.metadata) addMetadata(model, key, value);

  onnx::GraphProto& graph = *model.mutable_graph();
  graph.set_name("corvalo");
  describe(*graph.add_input(), "input", m.inputs());
  describe(*graph.add_output(), "output", m.outputs());
  const size_t layers = m.weights.size();
  const bool anySigmoid =
      m.outputUnits == OutputActivation::Sigmoid || (layers > 1 && m.hiddenUnits == HiddenActivation::Sigmoid);
  if (anySigmoid) {
    addFloats(graph, "clip_min", {}, {-50.0f});
    addFloats(graph, "clip_max", {}, {50.0f});
  }

  std::string x = "input";
  if (m.hasInputMaps()) {
    addFloats(graph, "input_offset", {m.inputs()}, offsets(m.inputMaps));
    addFloats(graph, "input_range", {m.inputs()}, ranges(m.inputMaps));
    addNode(graph, "Sub", "input_sub", {x, "input_offset"}, "input_shifted");
    addNode(graph, "Div", "input_div", {"input_shifted", "input_range"}, "input_scaled");
    x = "input_scaled";
  }
  for (size_t i = 0; i < layers; ++i) {
    const std::string l = "layer" + std::to_string(i + 1);
    const int64_t neurons = m.layerSizes[i + 1];
    addFloats(graph, l + "_weights", {neurons, m.layerSizes[i]}, m.weights[i]);
    addFloats(graph, l + "_biases", {neurons}, m.biases[i]);
    const bool last = i + 1 == layers;
    const std::string out = last && !m.hasOutputMaps() ? std::string("output") : l + "_out";
    const Units units = last ? outputUnits(m.outputUnits) : hiddenUnits(m.hiddenUnits);
    onnx::NodeProto& gemm = addNode(graph, "Gemm", l + "_gemm", {x, l + "_weights", l + "_biases"},
                                    units == Units::Identity ? out : l + "_net");
    onnx::AttributeProto* transB = gemm.add_attribute();
    transB->set_name("transB");
    transB->set_type(onnx::AttributeProto_AttributeType_INT);
    transB->set_i(1);
    x = out;
    switch (units) {
      case Units::Sigmoid:
        addNode(graph, "Clip", l + "_clip", {l + "_net", "clip_min", "clip_max"}, l + "_clipped");
        addNode(graph, "Sigmoid", l + "_sigmoid", {l + "_clipped"}, out);
        break;
      case Units::Tanh: addNode(graph, "Tanh", l + "_tanh", {l + "_net"}, out); break;
      case Units::Relu: addNode(graph, "Relu", l + "_relu", {l + "_net"}, out); break;
      case Units::Softmax: {
        onnx::AttributeProto* axis = addNode(graph, "Softmax", l + "_softmax", {l + "_net"}, out).add_attribute();
        axis->set_name("axis");
        axis->set_type(onnx::AttributeProto_AttributeType_INT);
        axis->set_i(1);
        break;
      }
      case Units::Identity: break;
    }
  }
  if (m.hasOutputMaps()) {
    addFloats(graph, "output_range", {m.outputs()}, ranges(m.outputMaps));
    addFloats(graph, "output_offset", {m.outputs()}, offsets(m.outputMaps));
    addNode(graph, "Mul", "output_mul", {x, "output_range"}, "output_stretched");
    addNode(graph, "Add", "output_add", {"output_stretched", "output_offset"}, "output");
  }
  addClassOutputs(model, m);
  return model;
}

}  // namespace

ExportResult writeOnnx(const ExportModel& m, const std::string& fileName) {
  if (m.weights.empty()) return {false, "The network has no layers.", std::nullopt};
  const onnx::ModelProto model = buildModel(m);
  try {
    onnx::checker::check_model(model);
  } catch (const std::exception& e) {
    return {false, std::string("The ONNX checker refused the model: ") + e.what(), std::nullopt};
  }
  std::string bytes;
  if (!model.SerializeToString(&bytes)) return {false, "The model is too large for ONNX (2 GB).", std::nullopt};
  AtomicFileWriter out;
  if (!out.open(fileName)) return {false, "", out.error()};
  out.write(bytes);
  if (!out.commit()) return {false, "", out.error()};
  return {true, "", std::nullopt};
}

}  // namespace corvalo
