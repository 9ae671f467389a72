// Training (*.trn) and testing (*.tst) files into a session.
#include "core/formats/pattern_files.h"
#include "core/session/files.h"
#include "core/session/port.h"
#include "core/session/training_load.h"

namespace corvalo {

FileStatus readTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                            std::optional<int32_t> panelHidden) {
  session.loadWasCancelled = false;
  PatternsRead read = readTrainingPatterns(fileName, session.port, session.threads);
  const std::optional<int32_t> hidden =
      from == HiddenLayersFrom::Panel ? std::optional<int32_t>(hiddenLayersOf(session, panelHidden)) : std::nullopt;
  switch (read.status) {
    case PatternsRead::Status::NotOpened:
      // Nothing is said (the caller tells "Could not read file"), and no training data stay.
      releasePatterns(session.trainingSet);
      session.flags.trainingLoaded = false;
      return {false, read.notOpened};
    case PatternsRead::Status::Cancelled:
      // Everything as it was before the load began.
      session.loadWasCancelled = true;
      return {};
    case PatternsRead::Status::Refused:
      // A file refused for its pattern count has given the topology its sizes first.
      if (read.sizesRead) takeTrainingSizes(session, read.inputs, read.outputs, hidden);
      refuseTraining(session, *read.problem);
      return {};
    case PatternsRead::Status::Ok: break;
  }
  takeTrainingSizes(session, read.inputs, read.outputs, hidden);
  installTrainingSet(session, read.patterns);
  return {true, std::nullopt};
}

FileStatus readTestingFile(Session& session, const std::string& fileName) {
  session.loadWasCancelled = false;
  PatternsRead read =
      readTestingPatterns(fileName, session.settings.inputCount(), session.settings.outputCount(), session.port,
                          session.threads);
  switch (read.status) {
    case PatternsRead::Status::NotOpened:
      releasePatterns(session.testingSet);
      session.flags.testingLoaded = false;
      return {false, read.notOpened};
    case PatternsRead::Status::Cancelled: session.loadWasCancelled = true; return {};
    case PatternsRead::Status::Refused:
      releasePatterns(session.testingSet);
      tell(session, *read.problem);
      session.flags.testingLoaded = false;
      return {};
    case PatternsRead::Status::Ok: break;
  }
  releasePatterns(session.testingSet);
  session.testingSet = read.patterns;
  read.patterns = PatternSet{};
  session.flags.testingLoaded = true;
  return {true, std::nullopt};
}

}  // namespace corvalo
