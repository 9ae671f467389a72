#pragma once
// A small ONNX evaluator for the operators an exported network uses (Gemm, Clip,
// Sigmoid, Tanh, Relu, Softmax, Sub, Div, Mul, Add, and Slice and ArgMax of a class
// output), written from the operators' definitions: it reads the
// model as any runtime would, by node and initializer names, never through the writer.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

namespace corvalo::test {

struct Tensor {
  std::vector<int64_t> dims;
  std::vector<float> values;
};

inline Tensor fromProto(const onnx::TensorProto& t) {
  Tensor out;
  out.dims.assign(t.dims().begin(), t.dims().end());
  out.values.assign(t.float_data().begin(), t.float_data().end());
  for (int64_t v : t.int64_data()) out.values.push_back(static_cast<float>(v));  // indexes and axes
  return out;
}

inline int64_t attribute(const onnx::NodeProto& n, const std::string& name, int64_t fallback) {
  for (const auto& a : n.attribute())
    if (a.name() == name) return a.i();
  return fallback;
}

// Element-wise with broadcasting of a scalar or a row [n] over a [N, n] matrix.
template <class F>
Tensor elementwise(const Tensor& a, const Tensor& b, F f) {
  Tensor out = a;
  const size_t width = a.dims.size() == 2 ? static_cast<size_t>(a.dims[1]) : a.values.size();
  for (size_t i = 0; i < a.values.size(); ++i) {
    const float other = b.values.size() == 1 ? b.values[0] : b.values[i % width];
    out.values[i] = f(a.values[i], other);
  }
  return out;
}

// Runs the model's graph on `input` ([N, inputs]) and returns the tensor named `output`
// (an int64 tensor with its values as floats).
inline Tensor evaluate(const onnx::ModelProto& model, const Tensor& input, const std::string& output = "output") {
  std::map<std::string, Tensor> values;
  for (const auto& t : model.graph().initializer()) values[t.name()] = fromProto(t);
  values[model.graph().input(0).name()] = input;
  for (const auto& n : model.graph().node()) {
    auto in = [&](int i) -> const Tensor& { return values.at(n.input(i)); };
    const std::string& op = n.op_type();
    Tensor out;
    if (op == "Gemm") {
      if (attribute(n, "transB", 0) != 1 || attribute(n, "transA", 0) != 0)
        throw std::runtime_error("Gemm layout not supported");
      const Tensor &x = in(0), &w = in(1), &c = in(2);
      const int64_t rows = x.dims[0], inner = x.dims[1], cols = w.dims[0];
      if (w.dims[1] != inner) throw std::runtime_error("Gemm shapes do not fit");
      out.dims = {rows, cols};
      out.values.resize(static_cast<size_t>(rows * cols));
      for (int64_t r = 0; r < rows; ++r)
        for (int64_t j = 0; j < cols; ++j) {
          float s = 0.0f;
          for (int64_t k = 0; k < inner; ++k)
            s += x.values[static_cast<size_t>(r * inner + k)] * w.values[static_cast<size_t>(j * inner + k)];
          out.values[static_cast<size_t>(r * cols + j)] = s + c.values[static_cast<size_t>(j)];
        }
    } else if (op == "Clip") {
      const float lo = in(1).values.at(0), hi = in(2).values.at(0);
      out = in(0);
      for (float& v : out.values) v = std::fmin(std::fmax(v, lo), hi);
    } else if (op == "Sigmoid") {
      out = in(0);
      for (float& v : out.values) v = 1.0f / (1.0f + std::exp(-v));
    } else if (op == "Tanh") {
      out = in(0);
      for (float& v : out.values) v = std::tanh(v);
    } else if (op == "Relu") {
      out = in(0);
      for (float& v : out.values) v = std::fmax(v, 0.0f);
    } else if (op == "Softmax") {
      // Over the last axis (the default of opset 13), each row on its own.
      const Tensor& x = in(0);
      const int64_t axis = attribute(n, "axis", -1);
      if (x.dims.size() != 2 || (axis != 1 && axis != -1)) throw std::runtime_error("Softmax axis not supported");
      out = x;
      const auto width = static_cast<size_t>(x.dims[1]);
      for (size_t r = 0; r < x.values.size() / width; ++r) {
        float* row = out.values.data() + r * width;
        const float top = *std::max_element(row, row + width);
        float sum = 0.0f;
        for (size_t k = 0; k < width; ++k) sum += row[k] = std::exp(row[k] - top);
        for (size_t k = 0; k < width; ++k) row[k] /= sum;
      }
    } else if (op == "Sub") {
      out = elementwise(in(0), in(1), [](float a, float b) { return a - b; });
    } else if (op == "Div") {
      out = elementwise(in(0), in(1), [](float a, float b) { return a / b; });
    } else if (op == "Mul") {
      out = elementwise(in(0), in(1), [](float a, float b) { return a * b; });
    } else if (op == "Add") {
      out = elementwise(in(0), in(1), [](float a, float b) { return a + b; });
    } else if (op == "Slice") {  // columns [start, end) of a matrix
      if (in(3).values.at(0) != 1.0f) throw std::runtime_error("Slice axis not supported");
      const Tensor& x = in(0);
      const auto start = static_cast<int64_t>(in(1).values.at(0)), end = static_cast<int64_t>(in(2).values.at(0));
      out.dims = {x.dims[0], end - start};
      for (int64_t r = 0; r < x.dims[0]; ++r)
        for (int64_t c = start; c < end; ++c) out.values.push_back(x.values[static_cast<size_t>(r * x.dims[1] + c)]);
    } else if (op == "ArgMax") {  // along the rows; the first of equal values
      if (attribute(n, "axis", 0) != 1 || attribute(n, "keepdims", 1) != 0 || attribute(n, "select_last_index", 0) != 0)
        throw std::runtime_error("ArgMax form not supported");
      const Tensor& x = in(0);
      out.dims = {x.dims[0]};
      for (int64_t r = 0; r < x.dims[0]; ++r) {
        int64_t best = 0;
        for (int64_t c = 1; c < x.dims[1]; ++c)
          if (x.values[static_cast<size_t>(r * x.dims[1] + c)] > x.values[static_cast<size_t>(r * x.dims[1] + best)])
            best = c;
        out.values.push_back(static_cast<float>(best));
      }
    } else {
      throw std::runtime_error("operator " + op + " not supported");
    }
    values[n.output(0)] = std::move(out);
  }
  return values.at(output);
}

}  // namespace corvalo::test
