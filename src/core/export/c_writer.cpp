// The network as one C99 source file and its header. The forward pass is the engine's:
// each neuron's sum accumulated in input order in single precision, the bias added, then
// the layer's units as the engine has them: the logistic function and tanh with the clamp
// at +-50, evaluated in double precision and stored in single precision; ReLU; linear
// outputs as they are; softmax with its terms in double precision, summed in order. With
// a CSV scaling the function takes raw inputs and gives raw outputs, scaled exactly as
// the CSV reader and the output file do.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/export/export_model.h"
#include "core/formats/file_names.h"
#include "core/formats/text_writer.h"

namespace corvalo {

namespace {

// A float constant that reads back as the same float ("1.0f", "0.25f", "1e-07f").
std::string floatLiteral(float v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INFINITY" : "-INFINITY";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s + "f";
}

// A double constant that reads back as the same double.
std::string doubleLiteral(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  std::string s = text;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Writes "{v, v, ...}" over lines of about 100 characters, each starting with `indent`.
void writeBraced(AtomicFileWriter& out, const float* values, size_t count, const std::string& indent,
                 const char* after) {
  std::string line = indent + "{";
  for (size_t k = 0; k < count; ++k) {
    std::string item = floatLiteral(values[k]);
    if (k + 1 < count) item += ", ";
    if (line.size() + item.size() > 100) {
      out.write(line);
      out.write("\n");
      line = indent + " ";
    }
    line += item;
  }
  out.write(line + "}" + after + "\n");
}

void writeDoubles(AtomicFileWriter& out, const std::string& name, const std::vector<double>& values) {
  out.write("static const double " + name + "[" + std::to_string(values.size()) + "] = {\n");
  std::string line = "  ";
  for (size_t k = 0; k < values.size(); ++k) {
    line += doubleLiteral(values[k]);
    if (k + 1 < values.size()) line += ", ";
    if (line.size() > 90) {
      out.write(line);
      out.write("\n");
      line = "  ";
    }
  }
  if (line.size() > 2) {
    out.write(line);
    out.write("\n");
  }
  out.write("};\n");
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The array of layer i's activations in the generated function: "a0", "a1", ...
// (Appended rather than `"a" + std::to_string(i)`, which GCC 12 at -O3 inlines into a
// false -Wrestrict.)
std::string activations(size_t i) {
  std::string name = "a";
  name += std::to_string(i);
  return name;
}

// A C string literal of `text`: quotes, backslashes, question marks (trigraphs) and
// every byte outside printable ASCII escaped, the latter as three octal digits.
std::string stringLiteral(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
  return out + '"';
}

// The names of class target k in the generated code.
struct ClassNames {
  std::string table;     // NAME_class_names
  std::string count;     // NAME_CLASS_COUNT
  std::string function;  // NAME_predict_class
};
ClassNames classNamesOf(const std::string& name, size_t k) {
  const std::string c = classOutputName(k);
  return {name + "_" + c + "_names", upper(name + "_" + c) + "_COUNT", name + "_predict_" + c};
}

std::string describe(const ExportModel& m) {
  return "Feed-forward network " + layerSizesText(m) + " trained with " + m.method + " (" + m.source +
         "), exported by Corvalo " + CORVALO_VERSION + ".";
}

// A neuron's activation from its net input s, as the generated code writes it.
std::string unitCall(const ExportModel& m, const std::string& name, bool output) {
  if (output) return m.outputUnits == OutputActivation::Sigmoid ? name + "_logistic(s)" : "s";
  switch (m.hiddenUnits) {
    case HiddenActivation::Tanh: return name + "_tanh(s)";
    case HiddenActivation::Relu: return "s < 0.0f ? 0.0f : s";
    case HiddenActivation::Sigmoid: break;
  }
  return name + "_logistic(s)";
}

void writeHeader(const ExportModel& m, const std::string& name, AtomicFileWriter& out) {
  const std::string guard = upper(name) + "_H";
  out.write("/* " + describe(m) + " */\n");
  out.write("#ifndef " + guard + "\n#define " + guard + "\n\n");
  out.write("#define " + upper(name) + "_INPUTS " + std::to_string(m.inputs()) + "\n");
  out.write("#define " + upper(name) + "_OUTPUTS " + std::to_string(m.outputs()) + "\n\n");
  out.write("#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
  out.write("/* Runs one pattern: input holds " + upper(name) + "_INPUTS values, output receives " + upper(name) +
            "_OUTPUTS. */\n");
  out.write("void " + name + "_run(const float *input, float *output);\n\n");
  for (size_t k = 0; k < m.classes.size(); ++k) {
    const ClassNames n = classNamesOf(name, k);
    out.write("#define " + n.count + " " + std::to_string(m.classes[k].names.size()) + "\n");
    out.write("/* The class names, in the order of the outputs that stand for them. */\n");
    out.write("extern const char *const " + n.table + "[" + n.count + "];\n");
    out.write(
        "/* Runs one pattern and returns the name of the class of the largest output (the first\n"
        "   of equal ones). */\n");
    out.write("const char *" + n.function + "(const float *input);\n\n");
  }
  out.write("#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
}

void writeSource(const ExportModel& m, const std::string& name, const std::string& header, AtomicFileWriter& out) {
  out.write("/* " + describe(m) + " */\n");
  out.write("#include <math.h>\n\n#include \"" + header + "\"\n\n");

  const size_t layers = m.weights.size();
  for (size_t i = 0; i < layers; ++i) {
    const auto rows = static_cast<size_t>(m.layerSizes[i + 1]);
    const auto columns = static_cast<size_t>(m.layerSizes[i]);
    const std::string l = std::to_string(i + 1);
    out.write("static const float " + name + "_w" + l + "[" + std::to_string(rows) + "][" + std::to_string(columns) +
              "] = {\n");
    for (size_t j = 0; j < rows; ++j)
      writeBraced(out, m.weights[i].data() + j * columns, columns, "  ", j + 1 < rows ? "," : "");
    out.write("};\n");
    out.write("static const float " + name + "_b" + l + "[" + std::to_string(rows) + "] =\n");
    writeBraced(out, m.biases[i].data(), rows, "  ", ";");
    out.write("\n");
  }
  const bool inMaps = m.hasInputMaps(), outMaps = m.hasOutputMaps();
  auto column = [](const std::vector<ColumnMap>& maps, bool offset) {
    std::vector<double> v;
    for (const ColumnMap& c : maps) v.push_back(offset ? c.offset : c.range);
    return v;
  };
  if (inMaps) {
    writeDoubles(out, name + "_input_offset", column(m.inputMaps, true));
    writeDoubles(out, name + "_input_range", column(m.inputMaps, false));
    out.write("\n");
  }
  if (outMaps) {
    writeDoubles(out, name + "_output_offset", column(m.outputMaps, true));
    writeDoubles(out, name + "_output_range", column(m.outputMaps, false));
    out.write("\n");
  }

  const bool hiddenLayers = layers > 1;
  if (m.outputUnits == OutputActivation::Sigmoid || (hiddenLayers && m.hiddenUnits == HiddenActivation::Sigmoid)) {
    out.write("/* The logistic function with the clamp of the net input at +-50. */\n");
    out.write("static float " + name + "_logistic(float s)\n{\n");
    out.write("  if (s > 50.0f) return 1.0f;\n  if (s < -50.0f) return 0.0f;\n");
    out.write("  return (float)(1.0 / (exp(-(double)s) + 1.0));\n}\n\n");
  }
  if (hiddenLayers && m.hiddenUnits == HiddenActivation::Tanh) {
    out.write("/* tanh with the clamp of the net input at +-50. */\n");
    out.write("static float " + name + "_tanh(float s)\n{\n");
    out.write("  if (s > 50.0f) return 1.0f;\n  if (s < -50.0f) return -1.0f;\n");
    out.write("  return (float)(2.0 / (exp(-2.0 * (double)s) + 1.0) - 1.0);\n}\n\n");
  }
  if (m.outputUnits == OutputActivation::Softmax) {
    out.write("/* A softmax term: e^(v - top) in double precision, 0 more than 50 below the largest. */\n");
    out.write("static double " + name + "_softmax_term(float v, float top)\n{\n");
    out.write("  double x = (double)v - (double)top;\n  return x < -50.0 ? 0.0 : exp(x);\n}\n\n");
    out.write("/* Softmax of v[0 .. n-1] in place, the terms summed in order. */\n");
    out.write("static void " + name + "_softmax(float *v, long n)\n{\n");
    out.write("  long j;\n  float top = v[0];\n  double sum = 0.0;\n\n");
    out.write("  for (j = 1; j < n; ++j)\n    if (v[j] > top) top = v[j];\n");
    out.write("  for (j = 0; j < n; ++j) sum = sum + " + name + "_softmax_term(v[j], top);\n");
    out.write("  for (j = 0; j < n; ++j) v[j] = (float)(" + name + "_softmax_term(v[j], top) / sum);\n}\n\n");
  }

  // Very wide layers would not fit on a thread's stack; their scratch is static then.
  size_t widest = 0;
  for (int32_t size : m.layerSizes) widest = std::max(widest, static_cast<size_t>(size));
  const std::string storage = widest > 16384 ? "  static float " : "  float ";

  out.write("void " + name + "_run(const float *input, float *output)\n{\n");
  for (size_t i = 0; i <= layers; ++i)
    out.write(storage + activations(i) + "[" + std::to_string(m.layerSizes[i]) + "];\n");
  out.write("  long j, k;\n  float s;\n\n");
  out.write("  for (k = 0; k < " + std::to_string(m.inputs()) + "; ++k)\n");
  if (inMaps)
    out.write("    a0[k] = (float)(((double)input[k] - " + name + "_input_offset[k]) / " + name +
              "_input_range[k]);\n");
  else
    out.write("    a0[k] = input[k];\n");
  for (size_t i = 0; i < layers; ++i) {
    const std::string l = std::to_string(i + 1), prev = activations(i), next = activations(i + 1);
    out.write("  for (j = 0; j < " + std::to_string(m.layerSizes[i + 1]) + "; ++j) {\n");
    out.write("    s = 0.0f;\n");
    out.write("    for (k = 0; k < " + std::to_string(m.layerSizes[i]) + "; ++k) s = " + prev + "[k] * " + name + "_w" +
              l + "[j][k] + s;\n");
    out.write("    s = s + " + name + "_b" + l + "[j];\n");
    out.write("    " + next + "[j] = " + unitCall(m, name, i + 1 == layers) + ";\n  }\n");
    if (i + 1 == layers && m.outputUnits == OutputActivation::Softmax)
      out.write("  " + name + "_softmax(" + next + ", " + std::to_string(m.layerSizes[i + 1]) + ");\n");
  }
  const std::string last = activations(layers);
  out.write("  for (k = 0; k < " + std::to_string(m.outputs()) + "; ++k)\n");
  if (outMaps)
    out.write("    output[k] = (float)((double)" + last + "[k] * " + name + "_output_range[k] + " + name +
              "_output_offset[k]);\n");
  else
    out.write("    output[k] = " + last + "[k];\n");
  out.write("}\n");

  for (size_t k = 0; k < m.classes.size(); ++k) {
    const ClassOutputs& c = m.classes[k];
    const ClassNames n = classNamesOf(name, k);
    out.write("\nconst char *const " + n.table + "[" + n.count + "] = {\n");
    for (size_t i = 0; i < c.names.size(); ++i)
      out.write("  " + stringLiteral(c.names[i]) + (i + 1 < c.names.size() ? ",\n" : "\n"));
    out.write("};\n\n");
    const std::string first = std::to_string(c.first);
    out.write("const char *" + n.function + "(const float *input)\n{\n");
    out.write("  float output[" + std::to_string(m.outputs()) + "];\n  long k, best = 0;\n\n");
    out.write("  " + name + "_run(input, output);\n");
    out.write("  for (k = 1; k < " + n.count + "; ++k)\n");
    out.write("    if (output[" + first + " + k] > output[" + first + " + best]) best = k;\n");
    out.write("  return " + n.table + "[best];\n}\n");
  }
}

}  // namespace

std::string cIdentifier(const std::string& fileName) {
  std::string stem = fileTitle(fileName);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string id;
  for (unsigned char c : stem) id += std::isalnum(c) && c < 128 ? static_cast<char>(c) : '_';
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])) || id[0] == '_') id.insert(0, "net_");
  return id;
}

std::string headerNameFor(const std::string& cFileName) {
  const size_t slash = cFileName.rfind('/');
  const size_t dot = cFileName.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? cFileName.substr(0, dot) : cFileName) + ".h";
}

ExportResult writeCSource(const ExportModel& m, const std::string& fileName) {
  if (m.weights.empty()) return {false, "The network has no layers.", std::nullopt};
  const std::string header = headerNameFor(fileName);
  if (header == fileName) return {false, "A C source file needs a name that does not end in \".h\".", std::nullopt};
  const std::string name = cIdentifier(fileName);
  // The pair changes together or not at all: both targets are opened before either is
  // written, and neither is renamed into place before both are written out.
  AtomicFileWriter headerOut, sourceOut;
  const auto headerFailed = [&] {
    return ExportResult{false, "Could not write " + messageFileName(header) + ".", headerOut.error()};
  };
  const auto sourceFailed = [&] { return ExportResult{false, "", sourceOut.error()}; };
  if (!headerOut.open(header)) return headerFailed();
  if (!sourceOut.open(fileName)) return sourceFailed();
  writeHeader(m, name, headerOut);
  writeSource(m, name, fileTitle(header), sourceOut);
  if (!headerOut.finish()) return headerFailed();
  if (!sourceOut.finish()) return sourceFailed();
  // A rename within its folder fails only when its target was replaced meanwhile.
  if (!sourceOut.publish()) return sourceFailed();
  if (!headerOut.publish()) return headerFailed();
  return {true, "", std::nullopt};
}

}  // namespace corvalo
