// Opens a network file with the training file it names, trains 50 epochs from the
// weights of seed 1 and prints the last epoch's figures.
//   train-digits [NETWORK_FILE]   (digits.net by default)
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core/engine/random.h"
#include "core/engine/run/run_driver.h"
#include "core/formats/files.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/session.h"
#include "ui/platform/headless/headless.h"

namespace {

// Keeps the figures of the epoch that ended last.
class LastEpoch : public corvalo::RunObserver {
 public:
  corvalo::EpochFigures figures;
  void entryRecorded() override {}
  void epochDone(const corvalo::EpochFigures& f) override { figures = f; }
  void runEnded() override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace corvalo;
  const std::string fileName = argc > 1 ? argv[1] : "digits.net";

  // The readers report through a platform; the headless one writes to standard error.
  HeadlessPlatform headless;
  setPlatform(&headless);
  // The seed of the pattern shuffle and of the starting weights: the same run each time.
  setFixedSeed(1);
  Session session;
  TrainingSettings& settings = session.settings;
  if (!readNetworkFile(session, fileName) ||
      !loadTrainingFile(session, settings.trainingFile, HiddenLayersFrom::Settings)) {
    std::fprintf(stderr, "train-digits: cannot open %s\n", fileName.c_str());
    return 1;
  }

  std::unique_ptr<NeuralNet>& network = session.network;
  network.reset(new (std::nothrow) NeuralNet(settings.layerCount, settings.layerSizes,
                                             truncateBound(settings.minWeights),
                                             truncateBound(settings.maxWeights), settings));
  if (!network || !network->isConstructed()) {
    std::fputs("train-digits: not enough memory for the network\n", stderr);
    return 1;
  }
  NeuralNet& net = *network;
  const TrainingMethod method = parseTrainingMethod(settings.methodName);
  net.setMethod(method);
  if (method != TrainingMethod::Rprop) net.setRates(settings.gain);
  net.setMomentum(settings.momentum);

  settings.epochs = 50u;
  LastEpoch last;
  const PatternSet& trainingSet = session.trainingSet;
  prepareRun(session.run(), trainingSet.count);
  trainingWorker(session.run(), net, trainingSet.inputs, trainingSet.outputs, trainingSet.count, last, 1);

  std::printf("epochs %u\nRMS error %f\nmax error %f\ncorrect %u (%f %%)\n", last.figures.epoch,
              last.figures.rmsError, last.figures.maxError, last.figures.correct, last.figures.percent);
  setPlatform(nullptr);
  return 0;
}
