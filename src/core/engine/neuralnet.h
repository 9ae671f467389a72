#pragma once
// NeuralNet: a layered feed-forward network of logistic neurons with the state of
// every training method, its training epoch, the update rules and evaluation.
//
// Layout. Layer 0 is the input layer. A per-weight array is indexed [i][j][k]:
// layer i = 1 ... L-1, neuron j of layer i, input k from layer i-1. Each [i][j] is one
// separate allocation (a row), so the weights feeding one neuron are contiguous.
// A per-neuron array is indexed [i][j]. Index 0 of both kinds is never used (null),
// except `activations`, whose row 0 holds the input vector.
//
// Numbers are single precision; every neuron's sum is accumulated in input order, so
// the same inputs and weights give the same bits on every x86-64 machine whichever
// vector kernels the processor allows. The counts, sizes and bounds are ProfileInt
// (16 bits in Corvalo16).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/settings/settings.h"

namespace corvalo {

struct NeuralNetProbe;  // test access to the internal arrays
class Random;
class WorkerPool;
namespace kernels {
enum class Unit : int32_t;
}

class NeuralNet {
 public:
  // `sizes` holds `layerCount` entries (inputs, hidden layers, outputs); the object keeps
  // its own copy. Never throws: if memory runs out, isConstructed() is false and the
  // object may only be destroyed. `settings` (its owner's, which outlive the network) give
  // what an epoch reads (saturation, prevSat, patternClip, errorMargin) and the method
  // parameters setMethod takes; the units, the initialisation and the weight decay are
  // theirs at construction (the setters below change them later). The first weights are
  // drawn by randomizeWeights from `random`.
  NeuralNet(ProfileInt layerCount, const ProfileInt* sizes, ProfileInt minWeight, ProfileInt maxWeight,
            const TrainingSettings& settings, Random& random);
  ~NeuralNet();
  NeuralNet(const NeuralNet&) = delete;
  NeuralNet& operator=(const NeuralNet&) = delete;

  bool isConstructed() const { return constructedOk != 0; }

  // Bytes the constructor obtains for a network of these `layerCount` sizes (each at
  // least 1): every array with an allowance for the allocator's bookkeeping of each
  // block, so that a network can be refused before it runs the machine out of memory.
  static uint64_t bytesNeeded(int32_t layerCount, const ProfileInt* sizes);
  // Bytes setPool obtains for every thread after the first, counted the same way.
  static uint64_t threadScratchBytes(int32_t layerCount, const ProfileInt* sizes);
  // Bytes of one block holding every bias and weight (a copy from copyParameters).
  static uint64_t parameterBytes(int32_t layerCount, const ProfileInt* sizes);

  // ---- network model (construction, bounds, initialisation, forward pass)
  // Whole-number bounds applied by every update rule from the next update on.
  void setWeightBounds(ProfileInt lo, ProfileInt hi);
  // Restarts `random` from its nextSeed(), draws every bias and weight in [-1, 1] (a
  // neuron's bias before its weights) and clears the previous changes.
  void randomizeWeights(Random& random);
  // Scales every bias and weight by a random factor within +-`percent` % and clears
  // the previous changes; seeds like randomizeWeights.
  void perturbWeights(int32_t percent, Random& random);
  // The seed the biases and weights were drawn from by the last randomizeWeights, so
  // that a run can be repeated; none once they were perturbed or read from a file.
  std::optional<uint32_t> weightSeed() const { return drawnSeed; }
  void forgetWeightSeed() { drawnSeed.reset(); }
  // Runs `input` (n(0) floats) through the network into netInputs and activations.
  void forwardPass(const float* input);
  // outputErrors = target - output, for the last forward pass; `target` has n(L-1) floats.
  void computeOutputErrors(const float* target);
  // Sum of |outputErrors| in output order, single precision.
  float patternError() const;
  // Every weight and bias rate (under RPROP: every step) = `rate`.
  void setRates(float rate);
  void setMomentum(float factor) { momentum = factor; }
  // The units of the hidden layers and of the output layer, from the next pass on.
  void setActivations(HiddenActivation hidden, OutputActivation output);
  HiddenActivation getHiddenActivation() const { return hiddenActivation; }
  OutputActivation getOutputActivation() const { return outputActivation; }
  // How randomizeWeights scales its draws, from the next call on.
  void setInitialization(Initialization kind) { initialization = kind; }
  Initialization getInitialization() const { return initialization; }
  // L2 weight decay lambda (0: none), on weights only: rate x lambda x weight is taken
  // off each pattern's step (online) or the epoch's sum (batch methods), once per update.
  void setWeightDecay(float lambda) { weightDecay = lambda; }
  float getWeightDecay() const { return weightDecay; }
  // The loss that training lowers, averaged over the first m patterns: half the squared
  // output errors for Sigmoid and Linear outputs, the cross-entropy -sum t ln(output) for
  // Softmax, plus lambda / 2 x the sum of the squared weights; 0 when m = 0. Sums in
  // double precision.
  float trainedLoss(const float* const* inputs, const float* const* targets, uint32_t m);
  // Whether the last forward pass is correct for `target` by the rule of the output
  // units: the pattern error within errorMargin, or for Softmax the largest output being
  // the target's class (its largest entry; the first of equal ones).
  static bool largestAgrees(const float* output, const float* target, int32_t n);

  // ---- training epoch
  // One epoch over the first m patterns: the saturation pass (when settings.prevSat),
  // training by `method`, then the statistics pass. Returns the RMS error; writes the
  // number of correct patterns and the largest pattern error. With m = 0 returns 0 and
  // changes nothing. Shuffle permutes the caller's two lists in place. The shuffle and
  // the saturation pass draw from `random`.
  float trainEpoch(float** inputs, float** targets, uint32_t m, uint32_t& correct, float& maximum, Random& random);
  // deltas from outputErrors, activations and weights (after forwardPass and
  // computeOutputErrors of the same pattern).
  void backPropagate();
  // Online step of every weight and bias from deltas.
  void applyPatternUpdate();
  // Adds this pattern's rate-scaled descent terms to weightSums and biasSums.
  void accumulateSums();
  // Moves every weight and bias by its sum (with momentum and bounds).
  void applyBatchUpdate();

  // ---- adaptive rules
  // Switches to `m`, takes the method's parameters from `settings` (Corvalo16: the
  // built-in ones), clears histories.
  void setMethod(TrainingMethod m);
  void clearSums();
  void setRpropParameters(float increase, float decrease, float largest, float smallest, float initialStep);
  void setQuickpropMaxGrowth(float mu) { quickpropMaxGrowth = mu; }
  void setDbdParameters(float increase, float decrease, float averaging);
  void updateDbdRates();
  void applyRpropUpdate();
  void applyQuickpropUpdate();

  // ---- evaluation
  // RMS error of the first m patterns, without training; 0 when m = 0.
  float evaluateSet(const float* const* inputs, const float* const* targets, uint32_t m);
  // Runs `input` through the network and copies the n(L-1) outputs into `output`.
  void computeOutputs(const float* input, float* output);
  // Runs the first m patterns through the network a chunk at a time, shared among the
  // pool's threads as the statistics pass is, and hands each chunk's outputs and targets
  // to `take` in pattern order (`count` patterns, the n(L-1) values of each together: the
  // targets gathered by the threads, as a shuffled set's lie all over memory); stops when
  // take returns false. The outputs are forwardPass's bits; only the chunk scratch is
  // overwritten.
  using ChunkTaker = std::function<bool(const float* outputs, const float* targets, uint32_t count)>;
  void forwardSet(const float* const* inputs, const float* const* targets, uint32_t m, const ChunkTaker& take);

  // ---- threads
  // Shares the passes of later epochs and evaluations among the threads of `pool`
  // (null: the calling thread alone). Results are the same bits whatever the number of
  // threads. The passes over many patterns use the pool for a network of at least
  // `splitWeights` weights or a set of at least kSplitPatterns patterns (a tiny network
  // over a large set); online training shares out a layer of at least
  // kOnlineFactor x `splitWeights` weights, as it waits for every thread several times a
  // pattern. False when the threads' scratch cannot be obtained; the network then stays
  // on one thread.
  bool setPool(WorkerPool* pool, int64_t splitWeights = kSplitWeights);
  // Below these sizes the threads cost more than they save (measured).
  static constexpr int64_t kSplitWeights = 16384;
  static constexpr uint32_t kSplitPatterns = 16384;
  static constexpr int64_t kOnlineFactor = 16;
  // ---- biases and weights as one list (parameters.cpp)
  // Layer by layer, neuron by neuron, each bias before the weights of its row.
  size_t parameterCount() const;
  // Copies them into `out` (parameterCount() floats); nothing else of the state.
  void copyParameters(float* out) const;
  // Puts back a list from copyParameters; rates, changes and histories stay as they are.
  void setParameters(const float* in);

  // ---- weights file (defined with the file readers and writers)
  // writeWeights: 0 done, 1 file not opened, 2 not written completely (the previous
  // file stays). readWeights: 0 done, 1 file not opened, 2 file does not fit the
  // network, 3 file ends before its last value, 4 a value is no number; `detail`, when
  // given, says how far it got.
  struct WeightsReadDetail {
    uint64_t valuesRead = 0;
    uint64_t valuesExpected = 0;
    uint64_t line = 0;     // of the value that is no number
    std::string found;     // that value (cut after 49 characters)
    bool tooLong = false;  // it is longer than a number may be
  };
  int writeWeights(const std::string& fileName) const;
  int readWeights(const std::string& fileName, WeightsReadDetail* detail = nullptr);

  // ---- read access
  const float* const* const* getWeights() const { return weights; }
  const float* const* getBiases() const { return biases; }
  const float* const* const* getWeightRates() const { return weightRates; }
  const float* const* getBiasRates() const { return biasRates; }
  int32_t getLayerCount() const { return layerCount; }
  const ProfileInt* getLayerSizes() const { return layerSizes; }
  TrainingMethod getMethod() const { return method; }
  float getMomentum() const { return momentum; }
  ProfileInt getMinWeight() const { return minWeight; }
  ProfileInt getMaxWeight() const { return maxWeight; }
  // Activations of the last forward pass, [i][j] with i = 0 ... L-1.
  const float* const* getActivations() const { return activations; }
  const float* getOutputErrors() const { return outputErrors; }

 private:
  friend struct NeuralNetProbe;

  const TrainingSettings& settings;

  // Per-weight and per-neuron state, in the order of the data model.
  float*** weights = nullptr;
  float** biases = nullptr;
  float*** weightChanges = nullptr;
  float** biasChanges = nullptr;
  float*** weightSums = nullptr;
  float** biasSums = nullptr;
  float*** previousWeightSums = nullptr;
  float** previousBiasSums = nullptr;
  float** netInputs = nullptr;
  float** activations = nullptr;
  ProfileInt** saturationCounts = nullptr;
  float** deltas = nullptr;
  float* outputErrors = nullptr;
  ProfileInt* layerSizes = nullptr;
  float*** weightRates = nullptr;
  float** biasRates = nullptr;
  float momentum = 0.0f;
  float*** weightBarDeltas = nullptr;
  float** biasBarDeltas = nullptr;
  float rpropIncrease = 0.0f;
  float rpropDecrease = 0.0f;
  float rpropMaxStep = 0.0f;
  float rpropMinStep = 0.0f;
  float quickpropMaxGrowth = 0.0f;
  float dbdIncrease = 0.0f;
  float dbdDecrease = 0.0f;
  float dbdAveraging = 0.0f;
  ProfileInt layerCount = 0;
  TrainingMethod method = TrainingMethod::Pattern;
  ProfileInt minWeight = 0;
  ProfileInt maxWeight = 0;
  ProfileInt constructedOk = 0;
  float patternFactor = 1.0f;
  std::optional<uint32_t> drawnSeed;
  HiddenActivation hiddenActivation = HiddenActivation::Sigmoid;
  OutputActivation outputActivation = OutputActivation::Sigmoid;
  Initialization initialization = Initialization::Range;
  float weightDecay = 0.0f;
  kernels::Unit hiddenUnit{};
  kernels::Unit outputUnit{};

  // ---- derived state, never a different result
  // True while every weight and bias rate holds the same value `uniformRate`
  // (set by setRates; cleared by the rules that adapt rates one by one).
  bool ratesUniform = false;
  float uniformRate = 0.0f;

  // Scratch of the passes that run several patterns at once with fixed weights
  // (statistics, evaluation, saturation, batch training), `chunk` patterns at a time
  // (a multiple of kernels::kBlock, smaller for very wide networks).
  // chunkRows[i]: layer i's activations, pattern-major; chunkDeltas[i] likewise;
  // chunkScaled[i]: rate x delta (or delta alone), neuron-major; chunkInputs[i]: the
  // rows feeding layer i, one per trained pattern; chunkCopies: for a large first layer,
  // the trained patterns' inputs copied into rows of copyStride floats, each 64-byte
  // aligned, so that the gradient sums read whole cache lines of one stream instead of
  // scattered rows (null, copyStride 0, for a small first layer).
  int32_t chunk = 0;
  float** chunkRows = nullptr;
  float** chunkDeltas = nullptr;
  float** chunkScaled = nullptr;
  const float*** chunkInputs = nullptr;
  float* chunkCopies = nullptr;
  int32_t copyStride = 0;
  float* chunkErrors = nullptr;
  float* chunkFactors = nullptr;
  uint32_t* chunkSlots = nullptr;
  int32_t widestLayer = 0;

  // One thread's scratch of kernels::kBlock patterns. lanes[i]: layer i's values,
  // neuron-major, one float per pattern of the block; sums: the backward pass's sums;
  // counts: saturation counts (thread 0 counts into saturationCounts itself).
  struct PassScratch {
    float** lanes = nullptr;
    float* sums = nullptr;
    ProfileInt** counts = nullptr;
  };
  PassScratch* scratch = nullptr;  // one per thread, [0] from construction on
  int32_t scratchCount = 0;
  WorkerPool* pool = nullptr;
  std::atomic<uint32_t> nextUnit{0};  // the next unit of a shared pass to claim
  int64_t splitWeights = kSplitWeights;
  int64_t weightCount = 0;

  // One bias or weight with its state, as the adaptive rules see it.
  struct Element {
    float& value;
    float& change;
    float& sum;
    float& previousSum;
    float& rate;
    float& barDelta;
  };
  // Calls f(Element) for every bias and weight: layer by layer, neuron by neuron, the
  // bias before the weights of its row (rules.cpp); the neurons shared among the pool's
  // threads, since every element's rule is independent of the others.
  template <typename F>
  void forEachElement(F&& f);

  // The kernels' unit of layer i (Identity for Linear and Softmax outputs), kept by
  // setActivations.
  kernels::Unit unitOf(int32_t i) const { return i == layerCount - 1 ? outputUnit : hiddenUnit; }
  // Softmax outputs: normalises the output layer of the last forward pass.
  void normaliseOutputs() {
    if (outputActivation == OutputActivation::Softmax) softmaxOutputs();
  }
  void softmaxOutputs();
  // The batch methods' weight decay: every weight's sum less rate x lambda x weight.
  void decaySums();

  bool allocate(const ProfileInt* sizes);
  void release();

  // Bounds `v` with maxWeight, then minWeight.
  float bound(float v) const;

  // The online step of neurons from ... to-1 of layer i (applyPatternUpdate's body).
  void updateNeurons(int32_t i, int32_t from, int32_t to);

  bool obtainScratch(PassScratch& s, bool first);
  void releaseScratch(PassScratch& s, bool first);

  // Threads for a pass of `weights` weights over `patterns` patterns, and sharing a pass
  // among them (parts.h).
  int32_t partsFor(int64_t weights, uint32_t patterns = 0) const;
  template <typename F>
  void forUnits(int32_t parts, uint32_t units, F&& f);
  uint32_t neuronUnits() const;
  void neuronsOf(uint32_t unit, int32_t& i, int32_t& from, int32_t& to) const;
  template <typename G>
  void forNeurons(G&& g);

  // Block passes (epoch.cpp): count <= kernels::kBlock patterns with fixed weights, into
  // chunk patterns first ... first+count-1.
  // keep: the block's pattern whose net inputs go to netInputs, or -1.
  void forwardBlock(const float* const* inputs, uint32_t count, PassScratch& s, uint32_t first, int32_t keep = -1);
  float chunkPatternError(const float* target, uint32_t slot) const;
  // keep: the chunk's pattern whose net inputs go to netInputs, or -1.
  void forwardChunk(const float* const* inputs, const float* const* targets, uint32_t count, int32_t parts,
                    bool countSaturation, int32_t keep = -1);
  void backwardGroup(const float* const* inputs, const float* const* targets, uint32_t q0, uint32_t count,
                     uint32_t trained, float* sums);
  void scaleDeltas(uint32_t q0, uint32_t count, uint32_t trained);
  void backPropagateChunk(const float* const* inputs, const float* const* targets, uint32_t trained, int32_t parts);
  void trainChunkWhole(const float* const* inputs, const float* const* targets, uint32_t count, int32_t parts);
  void accumulateChunk(const float* const* inputs, uint32_t trained, const float* factors, int32_t parts);
  float statisticsPass(const float* const* inputs, const float* const* targets, uint32_t m, uint32_t* correct,
                       float* maximum);
  void saturationPass(const float* const* inputs, uint32_t m, Random& random);
  void trainOnline(float** inputs, float** targets, uint32_t m);
  void trainOnlineInParts(float** inputs, float** targets, uint32_t m);
  void trainBatch(float** inputs, float** targets, uint32_t m);
  bool clipPattern(float e);
};

}  // namespace corvalo
