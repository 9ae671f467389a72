/*
 * Picks the CSV or the pattern reader by file name and wraps the pass in the life of an output
 * file: open, answer, commit. The result keeps faults of the input, in its outcome, apart from
 * failures of the output.
 */
#include "core/apply/apply.h"

#include "core/formats/csv/csv_reader.h"
#include "core/formats/file_error.h"

namespace corvalo::apply {

namespace {

// The output's failure: the system's reason, when the writer has one.
void writeFailed(FileResult& result, const Sink& out) {
  result.writeFailed = true;
  if (const auto failure = out.error()) result.writeError = failure->reason;
}

}  // namespace

Outcome answerFile(const std::string& fileName, const Model& model, Sink& out, const Options& options) {
  return isCsvFileName(fileName) ? answerCsv(fileName, model, out, options)
                                 : answerPatterns(fileName, model, out, options);
}

FileResult answerIntoFile(const std::string& fileName, const Model& model, const std::string& outputFile,
                          const Options& options) {
  FileResult result;
  Sink out;
  if (!out.open(outputFile)) {
    writeFailed(result, out);
    return result;
  }
  result.outcome = answerFile(fileName, model, out, options);
  // Returning before commit is what keeps a partial output from replacing an existing file.
  if (result.outcome.stopped || !result.outcome.fault.empty()) return result;
  if (!out.commit()) {
    // The outcome stays filled in, so its row count can be above zero though `written` is false.
    writeFailed(result, out);
    return result;
  }
  result.written = true;
  return result;
}

}  // namespace corvalo::apply
