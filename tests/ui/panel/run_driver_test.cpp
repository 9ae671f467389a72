#include "core/engine/run/run_driver.h"

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "core/engine/pool.h"
#include "core/engine/random.h"
#include "core/engine/run/keep_best.h"
#include "core/engine/run/run_threads.h"
#include "core/engine/run/worker_thread.h"
#include "core/settings/settings.h"

namespace corvalo::test {
namespace {

// The run the tests drive: its shared state, history, best-epoch keeper and settings.
TrainingRun trainingRun;
ErrorHistory errorHistory;
BestKeeper keeper;
Random runDraws;  // the runs' generator
TrainingSettings settings;
RunParts runParts() { return {trainingRun, errorHistory, keeper, settings, runDraws}; }

// Records what the loop reports; `afterEpoch` may act like the user between epochs.
struct Recorder final : RunObserver {
  std::vector<uint32_t> entryEpochs;  // zero-based epoch of each recorded entry
  std::vector<EpochFigures> figures;  // one per epoch
  std::vector<EpochFigures> kept;     // bestKept reports
  int ended = 0;
  bool runningAtEnd = true;
  std::function<void()> afterEpoch;

  void entryRecorded() override { entryEpochs.push_back(trainingRun.epochCount); }
  void epochDone(const EpochFigures& f) override {
    figures.push_back(f);
    if (afterEpoch) afterEpoch();
  }
  void bestKept(const EpochFigures& f) override { kept.push_back(f); }
  void runEnded() override {
    ++ended;
    runningAtEnd = trainingRun.running != 0;
  }
};

// n patterns of the XOR table (repeated), 2-2-1 network, deterministic weights.
class RunDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = TrainingSettings{};
    settings.prevSat = 0;
    settings.plotMem = 0;
    runDraws.fixSeed(7u);
  }
  void TearDown() override { runDraws.fixSeed(std::nullopt); }

  void makePatterns(uint32_t n) {
    static const float kXor[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    data.assign(n, {});
    inputs.assign(n, nullptr);
    targets.assign(n, nullptr);
    for (uint32_t p = 0; p < n; ++p) {
      const float* row = kXor[p % 4];
      data[p] = {row[0], row[1], row[2]};
      inputs[p] = &data[p][0];
      targets[p] = &data[p][2];
    }
    const int32_t sizes[] = {2, 2, 1};
    net = std::make_unique<NeuralNet>(3, sizes, -10, 10, settings, runDraws);
    ASSERT_TRUE(net->isConstructed());
    net->setMethod(TrainingMethod::Pattern);
    net->setRates(0.5f);
  }

  void run() {
    prepareRun(runParts(), static_cast<uint32_t>(inputs.size()));
    trainingRun.networkInUse = true;
    trainingWorker(runParts(), *net, inputs.data(), targets.data(), static_cast<uint32_t>(inputs.size()), rec,
                   runThreadCount, runSplit);
  }

  // The run's threads (0: the default) and its threshold for sharing a pass.
  int32_t runThreadCount = 0;
  int64_t runSplit = NeuralNet::kSplitWeights;
  std::vector<std::array<float, 3>> data;
  std::vector<float*> inputs;
  std::vector<float*> targets;
  std::unique_ptr<NeuralNet> net;
  Recorder rec;
};

TEST_F(RunDriver, PrepareSetsTheRunStateAndTheTrainingPart) {
  settings.tolerance = 0.25f;
  errorHistory.count = 17u;
  errorHistory.epochsPerEntry = 16u;
  const std::pair<uint32_t, uint32_t> parts[] = {{10, 9}, {3, 2}, {1, 0}, {0, 0}, {2000000000u, 1800000000u}};
  for (auto [n, part] : parts) {
    prepareRun(runParts(), n);
    EXPECT_EQ(trainingRun.trainingPatternCount, part) << n;
  }
  EXPECT_EQ(trainingRun.epochCount, 0u);
  EXPECT_EQ(trainingRun.lastTrainingError, 1.25f);
  EXPECT_EQ(errorHistory.count, 0u);
  EXPECT_EQ(errorHistory.epochsPerEntry, 1u);
  EXPECT_EQ(errorHistory.rescalePending, 1);
  EXPECT_EQ(trainingRun.running, 1);
}

TEST_F(RunDriver, OneEpochLimitRunsExactlyOneEpoch) {
  makePatterns(4);
  settings.epochs = 1u;
  settings.tolerance = 0.0f;
  run();
  ASSERT_EQ(rec.figures.size(), 1u);
  EXPECT_EQ(rec.figures[0].epoch, 1u);
  EXPECT_EQ(rec.entryEpochs, std::vector<uint32_t>{0});
  EXPECT_EQ(errorHistory.count, 1u);
  EXPECT_EQ(errorHistory.trainingErrors[0], rec.figures[0].rmsError);
  EXPECT_EQ(trainingRun.epochCount, 1u);
  EXPECT_EQ(rec.ended, 1);
  EXPECT_FALSE(rec.runningAtEnd);
  EXPECT_FALSE(trainingRun.networkInUse.load());
}

TEST_F(RunDriver, EndsAfterTheEpochThatReachesTheTolerance) {
  makePatterns(4);
  settings.tolerance = 1.0f;  // one output: every pattern error is at most 1
  settings.errorMargin = 0.0f;
  run();
  ASSERT_EQ(rec.figures.size(), 1u);
  EXPECT_LE(rec.figures[0].rmsError, 1.0f);
}

TEST_F(RunDriver, EndsAfterAnEpochWithEveryPatternCorrect) {
  makePatterns(4);
  settings.tolerance = 0.0f;
  settings.errorMargin = 1.0f;  // every pattern counts as correct
  run();
  ASSERT_EQ(rec.figures.size(), 1u);
  EXPECT_GT(rec.figures[0].rmsError, 0.0f);
  EXPECT_EQ(rec.figures[0].correct, 4u);
  EXPECT_EQ(rec.figures[0].percent, 100.0f);
}

TEST_F(RunDriver, StopCompletesTheEpochInProgress) {
  makePatterns(4);
  settings.tolerance = 0.0f;
  rec.afterEpoch = [&] {
    if (rec.figures.size() == 3) trainingRun.running = 0;
  };
  run();
  EXPECT_EQ(rec.figures.size(), 3u);
  EXPECT_EQ(trainingRun.epochCount, 3u);
}

TEST_F(RunDriver, CompressionKeepsEveryFourthEntryAndRecordsEpoch252Next) {
  makePatterns(4);
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  settings.epochs = 257u;
  run();
  ASSERT_EQ(rec.figures.size(), 257u);
  // 0 ... 249 one by one, then every fourth epoch from 252 on.
  std::vector<uint32_t> expected;
  for (uint32_t e = 0; e < 250; ++e) expected.push_back(e);
  expected.push_back(252);
  expected.push_back(256);
  EXPECT_EQ(rec.entryEpochs, expected);
  EXPECT_EQ(errorHistory.count, 64u);
  EXPECT_EQ(errorHistory.epochsPerEntry, 4u);
  EXPECT_EQ(errorHistory.rescalePending, 1);
  // Figures of zero-based epoch e are rec.figures[e].
  for (uint32_t i = 0; i < 62; ++i) {
    EXPECT_EQ(errorHistory.trainingErrors[i], rec.figures[4 * i].rmsError) << i;
    EXPECT_EQ(errorHistory.entryEpochs[i], 4 * i + 1) << i;  // 1-based, as shown
  }
  EXPECT_EQ(errorHistory.trainingErrors[62], rec.figures[252].rmsError);
  EXPECT_EQ(errorHistory.trainingErrors[63], rec.figures[256].rmsError);
  EXPECT_EQ(errorHistory.entryEpochs[62], 253u);
  EXPECT_EQ(errorHistory.entryEpochs[63], 257u);
}

TEST_F(RunDriver, StopWithAFullHistoryEndsWithoutCompressing) {
  makePatterns(4);
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  rec.afterEpoch = [&] {
    if (errorHistory.count == 250u) trainingRun.running = 0;
  };
  run();
  EXPECT_EQ(rec.figures.size(), 250u);
  EXPECT_EQ(errorHistory.count, 250u);
  EXPECT_EQ(errorHistory.epochsPerEntry, 1u);
  EXPECT_EQ(errorHistory.trainingErrors[1], rec.figures[1].rmsError);
}

TEST_F(RunDriver, CrossValidationMeasuresTheHeldOutTail) {
  makePatterns(10);  // 9 trained, the 10th (inputs 0 1, target 1) held out
  settings.plotMem = 1;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  settings.epochs = 5u;
  run();
  ASSERT_EQ(rec.figures.size(), 5u);
  EXPECT_EQ(trainingRun.trainingPatternCount, 9u);
  const float tail = net->evaluateSet(&inputs[9], &targets[9], 1);
  EXPECT_EQ(trainingRun.lastTestingError, tail);
  EXPECT_EQ(errorHistory.testingErrors[4], tail);
  // The held-out error is not the error of the whole set.
  EXPECT_NE(tail, net->evaluateSet(inputs.data(), targets.data(), 10));
}

// Train refuses it; cross-validation turned on during such a run leaves it training on
// the one pattern (it trained on none and ended with an error of 0).
TEST_F(RunDriver, CrossValidationWithOnePatternTrainsOnIt) {
  makePatterns(1);
  settings.plotMem = 1;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  settings.epochs = 3u;
  trainingRun.lastTestingError = -1.0f;
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::EpochLimit);
  ASSERT_EQ(rec.figures.size(), 3u);
  EXPECT_GT(rec.figures[2].rmsError, 0.0f);
  EXPECT_EQ(rec.figures[2].maxError, rec.figures[2].rmsError);  // one pattern
  EXPECT_EQ(trainingRun.lastTestingError, -1.0f);               // nothing held out to measure
}

TEST_F(RunDriver, CrossValidationToggleActsOnTheNextEpoch) {
  makePatterns(10);
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  settings.epochs = 3u;
  trainingRun.lastTestingError = -1.0f;
  rec.afterEpoch = [&] { settings.plotMem = rec.figures.size() == 1 ? 1 : 0; };
  run();
  ASSERT_EQ(rec.figures.size(), 3u);
  EXPECT_EQ(errorHistory.testingErrors[0], -1.0f);                          // all 10 trained, nothing measured
  EXPECT_NE(errorHistory.testingErrors[1], -1.0f);                          // 9 trained, the 10th measured
  EXPECT_EQ(errorHistory.testingErrors[2], errorHistory.testingErrors[1]);  // off again: kept
}

// Shared among threads, every method gives the one-thread figures and leaves a network
// that works on its own after the run.
TEST_F(RunDriver, ThreadsGiveTheFiguresOfOneThread) {
  for (TrainingMethod method : {TrainingMethod::Pattern, TrainingMethod::Batch, TrainingMethod::Rprop}) {
    SCOPED_TRACE(methodToken(method));
    settings.tolerance = 0.0f;
    settings.errorMargin = 0.0f;
    settings.epochs = 20u;
    std::vector<EpochFigures> one;
    for (int32_t threads : {1, 4}) {
      runThreadCount = threads;
      runSplit = 0;
      runDraws.fixSeed(7u);
      makePatterns(40);
      net->setMethod(method);
      rec = Recorder{};
      run();
      ASSERT_EQ(rec.figures.size(), 20u);
      if (threads == 1) {
        one = rec.figures;
        continue;
      }
      for (size_t e = 0; e < one.size(); ++e) {
        EXPECT_EQ(rec.figures[e].rmsError, one[e].rmsError) << e;
        EXPECT_EQ(rec.figures[e].maxError, one[e].maxError) << e;
        EXPECT_EQ(rec.figures[e].correct, one[e].correct) << e;
      }
      EXPECT_EQ(net->evaluateSet(inputs.data(), targets.data(), 40), one.back().rmsError);
    }
  }
}

TEST(RunThreads, EnvironmentThenCores) {
  struct Case {
    const char* env;
    int32_t expected;
  };
  const Case cases[] = {{"3", 3},
                        {"256", 256},
                        {"0", availableCores()},
                        {"257", availableCores()},
                        {"2x", availableCores()},
                        {"", availableCores()}};
  for (const Case& c : cases) {
    setenv("CORVALO_THREADS", c.env, 1);
    EXPECT_EQ(defaultRunThreads(), std::min(c.expected, kMaxRunThreads)) << c.env;
  }
  unsetenv("CORVALO_THREADS");
  EXPECT_EQ(defaultRunThreads(), std::min(availableCores(), kMaxRunThreads));
}

// FNV-1a over the bits of every bias and weight, layer by layer.
uint64_t parameterHash(const NeuralNet& net) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 4; ++b) h = (h ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211ull;
  };
  const int32_t* n = net.getLayerSizes();
  for (int32_t i = 1; i < net.getLayerCount(); ++i)
    for (int32_t j = 0; j < n[i]; ++j) {
      mix(net.getBiases()[i][j]);
      for (int32_t k = 0; k < n[i - 1]; ++k) mix(net.getWeights()[i][j][k]);
    }
  return h;
}

TEST_F(RunDriver, ARunWithoutTheNewOptionsGivesTheSameBitsAsBefore) {
  // The hashes were taken from the run driver before keep-best and patience existed.
  makePatterns(10);
  settings.plotMem = 1;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  settings.epochs = 60u;
  run();
  EXPECT_EQ(parameterHash(*net), 9072216735163369321ull);
  settings.plotMem = 0;
  settings.epochs = 25u;
  run();
  EXPECT_EQ(parameterHash(*net), 6736090100277831953ull);  // from the first run's weights on
}

// Patterns of a simple rule with noisy targets: the held-out error falls, then rises as
// the network learns the noise, so its lowest point lies inside the run.
class BestEpoch : public RunDriver {
 protected:
  void makeNoise(uint32_t n) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    data.assign(n, {});
    inputs.assign(n, nullptr);
    targets.assign(n, nullptr);
    for (uint32_t p = 0; p < n; ++p) {
      const float x = unit(gen), y = unit(gen);
      const bool flip = unit(gen) < 0.2f;  // one target in five is wrong
      data[p] = {x, y, (x + y > 1.0f) != flip ? 1.0f : 0.0f};
      inputs[p] = &data[p][0];
      targets[p] = &data[p][2];
    }
  }
  // A fresh 2-2-1 network from seed 7 on the same patterns, `epochs` epochs.
  void freshRun(uint32_t epochs) {
    const int32_t sizes[] = {2, 2, 1};
    net = std::make_unique<NeuralNet>(3, sizes, -10, 10, settings, runDraws);
    net->setMethod(TrainingMethod::Pattern);
    net->setRates(0.5f);
    net->randomizeWeights(runDraws);
    rec = Recorder{};
    testing.clear();
    rec.afterEpoch = [this] { testing.push_back(trainingRun.lastTestingError); };
    settings.epochs = epochs;
    run();
  }
  std::vector<float> parameters() const {
    std::vector<float> p(net->parameterCount());
    net->copyParameters(p.data());
    return p;
  }
  void SetUp() override {
    RunDriver::SetUp();
    settings.plotMem = 1;
    settings.tolerance = 0.0f;
    settings.errorMargin = 0.0f;
    makeNoise(40);
  }
  std::vector<float> testing;  // held-out error after each epoch
};

TEST_F(BestEpoch, KeepBestEndsWithExactlyTheWeightsOfTheBestEpoch) {
  settings.keepBest = 1;
  freshRun(300);
  const uint32_t best = trainingRun.bestEpoch;
  const auto lowest = std::min_element(testing.begin(), testing.end());
  ASSERT_EQ(best, static_cast<uint32_t>(lowest - testing.begin()) + 1);
  ASSERT_GT(best, 1u);
  ASSERT_LT(best, 300u);  // else the check below would say nothing
  EXPECT_EQ(trainingRun.keptBest, 1);
  EXPECT_EQ(trainingRun.bestTestingError, *lowest);
  EXPECT_EQ(trainingRun.stopReason, StopReason::EpochLimit);
  ASSERT_EQ(rec.kept.size(), 1u);
  EXPECT_EQ(rec.kept[0].epoch, best);
  EXPECT_EQ(rec.kept[0].rmsError, rec.figures[best - 1].rmsError);
  const std::vector<float> kept = parameters();
  EXPECT_EQ(net->evaluateSet(&inputs[36], &targets[36], 4), *lowest);

  settings.keepBest = 0;
  freshRun(best);
  EXPECT_EQ(parameters(), kept);
  EXPECT_EQ(trainingRun.keptBest, 0);
}

TEST_F(BestEpoch, PatienceStopsAfterThatManyEpochsWithoutALowerTestingError) {
  freshRun(300);
  const std::vector<float> all = testing;
  for (uint32_t patience : {1u, 5u, 40u}) {
    // The first epoch that comes `patience` epochs after the lowest error so far.
    uint32_t expected = 300;
    float lowest = all[0];
    uint32_t since = 0;
    for (uint32_t e = 1; e < all.size(); ++e) {
      if (all[e] < lowest) {
        lowest = all[e];
        since = 0;
      } else if (++since == patience) {
        expected = e + 1;
        break;
      }
    }
    ASSERT_LT(expected, 300u) << patience;
    settings.patience = patience;
    freshRun(300);
    EXPECT_EQ(trainingRun.epochCount, expected) << patience;
    EXPECT_EQ(trainingRun.stopReason, StopReason::Patience) << patience;
    EXPECT_EQ(std::vector<float>(all.begin(), all.begin() + expected), testing) << patience;
  }
}

TEST_F(BestEpoch, WithoutCrossValidationNeitherActs) {
  settings.plotMem = 0;
  settings.keepBest = 1;
  settings.patience = 1;
  freshRun(30);
  EXPECT_EQ(trainingRun.epochCount, 30u);
  EXPECT_EQ(trainingRun.bestEpoch, 0u);
  EXPECT_EQ(trainingRun.keptBest, 0);
  EXPECT_TRUE(rec.kept.empty());
}

TEST_F(RunDriver, StopReasons) {
  makePatterns(4);
  settings.epochs = 3u;
  settings.tolerance = 0.0f;
  settings.errorMargin = 0.0f;
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::EpochLimit);
  settings.tolerance = 1.0f;
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::Tolerance);
  settings.tolerance = 0.0f;
  settings.errorMargin = 1.0f;
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::AllCorrect);
  settings.errorMargin = 0.0f;
  // A target of 1e20 makes the first epoch's RMS error infinite: the run ends there.
  data[1][2] = 1e20f;
  const size_t before = rec.figures.size();
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::Infinite);
  EXPECT_EQ(rec.figures.size(), before + 1);
  EXPECT_EQ(trainingRun.collapsed, 0) << "an error that is not finite says nothing of collapse";
  data[1][2] = std::numeric_limits<float>::quiet_NaN();
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::NotANumber);
  rec.afterEpoch = [] { trainingRun.running = 0; };
  data[1][2] = 1.0f;
  run();
  EXPECT_EQ(trainingRun.stopReason, StopReason::Stopped);
}

// A run takes no more threads than the memory left holds the scratch of, after the copy
// of a keep-best run; without room for that copy it cannot run at all.
TEST(RunMemory, ThreadsWithinTheRoomLeft) {
  const int32_t sizes[] = {20, 300, 5};
  NeuralNet net(3, sizes, -1, 1, settings, runDraws);
  ASSERT_TRUE(net.isConstructed());
  const uint64_t scratch = NeuralNet::threadScratchBytes(3, sizes);
  const uint64_t copy = NeuralNet::parameterBytes(3, sizes);
  EXPECT_GE(copy, net.parameterCount() * sizeof(float));
  const struct {
    uint64_t room;
    int32_t wanted;
    bool keepCopy;
    int32_t threads;
  } cases[] = {
      {UINT64_MAX, 8, true, 8},   {copy + 2 * scratch, 8, true, 3}, {copy + 2 * scratch - 1, 8, true, 2},
      {copy, 8, true, 1},         {copy - 1, 8, true, 0},           {0, 8, false, 1},
      {2 * scratch, 8, false, 3}, {UINT64_MAX, 1, false, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runThreadsWithin(c.room, net, c.wanted, c.keepCopy), c.threads) << c.room << " " << c.keepCopy;
}

TEST(WorkerThread, RunsTheBodyOnAThreadOfItsOwnWithTheMinimumStack) {
  EXPECT_GE(workerStackSize(), static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  WorkerThread worker;
  std::thread::id ran;
  ASSERT_TRUE(worker.start([&] { ran = std::this_thread::get_id(); }));
  worker.join();
  EXPECT_NE(ran, std::thread::id());
  EXPECT_NE(ran, std::this_thread::get_id());
  EXPECT_FALSE(worker.joinable());
}

TEST(WorkerThread, AStackThatCannotBeHadFailsWithoutRunningTheBody) {
  WorkerThread worker;
  bool ran = false;
  EXPECT_FALSE(worker.start([&] { ran = true; }, size_t{1} << 52));
  EXPECT_FALSE(worker.start([&] { ran = true; }, 4096));  // below the platform minimum
  EXPECT_FALSE(ran);
  EXPECT_FALSE(worker.joinable());
}

TEST(FormatFigures, UsesTheDisplayFormats) {
  FigureTexts t;
  formatFigures({12, 0.5f, 0.25f, 3, 75.0f}, t);
  EXPECT_STREQ(t.epoch, "12");
  EXPECT_STREQ(t.rmsError, "0.500000");
  EXPECT_STREQ(t.maxError, "0.250000");
  EXPECT_STREQ(t.correct, "3");
  EXPECT_STREQ(t.percent, "75.000000");
  EpochFigures best{4294967295u, 0.5f, 0.25f, 3, 75.0f};
  best.best = true;
  formatFigures(best, t);
  EXPECT_STREQ(t.epoch, "4294967295 (best)");
}

}  // namespace
}  // namespace corvalo::test
