#pragma once
// Everything the user sets up, in one record; the training methods and file kinds.
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/activation.h"
#include "core/settings/csv_scaling.h"
#include "core/settings/profile.h"
#include "core/settings/relaxed.h"

namespace corvalo {

enum class TrainingMethod : ProfileInt {
  Pattern = 1,
  Batch = 2,
  Rprop = 3,
  QuickProp = 4,
  Dbd = 5,
  Shuffle = 6,
};

// The token stored in methodName and in network files ("PATTERN", ...).
const char* methodToken(TrainingMethod method);

enum class FileKind : int32_t {
  Network = 1,
  TrainingData = 2,
  Weights = 3,
  Output = 4,
  TestingData = 5,
};

inline constexpr int kMaxLayers = 10;         // entries of layerSizes
inline constexpr size_t kMethodNameMax = 49;  // characters of methodName

// The fields the training worker reads during a run are Relaxed: the UI thread may
// write them at any time and the worker sees the new value from its next read. The
// whole-number fields are ProfileInt (16 bits in Corvalo16); epochs is 32 bits in both.
struct TrainingSettings {
  ProfileInt layerCount = 3;
  ProfileInt layerSizes[kMaxLayers] = {1, 5, 1, 0, 0, 0, 0, 0, 0, 0};
  float minWeights = -10.0f;
  float maxWeights = 10.0f;
  ProfileInt perturbation = 20;
  Relaxed<ProfileInt> saturation = 80;
  Relaxed<ProfileInt> plotMem = 1;
  Relaxed<ProfileInt> prevSat = 1;
  Relaxed<uint32_t> epochs = 100000u;
  float gain = 0.1f;
  Relaxed<float> tolerance = 0.01f;
  float momentum = 0.0f;
  Relaxed<float> patternClip = 1.0f;
  float rpropWtInc = 1.2f;
  float rpropWtDec = 0.5f;
  float rpropWtMax = 50.0f;
  float rpropWtMin = 0.000001f;
  float rpropIniWt = 0.001f;
  float quickPropMu = 1.75f;
  float dbdWtInc = 0.06f;
  float dbdWtDec = 0.2f;
  float dbdAverage = 0.7f;
  Relaxed<float> errorMargin = 0.1f;
  // Under cross-validation: end the run with the weights of the epoch with the lowest
  // testing error, and stop once it has not improved for `patience` epochs (0: never).
  Relaxed<ProfileInt> keepBest = 0;
  Relaxed<uint32_t> patience = 0u;
  // The units, initialisation and L2 weight decay a network is built with.
  HiddenActivation hiddenActivation = HiddenActivation::Sigmoid;
  OutputActivation outputActivation = OutputActivation::Sigmoid;
  Initialization initialization = Initialization::Range;
  float weightDecay = 0.0f;
  std::string methodName = "PATTERN";  // at most kMethodNameMax characters
  // Data file names are kept whole, however long: a name cut to a field's width (79 or
  // 259 characters on the platforms these files come from) would name another file.
  std::string trainingFile;
  std::string weightsFile;
  std::string outputFile;
  std::string testFile;
  // The target columns of a CSV training or testing file, 1-based in the given order;
  // empty means the last column.
  std::vector<int32_t> targetColumns;
  // The target columns of a CSV training file that hold class labels however their
  // fields look, by header name or 1-based number; empty: decided by the fields.
  std::vector<std::string> classColumns;
  // Columns of a CSV file that are neither inputs nor targets, 1-based; empty: none.
  std::vector<int32_t> ignoredColumns;
  // How a CSV training file's inputs and numeric targets are scaled.
  CsvScaling csvScaling = CsvScaling::MinMax;

  int32_t inputCount() const { return layerSizes[0]; }
  int32_t outputCount() const { return layerSizes[layerCount - 1]; }
};

// Control-panel state flags that resetSettings clears (see panel for their meaning).
struct PanelFlags {
  bool trainingLoaded = false;
  bool testingLoaded = false;
  bool weightsReady = false;
  bool networkDirty = false;
  bool weightsDirty = false;
  bool learningRateChanged = true;
  bool firstOnlineClickPending = true;
};

// Restores every default of `settings` (layerSizes entries 5 to 9 keep their values)
// and clears the load and "not saved" flags.
void resetSettings(TrainingSettings& settings, PanelFlags& flags);

// Lower-cases `text` in place and maps it to its method; anything else is Pattern.
TrainingMethod parseTrainingMethod(std::string& text);

}  // namespace corvalo
