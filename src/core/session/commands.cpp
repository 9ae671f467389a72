/*
 * Carries out a session's commands, from opening files to building, training, testing, applying,
 * reporting and exporting. They share one Session, whose settings describe the network wanted and
 * whose network may be absent or of another shape. Training, testing and reporting therefore go
 * through buildNetworkIfNone first, while randomizing, saving weights, applying and exporting need
 * a network that is already there. CSV scaling is used for data and reports only when its sizes
 * match the settings, which networkScaling decides. The commands that load or save a single file
 * record its name only once that has succeeded.
 */
#include "core/session/commands.h"

#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include "core/engine/memory_limit.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/file_names.h"
#include "core/formats/messages.h"
#include "core/formats/network_file.h"
#include "core/formats/state.h"
#include "core/session/csv_files.h"
#include "core/session/files.h"
#include "core/session/port.h"
#include "core/session/training_load.h"
#include "core/settings/profile.h"

namespace corvalo {

namespace {

// A file the network file names: loaded when it is there; when it is missing, told and
// chosen by the person (or forgotten); told and forgotten when it cannot be read.
bool loadNamed(Session& session, FileKind kind, std::string& fileName, const std::function<FileStatus()>& load) {
  if (fileName.empty()) return false;
  std::error_code ec;
  // Only a clear "not there" counts as missing. When the check itself fails, the load is tried
  // anyway and its own error is what the person reads.
  if (!std::filesystem::exists(fileName, ec) && !ec) {
    tell(session, messages::cannotFind(fileName));
    const std::optional<std::string> chosen = session.port ? session.port->chooseFile(kind, false) : std::nullopt;
    if (!chosen) {
      fileName.clear();
      return false;
    }
    // `fileName` refers to the settings' field that the callers' load functions read, so the
    // chosen file is the one loaded below and the one the settings go on naming.
    fileName = *chosen;
  }
  const FileStatus loaded = load();
  if (loaded) return true;
  // A cancelled load needs no message, as the person asked for it, but the name is forgotten all
  // the same.
  if (!loadCancelled(session)) tell(session, messages::couldNotRead(fileName, loaded.error));
  fileName.clear();
  return false;
}

// Stops the run after the epoch under way once the token is set, and passes each
// epoch's figures on.
class CommandObserver : public RunObserver {
 public:
  CommandObserver(TrainingRun& run, const TrainOptions& options) : run_(run), options_(options) {}
  void entryRecorded() override {}
  void epochDone(const EpochFigures& figures) override {
    last = figures;
    if (options_.afterEpoch) options_.afterEpoch(figures);
    // Relaxed order is enough, because the token carries no other data between the threads. It is
    // looked at once per epoch, after the epoch's figures have been passed on.
    if (options_.cancel && options_.cancel->load(std::memory_order_relaxed)) run_.running = 0;
  }
  // Replaces the figures of the last epoch, so that train returns those belonging to the weights
  // that were kept.
  void bestKept(const EpochFigures& figures) override { last = figures; }
  void runEnded() override {}
  EpochFigures last;

 private:
  TrainingRun& run_;
  // Held by reference: the options must outlive the observer, as they do in train, where both last
  // for the whole call.
  const TrainOptions& options_;
};

}  // namespace

void newNetwork(Session& session) { resetSession(session); }

NetworkOpen openNetwork(Session& session, const std::string& fileName,
                        const std::function<void(TrainingSettings&)>& beforeData) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  // Copies of the settings and flags, because the reset below runs before it is known whether the
  // file can be read. Both are put back if it cannot.
  const TrainingSettings previousSettings = settings;
  const PanelFlags previousFlags = flags;
  resetSettings(settings, flags);
  session.loadWasCancelled = false;
  NetworkFileRead read = parseNetworkFile(fileName, settings);
  if (read.status != NetworkFileRead::Status::Ok) {
    settings = previousSettings;
    flags = previousFlags;
    if (read.status == NetworkFileRead::Status::NotOpened) {
      tell(session, messages::couldNotRead(fileName, read.notOpened));
      return {NetworkOpen::Status::NotRead};
    }
    tell(session, *read.problem);
    return {NetworkOpen::Status::Refused};
  }
  for (const Problem& note : read.notes) tell(session, note);
  // From here on the network file is accepted. A data file that fails later loses its name but
  // does not undo the opening.
  settings = read.settings;
  readScaleBeside(session, fileName);
  session.networkFileName = fileName;
  // Runs before the file names are copied below, so a name changed by the callback is the one that
  // gets loaded.
  if (beforeData) beforeData(settings);
  // A training load of another shape forgets the weights and testing files; these are
  // the network file's own and are loaded next.
  const std::string weightsFile = settings.weightsFile;
  const std::string testFile = settings.testFile;
  flags.trainingLoaded = false;
  // A CSV file refused as training data would be refused again, for the same value, as
  // testing data: it is not read twice.
  std::string refusedCsv;
  // The name is copied into refusedCsv inside the load because loadNamed clears the settings'
  // field after a failure. It is the name in use at that moment, which may be one the person chose
  // in place of a missing file. A cancelled load is not remembered as a refusal.
  loadNamed(session, FileKind::TrainingData, settings.trainingFile, [&] {
    const FileStatus loaded = loadTrainingFile(session, settings.trainingFile, HiddenLayersFrom::Settings);
    if (loaded) return loaded;
    if (!loadCancelled(session) && isCsvFileName(settings.trainingFile)) refusedCsv = settings.trainingFile;
    flags.trainingLoaded = false;
    return loaded;
  });
  // Puts back the names the training load may have cleared. The weights must come after that load,
  // which can change the shape they have to fit.
  settings.weightsFile = weightsFile;
  settings.testFile = testFile;
  flags.weightsReady = false;
  loadNamed(session, FileKind::Weights, settings.weightsFile,
            [&] { return loadFile(session, FileKind::Weights, settings.weightsFile); });
  flags.testingLoaded = false;
  std::error_code ec;
  // Compares the files themselves, so two spellings of one path count as the same. If the
  // comparison fails, it gives false and the testing file is loaded in the usual way.
  if (!refusedCsv.empty() && !settings.testFile.empty() &&
      std::filesystem::equivalent(settings.testFile, refusedCsv, ec))
    settings.testFile.clear();
  else
    loadNamed(session, FileKind::TestingData, settings.testFile,
              [&] { return loadFile(session, FileKind::TestingData, settings.testFile); });
  // A network of the previous file's shape that no load replaced does not fit.
  if (!networkFitsSettings(session)) session.network.reset();
  // Cleared last, so that nothing marked by the loads above counts as an unsaved change of a
  // network just opened.
  flags.networkDirty = false;
  flags.weightsDirty = false;
  return {};
}

bool loadTraining(Session& session, const std::string& fileName) {
  if (!loadFile(session, FileKind::TrainingData, fileName)) return false;
  // Set only after the load, so a refused or cancelled file leaves the earlier name in the
  // settings.
  session.settings.trainingFile = fileName;
  return true;
}

bool loadTesting(Session& session, const std::string& fileName) {
  if (!loadFile(session, FileKind::TestingData, fileName)) return false;
  session.settings.testFile = fileName;
  return true;
}

bool loadWeights(Session& session, const std::string& fileName) {
  if (!loadFile(session, FileKind::Weights, fileName)) return false;
  session.settings.weightsFile = fileName;
  return true;
}

FileStatus saveNetwork(Session& session, const std::string& fileName) {
  // The file names the method by its token in capitals, as the desktop's fields give it,
  // whatever case or unknown word the settings hold.
  std::string method = session.settings.methodName;
  // The token in capitals stays in the settings afterwards, even when the save below fails.
  session.settings.methodName = methodToken(parseTrainingMethod(method));
  const FileStatus saved = saveFile(session, FileKind::Network, fileName);
  if (!saved) return saved;
  session.networkFileName = fileName;
  session.flags.networkDirty = false;
  return saved;
}

FileStatus saveWeights(Session& session, const std::string& fileName) {
  // An empty status counts as false and carries no error, so a caller can tell a missing network
  // from a failed write only by looking at the session.
  if (!session.network) return {};
  const FileStatus saved = saveFile(session, FileKind::Weights, fileName);
  if (!saved) return saved;
  session.settings.weightsFile = fileName;
  return saved;
}

NetworkBuild buildNetworkIfNone(Session& session) {
  TrainingSettings& settings = session.settings;
  if (session.network && networkFitsSettings(session)) return NetworkBuild::Kept;
  // Asked while the old network still stands, so that a refusal here leaves the session's network
  // as it was.
  if (const auto shortage = memoryShortage(session.network.get(), settings.layerCount, settings.layerSizes)) {
    tell(session, messages::notEnoughMemory(*shortage));
    return NetworkBuild::Refused;
  }
  // Two networks never take up memory at the same time. The price is that a failure below leaves
  // the session with none.
  session.network.reset();  // before the new one is obtained
  session.network.reset(new (std::nothrow)
                            NeuralNet(settings.layerCount, settings.layerSizes, truncateBound(settings.minWeights),
                                      truncateBound(settings.maxWeights), settings, session.random));
  // Two failures are caught here: a null pointer when the object itself could not be obtained, and
  // isConstructed() when the object exists but its construction did not complete.
  if (!session.network || !session.network->isConstructed()) {
    // The old network was of another shape and is gone already; no half-built one stays.
    session.network.reset();
    if (session.port) session.port->outOfMemory(messages::kOutOfMemory);
    return NetworkBuild::Refused;
  }
  return NetworkBuild::Built;
}

bool randomize(Session& session) {
  if (!session.network) return false;
  session.network->randomizeWeights(session.random);
  session.flags.weightsDirty = true;
  return true;
}

bool perturb(Session& session) {
  if (!session.network) return false;
  session.network->perturbWeights(session.settings.perturbation, session.random);
  session.flags.weightsDirty = true;
  return true;
}

// The checks that change nothing come first, then the network is built, then the memory for the
// run is settled, and only then is the network given its settings. A refusal for lack of memory
// can therefore leave a newly built network behind, but no prepared run.
std::optional<int32_t> beginRun(Session& session, int32_t wanted) {
  TrainingSettings& settings = session.settings;
  PanelFlags& flags = session.flags;
  if (!flags.trainingLoaded || session.trainingSet.count == 0) return std::nullopt;
  // Cross-validation holds out the last tenth, which of one pattern is the whole set.
  if (settings.plotMem != 0 && trainingPartOf(session.trainingSet.count) == 0) {
    tell(session, messages::nothingToTrainOn());
    return std::nullopt;
  }
  switch (buildNetworkIfNone(session)) {
    case NetworkBuild::Refused: return std::nullopt;
    // Makes the branch further down hand the settings' rate to the new network. If the run is
    // refused before that, the flag stays set and the next run does it.
    case NetworkBuild::Built: flags.learningRateChanged = true; break;
    case NetworkBuild::Kept: break;
  }
  NeuralNet& net = *session.network;
  // What else the run obtains must fit too: the copy of a keep-best run, and no more
  // threads than the memory left holds the scratch of.
  const bool keepCopy = settings.keepBest != 0 && settings.plotMem != 0;
  // Measured after the network is built, so that what the network takes is already gone from the
  // figure.
  const uint64_t room = obtainableBytes();
  // With session.threads at 8, a `wanted` of 0 asks for 8 threads and a `wanted` of 2 asks for 2;
  // a profile without a worker thread asks for 1 whatever is wanted. The call may lower that
  // number to fit the room, and 0 means that the run does not fit at all.
  const int32_t threads =
      runThreadsWithin(room, net, profile.workerThread ? (wanted > 0 ? wanted : session.threads) : 1, keepCopy);
  // The copy is reserved only once the threads are known to fit, and only for a run that keeps its
  // best epoch.
  if (threads == 0 || (keepCopy && !reserveBestCopy(session.keeper, net))) {
    tell(session, messages::notEnoughMemory(bestCopyShortage(net, room)));
    return std::nullopt;
  }

  std::string token = settings.methodName;  // the settings keep the token as written
  const TrainingMethod method = parseTrainingMethod(token);
  // The method and the settings below are handed over at each run, since a network that was kept
  // may have been built or last trained under other values.
  net.setMethod(method);
  // RPROP's steps start at its own initial step; the learning rate waits for a method
  // that uses it.
  if (flags.learningRateChanged && method != TrainingMethod::Rprop) {
    net.setRates(settings.gain);
    flags.learningRateChanged = false;
  }
  net.setMomentum(settings.momentum);
  // The units and decay of the settings, which may have changed since the network was built.
  net.setActivations(settings.hiddenActivation, settings.outputActivation);
  net.setInitialization(settings.initialization);
  net.setWeightDecay(settings.weightDecay);
  net.setWeightBounds(truncateBound(settings.minWeights), truncateBound(settings.maxWeights));

  // Comes after everything that can refuse, so a refused run leaves the state of the previous one
  // alone.
  prepareRun(session.run(), session.trainingSet.count);
  flags.networkDirty = true;
  flags.weightsDirty = true;
  flags.weightsReady = true;
  return threads;
}

TrainResult train(Session& session, const TrainOptions& options) {
  TrainResult result;
  const std::optional<int32_t> threads = beginRun(session, options.threads);
  if (!threads) return result;
  CommandObserver observer(session.trainingRun, options);
  // Set before the worker starts. The release order means that a thread which reads the flag with
  // acquire also sees what beginRun wrote to the network.
  session.trainingRun.networkInUse.store(true, std::memory_order_release);
  trainingWorker(options.draws ? session.run(*options.draws) : session.run(), *session.network,
                 session.trainingSet.inputs, session.trainingSet.outputs, session.trainingSet.count, observer,
                 *threads, session.splitWeights);
  result.ran = true;
  // Read only after trainingWorker has returned, when the run has ended and its stop reason is
  // settled.
  result.reason = session.trainingRun.stopReason;
  result.last = observer.last;
  return result;
}

bool readyToTest(Session& session) {
  if (!session.flags.testingLoaded) {
    tell(session, messages::testDataNotLoaded());
    return false;
  }
  // A missing or unfitting network is no reason to refuse: it is built here, so a test can run on
  // a network that was never trained.
  return buildNetworkIfNone(session) != NetworkBuild::Refused;
}

FileStatus testNetwork(Session& session, const std::string& fileName) {
  if (!readyToTest(session)) return {};
  const FileStatus saved = saveFile(session, FileKind::Output, fileName);
  if (!saved) return saved;
  session.settings.outputFile = fileName;
  return saved;
}

apply::FileResult applyNetwork(Session& session, const std::string& input, const std::string& output) {
  apply::FileResult result;
  if (!session.network) {
    result.outcome.fault = result.outcome.reason = "there is no network to apply";
    return result;
  }
  NeuralNet& net = *session.network;
  const Scaling* scaling = networkScaling(session);
  // A scaling of the settings' sizes that the network does not have is not the network's.
  if (scaling && (scaling->inputs.size() != static_cast<size_t>(net.getLayerSizes()[0]) ||
                  scaling->outputCount() != static_cast<size_t>(net.getLayerSizes()[net.getLayerCount() - 1])))
    scaling = nullptr;
  const apply::Model model{net, session.settings, scaling, profile.workerThread ? session.threads : 1};
  std::unique_ptr<Progress> progress =
      session.port ? session.port->progress("Applying the network to " + fileTitle(input)) : nullptr;
  apply::Options options;
  options.shown = messageFileName(input);
  // The answer says whether to go on: it is false once the progress dialog's update returns false,
  // and without a dialog it is true every time.
  options.tick = [&](uint64_t done, uint64_t total, uint64_t rows) {
    // Whole percents, rounded down: 199 of 200 gives 99, so 100 appears only when the total is
    // reached. An empty total gives 0 instead of a division by zero, and a count beyond the total
    // stays at 100.
    const int percent = total == 0 ? 0 : static_cast<int>(done >= total ? 100 : done * 100 / total);
    return !progress || progress->update("Rows answered: " + std::to_string(rows), percent);
  };
  return apply::answerIntoFile(input, model, output, options);
}

namespace {

// A CSV set read through readCsvThroughNetwork, its problems told.
bool readCsvSet(Session& session, const std::string& fileName, PatternSet& set) {
  CsvResult result = readCsvThroughNetwork(session, fileName);
  if (result.status == CsvResult::Status::NoRoom)
    tell(session, messages::trainingPatternCount(fileName, result.rows, result.mostRows, true));
  if (result.status == CsvResult::Status::Fault) tell(session, messages::invalidCsvFile(fileName, result.fault));
  if (result.status != CsvResult::Status::Ok) return false;
  // Hands the patterns over: `set` takes them and the result is left with an empty set, so that
  // only the caller has them to release.
  set = result.patterns;
  result.patterns = PatternSet{};
  return true;
}

}  // namespace

CsvResult readCsvThroughNetwork(const Session& session, const std::string& fileName) {
  CsvRequest request = csvTrainingRequest(session.settings);
  request.threads = session.threads;
  std::optional<Scaling> unscaled;
  request.scaling = networkScaling(session);
  // Without a scaling that fits, the file is read twice: once to learn its columns and class
  // labels, and again with that layout but with scaling switched off in each column, which gives
  // the raw values.
  if (request.scaling == nullptr) {
    // The layout the file gives as a training file, with its values left as they are.
    CsvResult layout = readCsv(fileName, request);
    if (layout.status == CsvResult::Status::Ok) {
      unscaled = layout.scaling;
      for (ColumnScale& c : unscaled->inputs) c.scaled = false;
      for (TargetScale& t : unscaled->targets) t.scale.scaled = false;
      // Points into the local `unscaled`, which must stay alive until the second read returns. If
      // the layout read fails, the pointer stays null and the read below gives the caller the
      // outcome.
      request.scaling = &*unscaled;
    }
  }
  return readCsv(fileName, request);
}

const Scaling* networkScaling(const Session& session) {
  const std::optional<Scaling>& s = session.currentScaling;
  // A scaling left from data of another shape must not be used: one with 4 inputs gives null when
  // the settings have 5. The pointer returned leads into the session and holds only as long as its
  // currentScaling is not replaced.
  if (!s || s->inputs.size() != static_cast<size_t>(session.settings.inputCount()) ||
      s->outputCount() != static_cast<size_t>(session.settings.outputCount()))
    return nullptr;
  return &*s;
}

std::vector<ClassOutputs> outputClasses(const Session& session) {
  const Scaling* s = networkScaling(session);
  return s ? classOutputs(*s) : std::vector<ClassOutputs>{};
}

FileStatus readTrainingSetApart(Session& session, const std::string& fileName, PatternSet& set) {
  Session scratch(session.port);
  scratch.settings = session.settings;
  // The scratch session's shuffle draws from a copy: this session's draws stay as they were.
  scratch.random = session.random;
  const FileStatus ok = readTrainingFile(scratch, fileName, HiddenLayersFrom::Settings);
  // The set is handed over even when the read failed, so the caller has to release it in both
  // cases. Emptying the scratch session's set keeps its end from touching patterns that now belong
  // to the caller.
  set = scratch.trainingSet;
  scratch.trainingSet = PatternSet{};
  return ok;
}

// Works in place and must run once per set, since a second pass would scale the scaled values
// again. The set needs at least as many inputs and outputs as the scaling describes, because no
// bounds are checked here.
void scaleToNetwork(const Scaling& s, PatternSet& set) {
  for (uint32_t p = 0; p < set.count; ++p) {
    for (size_t i = 0; i < s.inputs.size(); ++i) set.inputs[p][i] = s.inputs[i].apply(set.inputs[p][i]);
    float* out = set.outputs[p];
    // `out` walks along the outputs by the width of each target. With a plain number followed by a
    // target of three classes, it stands at output 0, then 1, and ends at 4. Class outputs are
    // stepped over unchanged, because they are not measured values.
    for (const TargetScale& t : s.targets) {
      if (t.labels.empty()) *out = t.scale.apply(*out);
      out += t.width();
    }
  }
}

std::optional<SetReport> reportOnFile(Session& session, const std::string& fileName) {
  if (buildNetworkIfNone(session) == NetworkBuild::Refused) return std::nullopt;
  const bool csv = isCsvFileName(fileName);
  PatternSet set;
  const FileStatus read =
      csv ? FileStatus{readCsvSet(session, fileName, set), std::nullopt} : readTrainingSetApart(session, fileName, set);
  if (!read) {
    // Needed after a failure too, as readTrainingSetApart passes on whatever set its reader left.
    releasePatterns(set);
    if (!loadCancelled(session)) tell(session, messages::couldNotRead(fileName, read.error));
    return std::nullopt;
  }
  const int32_t inputs = session.settings.inputCount(), outputs = session.settings.outputCount();
  // Must come before the scaling and the report, both of which index the patterns by the network's
  // sizes.
  if (set.inputLength != inputs || set.outputLength != outputs) {
    tell(session, messages::setDoesNotFit(fileName, set.inputLength, set.outputLength, inputs, outputs));
    releasePatterns(set);
    return std::nullopt;
  }
  // A CSV set has already gone through the network's scaling while it was read, so only the other
  // format is converted here.
  if (const Scaling* s = networkScaling(session); s != nullptr && !csv) scaleToNetwork(*s, set);
  SetReport report = reportOn(*session.network, fileTitle(fileName), set.inputs, set.outputs, set.count,
                              session.settings.errorMargin, outputClasses(session));
  releasePatterns(set);
  return report;
}

void addScaling(ExportModel& model, const std::optional<Scaling>& scaling) {
  const Scaling* s = scaling ? &*scaling : nullptr;
  if (!s || s->inputs.size() != static_cast<size_t>(model.inputs()) ||
      s->outputCount() != static_cast<size_t>(model.outputs()))
    return;
  // A column that was not scaled gets a default map, so that each input and output still has an
  // entry at its own position.
  auto map = [](const ColumnScale& c) { return c.scaled ? ColumnMap{c.offset(), c.divisor()} : ColumnMap{}; };
  for (const ColumnScale& c : s->inputs) model.inputMaps.push_back(map(c));
  // One map for each output, not for each target: a target with three labels adds three default
  // maps, which keeps the targets after it in line with their outputs.
  for (const TargetScale& t : s->targets)
    for (size_t k = 0; k < t.width(); ++k) model.outputMaps.push_back(t.labels.empty() ? map(t.scale) : ColumnMap{});
  model.classes = classOutputs(*s);
  model.metadata.emplace_back("csv_scaling", scalingJson(*s));
}

ExportModel exportModelOf(const Session& session) {
  // Dereferences the network without a check, so callers must make sure there is one, as exportAs
  // does.
  ExportModel model = exportModelOf(*session.network);
  if (!session.networkFileName.empty()) model.source = fileTitle(session.networkFileName);
  // Uses the session's scaling directly instead of networkScaling, because addScaling compares the
  // sizes with the exported model itself, not with the settings.
  addScaling(model, session.currentScaling);
  return model;
}

namespace {

bool exportAs(Session& session, const std::string& fileName, bool onnx) {
  // Returns false without a message, so a caller that wants to explain a missing network has to do
  // so itself.
  if (!session.network) return false;
  const ExportModel model = exportModelOf(session);
  const ExportResult result = onnx ? writeOnnx(model, fileName) : writeCSource(model, fileName);
  if (result.ok) return true;
  tell(session, messages::couldNotExport(fileName, result.error, result.fileError));
  return false;
}

}  // namespace

bool exportOnnx(Session& session, const std::string& fileName) { return exportAs(session, fileName, true); }
bool exportC(Session& session, const std::string& fileName) { return exportAs(session, fileName, false); }

}  // namespace corvalo
