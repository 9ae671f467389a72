/*
 * Loads one labelled set into the caller's PatternSet, checks its vector lengths against the
 * network and leaves it in the network's scaling. The file name picks the reader: a CSV file is
 * scaled while it is read, a training-format file after its lengths have been checked. Every
 * failure releases the set and returns false.
 */
#include "apps/corvalo-train/report_set.h"

#include <memory>
#include <optional>

#include "apps/corvalo-train/report.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/state.h"
#include "core/session/commands.h"
#include "core/session/files.h"
#include "core/session/session.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

// A labelled CSV set through the network's scaling, its problems as error lines.
bool readCsvSet(const Session& session, const std::string& fileName, PatternSet& set) {
  CsvResult result = readCsvThroughNetwork(session, fileName);
  // Adds no line here, since readReportSet reports each failed read itself; the two cases below
  // put their detail ahead of that general line.
  if (result.status == CsvResult::Status::NotOpened) return false;
  if (result.status == CsvResult::Status::NoRoom) {
    reportError(patternCountText(messageFileName(fileName), result.rows, 1, result.mostRows, true));
    return false;
  }
  if (result.status == CsvResult::Status::Fault) {
    reportError("Invalid CSV file " + messageFileName(fileName) + "! " + result.fault);
    return false;
  }
  // The result is left with an empty set, so the patterns are held through `set` alone.
  set = result.patterns;
  result.patterns = PatternSet{};
  return true;
}

}  // namespace

bool readReportSet(Session& session, const std::string& fileName, PatternSet& set) {
  const TrainingSettings& settings = session.settings;
  const std::string name = messageFileName(fileName);
  const bool csv = isCsvFileName(fileName);
  if (!(csv ? readCsvSet(session, fileName, set) : static_cast<bool>(readTrainingSetApart(session, fileName, set)))) {
    releasePatterns(set);
    reportError("could not read the report set " + name);
    return false;
  }
  const int32_t inputs = settings.inputCount(), outputs = settings.outputCount();
  if (set.inputLength != inputs || set.outputLength != outputs) {
    // The text takes its lengths from the set, so it is built before the set is released.
    reportError(name + " has " + std::to_string(set.inputLength) + " inputs and " + std::to_string(set.outputLength) +
                " outputs; the network " + std::to_string(inputs) + " and " + std::to_string(outputs));
    releasePatterns(set);
    return false;
  }
  // A CSV set has been through this scaling already; a second pass would scale it twice.
  if (const Scaling* s = networkScaling(session); s != nullptr && !csv) scaleToNetwork(*s, set);
  return true;
}

}  // namespace corvalo
