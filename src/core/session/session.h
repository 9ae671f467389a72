#pragma once
// One session: a network with its settings, the training and testing sets with their
// scaling, the state of its training run, the error history and the file names, as one
// value. Sessions share nothing: two of them train side by side on two threads.
#include <memory>
#include <optional>
#include <string>

#include "core/engine/neuralnet.h"
#include "core/engine/random.h"
#include "core/engine/run/keep_best.h"
#include "core/engine/run/run_driver.h"
#include "core/engine/run/run_threads.h"
#include "core/engine/run/training_run.h"
#include "core/formats/csv/scaling.h"
#include "core/formats/patterns.h"
#include "core/settings/settings.h"

namespace corvalo {

class Port;

struct Session {
  // `port` reaches the person (none: nothing is told, every question is answered no).
  explicit Session(Port* port = nullptr) : port(port) {}
  // Releases both pattern sets.
  ~Session();
  // The network refers to the settings: a session stays where it was made.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Everything a network file holds, the data file names and the CSV target columns.
  TrainingSettings settings;
  // Load flags and "not saved" flags.
  PanelFlags flags;
  // The one network, or none; built on `settings`.
  std::unique_ptr<NeuralNet> network;
  // The training set's outputs are the targets; the testing set's receive the answers.
  PatternSet trainingSet;
  PatternSet testingSet;
  // The scaling of the loaded CSV training file, or of a scale file read with its
  // network file; none after a training file of the other format or New Network.
  std::optional<Scaling> currentScaling;
  // The scaling the loaded testing set was read through (none for a *.tst file): the
  // output file undoes its numeric targets.
  std::optional<Scaling> testingScaling;
  // The run's shared figures, its error history and its best epoch.
  TrainingRun trainingRun;
  ErrorHistory errorHistory;
  BestKeeper keeper;
  // The network file last opened or saved; empty for a new network.
  std::string networkFileName;
  // Set by a load that the user cancelled; cleared when a load begins.
  bool loadWasCancelled = false;
  // The person: questions, problems, files, progress. Null: none.
  Port* port = nullptr;
  // The session's draws: the shuffle of a loaded training set, the weights of a new
  // network, Randomize, Perturb, and the epochs of a run on the calling thread. Its fixed
  // seed, when set, is every seed of Randomize and Perturb (corvalo-train --seed, tests).
  Random random;
  // The threads a run shares its passes among, and the readers of a large file parse it
  // with (corvalo-train --threads, tests); no count changes a result. A run shares the
  // passes of the layers of at least `splitWeights` weights (tests: 0, every layer).
  int32_t threads = defaultRunThreads();
  int64_t splitWeights = NeuralNet::kSplitWeights;

  // What the run driver reads and writes; the epochs draw from `draws` (the session's
  // own generator unless a front end gives a run one of its own).
  RunParts run() { return run(random); }
  RunParts run(Random& draws) { return {trainingRun, errorHistory, keeper, settings, draws}; }
};

// Back to the state of a fresh session, keeping the panel: no network, no sets, no
// scaling, the defaults of every setting (layerSizes entries 5 to 9 keep theirs), no
// network file name.
void resetSession(Session& session);

// True when there is no network or its layers are those of the settings: a network of
// another shape must never meet the pattern vectors the settings describe.
bool networkFitsSettings(const Session& session);

}  // namespace corvalo
