#pragma once
// The commands of a session, as the control panel gives them: each acts on one session
// and says how it went; what a person must read goes to the session's port.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/apply/apply.h"
#include "core/engine/run/run_driver.h"
#include "core/export/export_model.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/file_error.h"
#include "core/report/report.h"
#include "core/session/session.h"

namespace corvalo {

// No network, the default settings, no data sets, no scaling, no network file name.
void newNetwork(Session& session);

// How Open Network went: NotRead, the file could not be opened ("Could not read file
// X!" told); Refused, its content was refused (the reason told). True when opened.
struct NetworkOpen {
  enum class Status { Opened, NotRead, Refused };
  Status status = Status::Opened;
  explicit operator bool() const { return status == Status::Opened; }
};

// Reads a network file, with its scale file, then the training, weights and testing
// files it names. A named file that is missing is told, and the person may choose it
// (the port's file chooser; none: it is left out); one that cannot be read is told and
// left out. A CSV file refused as training data is not read again as testing data (it
// would be refused again for the same value). Not opened, with the session as it was,
// when the network file itself cannot be read or is refused.
// `beforeData`, when given, changes the settings read before the data files are loaded
// (a front end's options that decide how they are read, such as the output units).
NetworkOpen openNetwork(Session& session, const std::string& fileName,
                        const std::function<void(TrainingSettings&)>& beforeData = {});

// A training (.trn or CSV), testing or weights file into the session; false when it
// was not loaded (the reason told, or the load cancelled).
bool loadTraining(Session& session, const std::string& fileName);
bool loadTesting(Session& session, const std::string& fileName);
bool loadWeights(Session& session, const std::string& fileName);

// Writes the network file (and the scale file beside it) under `fileName`, which
// becomes the session's network file; false when it could not be written.
FileStatus saveNetwork(Session& session, const std::string& fileName);
// Writes the weights file; false when there is no network or it could not be written.
FileStatus saveWeights(Session& session, const std::string& fileName);

enum class NetworkBuild { Kept, Built, Refused };
// A network of the settings' topology unless the session has one that fits; Refused
// (after saying so) when it does not fit into memory.
NetworkBuild buildNetworkIfNone(Session& session);

// New weights drawn from the session generator's next seed, or every weight scaled by a random
// factor within the settings' perturbation; false without a network.
bool randomize(Session& session);
bool perturb(Session& session);

// What a run is given: its threads (0: the session's), a call after every epoch (on the
// thread that trains), a token that stops the run after the epoch under way, and the
// generator its epochs draw from (null: the session's; the desktop's worker and
// corvalo-train give a fresh one, so that a run's shuffles do not depend on what was
// drawn before it).
struct TrainOptions {
  int32_t threads = 0;
  std::function<void(const EpochFigures&)> afterEpoch;
  const std::atomic<bool>* cancel = nullptr;
  Random* draws = nullptr;
};
struct TrainResult {
  bool ran = false;  // false: refused before the first epoch (the reason told)
  StopReason reason = StopReason::None;
  EpochFigures last;  // the last epoch's figures, or the kept best epoch's
};
// Everything before a run's first epoch: refuses a run without training data, with
// nothing to train on under cross-validation, or without the memory it needs (saying
// why); builds the network when there is none, hands it the method, rate, momentum and
// bounds of the settings and prepares the run. The threads it may use (at most
// `wanted`, 0: the session's; 1 in Corvalo16), or none when refused.
std::optional<int32_t> beginRun(Session& session, int32_t wanted);

// Trains the session's network (built first when there is none) on its training set
// until a stop condition holds, on the calling thread and the run's helpers; returns
// when the run has ended. The same run the desktop's worker and timer drive.
TrainResult train(Session& session, const TrainOptions& options = {});

// Everything before a test's output file is chosen: false (after saying why) without a
// testing set, or when the network it needs does not fit into memory.
bool readyToTest(Session& session);
// Puts the network's answers to every testing pattern into `fileName`; false without a
// testing set, without a network that fits it, or when the file could not be written.
FileStatus testNetwork(Session& session, const std::string& fileName);

// The network's answers to every row of `input` (a testing, training or CSV file, told
// apart by its name) in `output`, as corvalo-predict writes them: through the network's
// CSV scaling, on the session's threads (one in Corvalo16), with the progress and Cancel
// of the port's progress dialog; a fault names the input as messages name files. Nothing
// is told: the result says how it went. Without a network: a fault, nothing written.
apply::FileResult applyNetwork(Session& session, const std::string& input, const std::string& output);

// The network's CSV scaling, when it is the one of the network's vectors; else null.
const Scaling* networkScaling(const Session& session);
// The outputs that stand for the classes of the class targets of the network's training
// CSV, with the targets' labels; empty without such a target.
std::vector<ClassOutputs> outputClasses(const Session& session);

// A labelled CSV file read as a training file would be, but through the network's scaling;
// for a network trained on another format, its values as they are.
CsvResult readCsvThroughNetwork(const Session& session, const std::string& fileName);

// A training file read in a session of its own, with this one's settings and port, so
// that this session's sets and network stay as they are; the random draws (the reader
// shuffles) are put back too.
FileStatus readTrainingSetApart(Session& session, const std::string& fileName, PatternSet& set);

// Raw values of a training file into the network's units, through its CSV scaling.
void scaleToNetwork(const Scaling& scaling, PatternSet& set);

// Reads a labelled set (a training file of either format) for a report on the
// session's network, through the network's CSV scaling; the session keeps its own sets.
// None (the reason told) when it cannot be read or does not fit the network.
std::optional<SetReport> reportOnFile(Session& session, const std::string& fileName);

// With a CSV scaling that fits the model, the export takes raw inputs and gives raw
// outputs: min-max maps for the scaled columns, the scaling itself in the metadata, and
// the class targets with their class names.
void addScaling(ExportModel& model, const std::optional<Scaling>& scaling);

// What an export of the session's network takes out: the weights, the CSV scaling as
// raw-value maps and metadata, the network file's title.
ExportModel exportModelOf(const Session& session);
// Writes it as ONNX or as C source; false (after saying why) when it could not be written
// or there is no network.
bool exportOnnx(Session& session, const std::string& fileName);
bool exportC(Session& session, const std::string& fileName);

}  // namespace corvalo
