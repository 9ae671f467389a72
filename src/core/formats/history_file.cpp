// The error history of the last run as CSV: one row per recorded entry.
#include <algorithm>

#include "core/engine/run/training_run.h"
#include "core/formats/files.h"
#include "core/formats/text_writer.h"

namespace corvalo {

bool writeHistoryFile(Session& session, const std::string& fileName) {
  TrainingSettings& settings = session.settings;
  ErrorHistory& errorHistory = session.errorHistory;
  const bool testing = settings.plotMem != 0;
  const uint32_t count = std::min<uint32_t>(errorHistory.count, kHistorySize);
  AtomicFileWriter out;
  if (!out.open(fileName)) return false;
  out.write(testing ? "epoch,training_error,testing_error" : "epoch,training_error");
  out.endLine();
  for (uint32_t e = 0; e < count; ++e) {
    out.writeUnsigned(errorHistory.entryEpochs[e]);
    out.put(',');
    out.writeFloat(errorHistory.trainingErrors[e]);
    if (testing) {
      out.put(',');
      out.writeFloat(errorHistory.testingErrors[e]);
    }
    out.endLine();
  }
  return out.commit();
}

}  // namespace corvalo
