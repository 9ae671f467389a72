// The error history of the last run as CSV: one row per recorded entry.
#include "core/formats/history_file.h"

#include <algorithm>

#include "core/formats/text_writer.h"

namespace corvalo {

FileStatus writeHistoryFile(const std::string& fileName, const ErrorHistory& history, bool testing) {
  const uint32_t count = std::min<uint32_t>(history.count, kHistorySize);
  AtomicFileWriter out;
  if (!out.open(fileName)) return {false, out.error()};
  out.write(testing ? "epoch,training_error,testing_error" : "epoch,training_error");
  out.endLine();
  for (uint32_t e = 0; e < count; ++e) {
    out.writeUnsigned(history.entryEpochs[e]);
    out.put(',');
    out.writeFloat(history.trainingErrors[e]);
    if (testing) {
      out.put(',');
      out.writeFloat(history.testingErrors[e]);
    }
    out.endLine();
  }
  return out.commitStatus();
}

}  // namespace corvalo
