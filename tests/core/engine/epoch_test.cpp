// Whole epochs of every method against the reference model, bit for bit, on one thread
// and shared among 2, 3 and 8 threads (so every thread count also gives the one-thread
// bits).
#include <gtest/gtest.h>

#include <cstring>

#include "core/engine/pool.h"
#include "core/engine/random.h"
#include "fixture.h"

namespace corvalo::test {
namespace {

struct Profile {
  const char* name;
  int32_t prevSat;
  int32_t saturation;
  float patternClip;
  float errorMargin;
  float rate;
  float momentum;
  int32_t lo, hi;
};

// Defaults; clipping at one half with a wide margin, momentum and tight bounds;
// skipping learned patterns with frequent saturation re-randomisation.
const Profile kProfiles[] = {
    {"defaults", 1, 80, 1.0f, 0.1f, 0.5f, 0.0f, -10, 10},
    {"clipHalfMomentumBounded", 0, 80, 0.5f, 0.6f, 0.7f, 0.4f, -1, 1},
    {"skipLearnedSaturation30", 1, 30, 0.0f, 0.5f, 0.3f, 0.2f, -3, 3},
};

struct Topology {
  std::vector<int32_t> sizes;
  uint32_t patterns;
};

// Two- and three-layer networks, two hidden layers, no hidden layer (with one pattern
// and with several), sizes that are not multiples of any vector width or block. (More
// patterns than one chunk holds: the tests further on.)
const Topology kTopologies[] = {
    {{2, 2, 1}, 4}, {{2, 3, 1}, 5},        {{3, 4, 3, 2}, 7}, {{5, 3}, 1},
    {{5, 3}, 20},   {{19, 13, 11, 3}, 37}, {{40, 37, 5}, 23}, {{6, 9, 4}, 300},
};

// Thread counts, with every pass shared (split 0), and once with a split at which some
// layers of the larger topologies are shared and others are left to one thread.
struct Threads {
  int32_t count;
  int64_t splitWeights;
};
const Threads kThreads[] = {{1, 0}, {2, 0}, {3, 0}, {8, 0}, {3, 8}};

// The units and the weight decay: the defaults, then each hidden and output kind, with and
// without decay.
struct Form {
  HiddenActivation hidden;
  OutputActivation output;
  float decay;
};
const Form kForms[] = {
    {HiddenActivation::Sigmoid, OutputActivation::Sigmoid, 0.0f},
    {HiddenActivation::Tanh, OutputActivation::Linear, 0.0f},
    {HiddenActivation::Relu, OutputActivation::Softmax, 0.01f},
    {HiddenActivation::Tanh, OutputActivation::Softmax, 0.0f},
    {HiddenActivation::Relu, OutputActivation::Linear, 0.002f},
    {HiddenActivation::Sigmoid, OutputActivation::Softmax, 0.005f},
};

const TrainingMethod kMethods[] = {TrainingMethod::Pattern, TrainingMethod::Shuffle, TrainingMethod::Batch,
                                   TrainingMethod::Dbd,     TrainingMethod::Rprop,   TrainingMethod::QuickProp};

// Returns whether training changed any weight or bias; `allLearned` tells whether every
// pattern was within the error margin before training.
bool runAgainstReference(const Topology& topo, const Profile& prof, const Form& form, TrainingMethod method,
                         uint32_t seed, WorkerPool& pool, int64_t splitWeights, bool& allLearned) {
  SettingsGuard guard;
  settings.prevSat = prof.prevSat;
  settings.saturation = prof.saturation;
  settings.patternClip = prof.patternClip;
  settings.errorMargin = prof.errorMargin;
  settings.rpropIniWt = 0.05f;
  settings.dbdWtInc = 0.05f;

  auto net = makeNet(topo.sizes, seed, prof.lo, prof.hi);
  EXPECT_TRUE(net->isConstructed());
  net->setActivations(form.hidden, form.output);
  net->setWeightDecay(form.decay);
  EXPECT_TRUE(net->setPool(&pool, splitWeights));
  net->setRates(prof.rate);
  net->setMethod(method);
  net->setMomentum(prof.momentum);
  const int32_t L = static_cast<int32_t>(topo.sizes.size());
  Patterns pe(topo.sizes[0], topo.sizes[L - 1], topo.patterns, seed + 1);
  Patterns pr(topo.sizes[0], topo.sizes[L - 1], topo.patterns, seed + 1);
  const uint32_t m = topo.patterns;
  allLearned = true;
  for (uint32_t p = 0; p < m; ++p) {
    net->forwardPass(pe.inputs[p]);
    net->computeOutputErrors(pe.targets[p]);
    allLearned = allLearned && net->patternError() <= prof.errorMargin;
  }
  Reference ref(*net);
  const Reference initial = ref;

  for (int e = 0; e < 6; ++e) {
    uint32_t correctE = 0, correctR = 0;
    float maxE = -1, maxR = -1;
    Random drawsE, drawsR;
    drawsE.seed(1000u + static_cast<uint32_t>(e));
    drawsR.seed(1000u + static_cast<uint32_t>(e));
    const float rmsE = net->trainEpoch(pe.inputs.data(), pe.targets.data(), m, correctE, maxE, drawsE);
    const float rmsR = ref.epoch(pr.inputs, pr.targets, m, correctR, maxR, drawsR);
    EXPECT_TRUE(sameBits(rmsE, rmsR)) << "epoch " << e << ": " << rmsE << " vs " << rmsR;
    EXPECT_EQ(correctE, correctR) << "epoch " << e;
    EXPECT_TRUE(sameBits(maxE, maxR)) << "epoch " << e;
    EXPECT_TRUE(sameState(ref, *net)) << "epoch " << e;
    for (uint32_t p = 0; p < m; ++p)
      EXPECT_EQ(0, std::memcmp(pe.inputs[p], pr.inputs[p], sizeof(float) * topo.sizes[0])) << "order " << p;
    if (::testing::Test::HasFailure()) return true;
  }
  for (int i = 1; i < initial.L; ++i)
    for (int j = 0; j < initial.n[i]; ++j) {
      if (!sameBits(initial.b[i][j], net->getBiases()[i][j])) return true;
      for (int k = 0; k < initial.n[i - 1]; ++k)
        if (!sameBits(initial.w[i][j][k], net->getWeights()[i][j][k])) return true;
    }
  return false;
}

TEST(EpochExactness, EveryMethodTopologyAndProfileMatchesTheReference) {
  for (const Threads& threads : kThreads) {
    WorkerPool pool(threads.count);
    ASSERT_EQ(pool.threads(), threads.count);
    uint32_t seed = 11;
    for (const Topology& topo : kTopologies)
      for (const Profile& prof : kProfiles)
        for (const Form& form : kForms)
          for (TrainingMethod method : kMethods) {
            SCOPED_TRACE(::testing::Message()
                         << "threads " << threads.count << " split " << threads.splitWeights << " sizes "
                         << ::testing::PrintToString(topo.sizes) << " m " << topo.patterns << " profile " << prof.name
                         << " units " << activationToken(form.hidden) << "/" << activationToken(form.output)
                         << " decay " << form.decay << " method " << methodToken(method));
            bool allLearned = false;
            const bool moved =
                runAgainstReference(topo, prof, form, method, seed++, pool, threads.splitWeights, allLearned);
            if (::testing::Test::HasFailure()) return;
            // Only patterns that are all learned from the start may leave everything as it was.
            const bool mayStay = allLearned && prof.patternClip == 0.0f;
            EXPECT_TRUE(moved || mayStay) << "training changed nothing";
          }
  }
}

// A network of kSplitWeights weights or more takes chunks of 512 patterns: a full chunk
// and a part of one, on one thread and on eight, with and without clipping.
TEST(EpochExactness, ANetworkLargeEnoughForLongerChunksMatchesTheReference) {
  const Topology topo{{128, 128, 4}, 600};
  ASSERT_GE(128 * 128 + 128 * 4, NeuralNet::kSplitWeights);
  const Form form = kForms[0];
  uint32_t seed = 91;
  for (int32_t count : {1, 8}) {
    WorkerPool pool(count);
    for (const Profile& prof : {kProfiles[0], kProfiles[1]})
      for (TrainingMethod method : {TrainingMethod::Batch, TrainingMethod::QuickProp}) {
        SCOPED_TRACE(::testing::Message()
                     << "threads " << count << " profile " << prof.name << " method " << methodToken(method));
        bool allLearned = false;
        EXPECT_TRUE(runAgainstReference(topo, prof, form, method, seed++, pool, 0, allLearned));
        if (::testing::Test::HasFailure()) return;
      }
  }
}

// Several chunks and a part of one, with the program's own split, on one thread and on
// five: a network of 1024 weights or more in chunks of 256 patterns; and a tiny network
// over a set of kSplitPatterns patterns or more, in chunks of 4096, which is shared among
// the threads although it is far below the split in weights.
TEST(EpochExactness, SeveralChunksOfSmallNetworksMatchTheReference) {
  const Topology topologies[] = {{{33, 31, 3}, 600}, {{6, 9, 4}, NeuralNet::kSplitPatterns + 4100}};
  ASSERT_GE(33 * 31 + 31 * 3, 1024);
  const Form form = kForms[0];
  uint32_t seed = 131;
  for (const Topology& topo : topologies)
    for (int32_t count : {1, 5}) {
      WorkerPool pool(count);
      for (const Profile& prof : {kProfiles[0], kProfiles[1]})
        for (TrainingMethod method : {TrainingMethod::Batch, TrainingMethod::Rprop}) {
          SCOPED_TRACE(::testing::Message() << "sizes " << ::testing::PrintToString(topo.sizes) << " threads "
                                            << count << " profile " << prof.name << " method " << methodToken(method));
          bool allLearned = false;
          EXPECT_TRUE(
              runAgainstReference(topo, prof, form, method, seed++, pool, NeuralNet::kSplitWeights, allLearned));
          if (::testing::Test::HasFailure()) return;
        }
    }
}

// The per-pattern building blocks called one by one give the reference's values too.
TEST(EpochExactness, BuildingBlocksMatchTheReference) {
  SettingsGuard guard;
  auto net = makeNet({4, 6, 5, 3}, 5);
  net->setRates(0.25f);
  net->setMethod(TrainingMethod::Batch);
  net->setMomentum(0.5f);
  Reference ref(*net);
  Patterns pats(4, 3, 3, 9);
  net->clearSums();
  for (auto& row : ref.wSum)
    for (auto& r : row) std::fill(r.begin(), r.end(), 0.0f);
  for (auto& r : ref.bSum) std::fill(r.begin(), r.end(), 0.0f);
  for (uint32_t p = 0; p < pats.count(); ++p) {
    net->forwardPass(pats.inputs[p]);
    net->computeOutputErrors(pats.targets[p]);
    net->backPropagate();
    net->accumulateSums();
    net->applyPatternUpdate();
    ref.forward(pats.inputs[p]);
    const float e = ref.errorsOf(pats.targets[p]);
    ref.backward();
    ref.accumulate();
    ref.patternUpdate();
    EXPECT_TRUE(sameBits(net->patternError(), e));
    EXPECT_TRUE(sameState(ref, *net)) << "pattern " << p;
  }
  net->applyBatchUpdate();
  ref.batchUpdate();
  EXPECT_TRUE(sameState(ref, *net));
}

}  // namespace
}  // namespace corvalo::test
