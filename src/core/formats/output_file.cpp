// The output file: the network's outputs for every testing pattern, one line each.
#include "core/formats/output_file.h"

#include "core/formats/text_writer.h"

namespace corvalo {

FileStatus writeOutputFile(const std::string& fileName, const PatternSet& answers, int32_t outputs) {
  AtomicFileWriter out;
  if (!out.open(fileName)) return {false, out.error()};
  for (uint32_t p = 0; p < answers.count; ++p) {
    const float* values = answers.outputs[p];
    for (int32_t i = 0; i < outputs; ++i) {
      out.writeFloat(values[i]);
      out.put(' ');
    }
    out.endLine();
  }
  return out.commitStatus();
}

}  // namespace corvalo
