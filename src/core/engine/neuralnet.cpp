// Construction, weight bounds, initialisation, forward pass and the simple setters.
#include "core/engine/neuralnet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/engine/kernels.h"
#include "core/engine/netmath.h"
#include "core/engine/pool.h"
#include "core/engine/random.h"

namespace corvalo {

namespace {

// Arrays are obtained without exceptions; a null result marks the failure.
template <typename T>
T* obtain(size_t count) {
  T* p = new (std::nothrow) T[count];
  if (p) std::memset(static_cast<void*>(p), 0, count * sizeof(T));
  return p;
}

// Rows are aligned for the vector kernels.
constexpr std::align_val_t kRowAlign{32};

float* obtainRow(size_t count) {
  void* p = ::operator new[](count * sizeof(float), kRowAlign, std::nothrow);
  if (p) std::memset(p, 0, count * sizeof(float));
  return static_cast<float*>(p);
}

void releaseRow(float* p) {
  if (p) ::operator delete[](p, kRowAlign);
}

// The chunk's copies of the input rows start on a cache line.
constexpr std::align_val_t kLineAlign{64};
constexpr int32_t kLineFloats = 16;

// Floats a row of the inputs' copies, or 0 for none: a first layer of few weights sums
// its inputs quicker from where they are than copied (2-2-1: 8 % slower with copies).
int32_t copyStrideOf(const ProfileInt* n) {
  if (static_cast<int64_t>(n[0]) * n[1] < NeuralNet::kSplitWeights) return 0;
  return (n[0] + kLineFloats - 1) / kLineFloats * kLineFloats;
}

// A per-weight array: [i] for i = 0 ... L-1 (0 unused), [i][j] one row of n(i-1) floats.
bool obtainWeightArray(float***& a, int32_t L, const ProfileInt* n) {
  a = obtain<float**>(static_cast<size_t>(L));
  if (!a) return false;
  for (int32_t i = 1; i < L; ++i) {
    a[i] = obtain<float*>(static_cast<size_t>(n[i]));
    if (!a[i]) return false;
    for (int32_t j = 0; j < n[i]; ++j) {
      a[i][j] = obtainRow(static_cast<size_t>(n[i - 1]));
      if (!a[i][j]) return false;
    }
  }
  return true;
}

void releaseWeightArray(float***& a, int32_t L, const ProfileInt* n) {
  if (!a) return;
  for (int32_t i = 1; i < L; ++i) {
    if (!a[i]) continue;
    for (int32_t j = 0; j < n[i]; ++j) releaseRow(a[i][j]);
    delete[] a[i];
  }
  delete[] a;
  a = nullptr;
}

// A per-neuron array: [i][j], from layer `first` on.
template <typename T>
bool obtainNeuronArray(T**& a, int32_t L, const ProfileInt* n, int32_t first, size_t perNeuron = 1) {
  a = obtain<T*>(static_cast<size_t>(L));
  if (!a) return false;
  for (int32_t i = first; i < L; ++i) {
    a[i] = obtain<T>(static_cast<size_t>(n[i]) * perNeuron);
    if (!a[i]) return false;
  }
  return true;
}

template <typename T>
void releaseNeuronArray(T**& a, int32_t L) {
  if (!a) return;
  for (int32_t i = 0; i < L; ++i) delete[] a[i];
  delete[] a;
  a = nullptr;
}

// Patterns of the chunk passes' scratch: 256, or 512 for a network large enough to be
// shared among threads (16 blocks keep 8 and more threads busy), or 4096 for a tiny one
// (so that a large set shared among threads hands each of them enough of a chunk to
// outweigh the hand-out); fewer when the network is so wide that the scratch (the inputs'
// copies included) would outgrow about 8 MB an array. The size changes no result: every
// sum runs over the patterns in order whatever the chunk.
constexpr int64_t kTinyWeights = 1024;

int32_t chunkPatterns(int32_t L, const ProfileInt* n) {
  int64_t neurons = copyStrideOf(n), weights = 0;
  for (int32_t i = 1; i < L; ++i) {
    neurons += n[i];
    weights += static_cast<int64_t>(n[i]) * n[i - 1];
  }
  const int32_t most = weights >= NeuralNet::kSplitWeights ? 512 : weights < kTinyWeights ? 4096 : 256;
  int32_t chunk = kernels::kBlock;
  while (chunk < most && neurons * chunk * 2 <= (int64_t{1} << 21)) chunk *= 2;
  return chunk;
}

}  // namespace

NeuralNet::NeuralNet(ProfileInt count, const ProfileInt* sizes, ProfileInt lo, ProfileInt hi,
                     const TrainingSettings& owner, Random& random)
    : settings(owner) {
  constructedOk = 0;
  minWeight = lo;
  maxWeight = hi;
  method = TrainingMethod::Pattern;
  layerCount = count;
  if (count < 2 || !sizes) {
    layerCount = 0;
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    if (sizes[i] < 1) {
      layerCount = 0;
      return;
    }
  setActivations(settings.hiddenActivation, settings.outputActivation);
  initialization = settings.initialization;
  weightDecay = settings.weightDecay;
  if (!allocate(sizes)) return;
  randomizeWeights(random);
  momentum = 0.0f;
  constructedOk = 1;
}

NeuralNet::~NeuralNet() { release(); }

bool NeuralNet::allocate(const ProfileInt* sizes) {
  const int32_t L = layerCount;
  layerSizes = obtain<ProfileInt>(static_cast<size_t>(L));
  if (!layerSizes) {
    layerCount = 0;  // nothing else was obtained; release() needs no sizes
    return false;
  }
  std::memcpy(layerSizes, sizes, sizeof(ProfileInt) * static_cast<size_t>(L));
  const ProfileInt* n = layerSizes;
  for (int32_t i = 0; i < L; ++i) widestLayer = std::max<int32_t>(widestLayer, n[i]);

  bool ok = (outputErrors = obtain<float>(static_cast<size_t>(n[L - 1]))) != nullptr;
  ok = ok && obtainWeightArray(weights, L, n);
  ok = ok && obtainWeightArray(weightChanges, L, n);
  ok = ok && obtainWeightArray(previousWeightSums, L, n);
  ok = ok && obtainWeightArray(weightSums, L, n);
  ok = ok && obtainWeightArray(weightRates, L, n);
  ok = ok && obtainWeightArray(weightBarDeltas, L, n);
  ok = ok && obtainNeuronArray(biases, L, n, 1);
  ok = ok && obtainNeuronArray(biasChanges, L, n, 1);
  ok = ok && obtainNeuronArray(previousBiasSums, L, n, 1);
  ok = ok && obtainNeuronArray(biasSums, L, n, 1);
  ok = ok && obtainNeuronArray(biasRates, L, n, 1);
  ok = ok && obtainNeuronArray(biasBarDeltas, L, n, 1);
  ok = ok && obtainNeuronArray(netInputs, L, n, 1);
  ok = ok && obtainNeuronArray(saturationCounts, L, n, 1);
  ok = ok && obtainNeuronArray(deltas, L, n, 1);
  ok = ok && obtainNeuronArray(activations, L, n, 0);
  for (int32_t i = 1; i < L; ++i) weightCount += static_cast<int64_t>(n[i]) * n[i - 1];
  chunk = chunkPatterns(L, n);
  ok = ok && obtainNeuronArray(chunkRows, L, n, 1, static_cast<size_t>(chunk));
  ok = ok && obtainNeuronArray(chunkDeltas, L, n, 1, static_cast<size_t>(chunk));
  ok = ok && obtainNeuronArray(chunkScaled, L, n, 1, static_cast<size_t>(chunk));
  ok = ok && (chunkInputs = obtain<const float**>(static_cast<size_t>(L))) != nullptr;
  for (int32_t i = 1; ok && i < L; ++i)
    ok = (chunkInputs[i] = obtain<const float*>(static_cast<size_t>(chunk))) != nullptr;
  copyStride = copyStrideOf(n);
  if (ok && copyStride > 0) {
    const size_t bytes = static_cast<size_t>(chunk) * static_cast<size_t>(copyStride) * sizeof(float);
    chunkCopies = static_cast<float*>(::operator new[](bytes, kLineAlign, std::nothrow));
    ok = chunkCopies != nullptr;
    if (ok) std::memset(chunkCopies, 0, bytes);
  }
  ok = ok && (chunkErrors = obtain<float>(static_cast<size_t>(chunk))) != nullptr;
  ok = ok && (chunkFactors = obtain<float>(static_cast<size_t>(chunk))) != nullptr;
  ok = ok && (chunkSlots = obtain<uint32_t>(static_cast<size_t>(chunk))) != nullptr;
  ok = ok && (scratch = obtain<PassScratch>(1)) != nullptr;
  if (ok) scratchCount = 1;
  ok = ok && obtainScratch(scratch[0], true);
  return ok;
}

namespace {

constexpr uint64_t kMapped = 128 * 1024;  // blocks this large are mapped by themselves
constexpr uint64_t kPage = 4096;

// A block of `bytes` with an allowance for the allocator's bookkeeping and rounding; a
// mapped one takes whole pages.
uint64_t block(uint64_t bytes) {
  if (bytes >= kMapped) return (bytes + 64 + kPage - 1) / kPage * kPage;
  return (bytes + 31) / 32 * 32 + 32;
}

// A row aligned for the kernels: the allocator cuts it out of a larger block, and the
// pieces cut off before and after it stay unused (glibc: up to about 100 bytes above a
// plain block, measured); a block on a cache line loses up to 32 bytes more.
uint64_t alignedBlock(uint64_t bytes) { return block(bytes) + (bytes >= kMapped ? kPage : 112); }
uint64_t lineBlock(uint64_t bytes) { return alignedBlock(bytes) + (bytes >= kMapped ? 0 : 32); }

uint64_t size(const ProfileInt* n, int32_t i) { return static_cast<uint64_t>(n[i]); }

// A per-neuron array from layer `first` on, `perNeuron` values of `valueBytes` each.
uint64_t perNeuronArray(int32_t L, const ProfileInt* n, int32_t first, uint64_t perNeuron, uint64_t valueBytes) {
  uint64_t bytes = block(static_cast<uint64_t>(L) * sizeof(float*));
  for (int32_t i = first; i < L; ++i) bytes += block(size(n, i) * perNeuron * valueBytes);
  return bytes;
}

uint64_t widestOf(int32_t L, const ProfileInt* n) {
  uint64_t widest = 0;
  for (int32_t i = 0; i < L; ++i) widest = std::max(widest, size(n, i));
  return widest;
}

}  // namespace

uint64_t NeuralNet::bytesNeeded(int32_t L, const ProfileInt* n) {
  // Counts what allocate() and the first obtainScratch() obtain, block by block; keep
  // them in step. (The scratch of further threads comes with a pool: threadScratchBytes.)
  const uint64_t layers = static_cast<uint64_t>(L);
  const uint64_t chunkSize = static_cast<uint64_t>(chunkPatterns(L, n));
  const uint64_t kBlock = kernels::kBlock;

  uint64_t perWeightArray = block(layers * sizeof(float**));
  for (int32_t i = 1; i < L; ++i)
    perWeightArray += block(size(n, i) * sizeof(float*)) + size(n, i) * alignedBlock(size(n, i - 1) * sizeof(float));
  const uint64_t copyBytes = chunkSize * static_cast<uint64_t>(copyStrideOf(n)) * sizeof(float);
  const uint64_t chunkInputBytes = block(layers * sizeof(float**)) + (layers - 1) * block(chunkSize * sizeof(float*)) +
                                   (copyBytes > 0 ? lineBlock(copyBytes) : 0);
  return block(layers * sizeof(int32_t)) + block(size(n, L - 1) * sizeof(float)) +  // sizes, errors
         6 * perWeightArray + 9 * perNeuronArray(L, n, 1, 1, sizeof(float)) +
         perNeuronArray(L, n, 0, 1, sizeof(float)) + 3 * perNeuronArray(L, n, 1, chunkSize, sizeof(float)) +
         chunkInputBytes +                                                              // chunk rows, deltas, scaled
         3 * block(chunkSize * sizeof(float)) +                                         // chunk errors, factors, slots
         block(sizeof(PassScratch)) + perNeuronArray(L, n, 0, kBlock, sizeof(float)) +  // the first thread's
         block(widestOf(L, n) * kBlock * sizeof(float));
}

uint64_t NeuralNet::threadScratchBytes(int32_t L, const ProfileInt* n) {
  // obtainScratch(s, false): lanes, sums and saturation counts, and the thread's share
  // of setPool's list of scratch.
  return perNeuronArray(L, n, 0, kernels::kBlock, sizeof(float)) +
         block(widestOf(L, n) * kernels::kBlock * sizeof(float)) + perNeuronArray(L, n, 1, 1, sizeof(ProfileInt)) +
         sizeof(PassScratch);
}

uint64_t NeuralNet::parameterBytes(int32_t L, const ProfileInt* n) {
  uint64_t count = 0;
  for (int32_t i = 1; i < L; ++i) count += size(n, i) * (1 + size(n, i - 1));
  return block(count * sizeof(float));
}

void NeuralNet::release() {
  const int32_t L = layerCount;
  const ProfileInt* n = layerSizes;
  if (n) {
    releaseWeightArray(weights, L, n);
    releaseWeightArray(weightChanges, L, n);
    releaseWeightArray(previousWeightSums, L, n);
    releaseWeightArray(weightSums, L, n);
    releaseWeightArray(weightRates, L, n);
    releaseWeightArray(weightBarDeltas, L, n);
  }
  releaseNeuronArray(biases, L);
  releaseNeuronArray(biasChanges, L);
  releaseNeuronArray(previousBiasSums, L);
  releaseNeuronArray(biasSums, L);
  releaseNeuronArray(biasRates, L);
  releaseNeuronArray(biasBarDeltas, L);
  releaseNeuronArray(netInputs, L);
  releaseNeuronArray(saturationCounts, L);
  releaseNeuronArray(deltas, L);
  releaseNeuronArray(activations, L);
  releaseNeuronArray(chunkRows, L);
  releaseNeuronArray(chunkDeltas, L);
  releaseNeuronArray(chunkScaled, L);
  releaseNeuronArray(chunkInputs, L);
  if (chunkCopies) ::operator delete[](chunkCopies, kLineAlign);
  chunkCopies = nullptr;
  delete[] chunkErrors;
  chunkErrors = nullptr;
  delete[] chunkFactors;
  chunkFactors = nullptr;
  delete[] chunkSlots;
  chunkSlots = nullptr;
  for (int32_t t = 0; t < scratchCount; ++t) releaseScratch(scratch[t], t == 0);
  delete[] scratch;
  scratch = nullptr;
  scratchCount = 0;
  delete[] outputErrors;
  outputErrors = nullptr;
  delete[] layerSizes;
  layerSizes = nullptr;
}

// ---- the threads' scratch

bool NeuralNet::obtainScratch(PassScratch& s, bool first) {
  const int32_t L = layerCount;
  bool ok = obtainNeuronArray(s.lanes, L, layerSizes, 0, kernels::kBlock);
  ok = ok && (s.sums = obtain<float>(static_cast<size_t>(widestLayer) * kernels::kBlock)) != nullptr;
  if (first)
    s.counts = saturationCounts;
  else
    ok = ok && obtainNeuronArray(s.counts, L, layerSizes, 1);
  return ok;
}

void NeuralNet::releaseScratch(PassScratch& s, bool first) {
  releaseNeuronArray(s.lanes, layerCount);
  delete[] s.sums;
  s.sums = nullptr;
  if (!first) releaseNeuronArray(s.counts, layerCount);
  s.counts = nullptr;
}

bool NeuralNet::setPool(WorkerPool* p, int64_t split) {
  const int32_t wanted = p ? p->threads() : 1;
  for (int32_t t = 1; t < scratchCount; ++t) releaseScratch(scratch[t], false);
  PassScratch* kept = obtain<PassScratch>(static_cast<size_t>(wanted));
  bool ok = kept != nullptr;
  if (ok) {
    kept[0] = scratch[0];
    delete[] scratch;
    scratch = kept;
    scratchCount = 1;
  }
  for (int32_t t = 1; ok && t < wanted; ++t) {
    ok = obtainScratch(scratch[t], false);
    scratchCount = t + 1;  // released again below when incomplete
  }
  if (!ok) {
    for (int32_t t = 1; t < scratchCount; ++t) releaseScratch(scratch[t], false);
    scratchCount = 1;
    pool = nullptr;
    return false;
  }
  pool = wanted > 1 ? p : nullptr;
  splitWeights = split;
  return true;
}

// ---- bounds and initialisation

void NeuralNet::setWeightBounds(ProfileInt lo, ProfileInt hi) {
  minWeight = lo;
  maxWeight = hi;
}

float NeuralNet::bound(float v) const {
  return boundValue(v, static_cast<float>(minWeight), static_cast<float>(maxWeight));
}

void NeuralNet::randomizeWeights(Random& random) {
  const uint32_t seed = random.nextSeed();
  random.seed(seed);
  drawnSeed = seed;
  for (int32_t i = 1; i < layerCount; ++i) {
    // The same draws in the same order for every kind, scaled by the layer's limit.
    const double fanIn = layerSizes[i - 1];
    const double fanOut = i + 1 < layerCount ? layerSizes[i + 1] : 1;
    const float limit = initialization == Initialization::Glorot ? static_cast<float>(std::sqrt(6.0 / (fanIn + fanOut)))
                        : initialization == Initialization::He   ? static_cast<float>(std::sqrt(6.0 / fanIn))
                                                                 : 1.0f;
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      biases[i][j] = unitDraw(random.draw()) * limit;
      biasChanges[i][j] = 0.0f;
      float* w = weights[i][j];
      float* c = weightChanges[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) {
        w[k] = unitDraw(random.draw()) * limit;
        c[k] = 0.0f;
      }
    }
  }
}

void NeuralNet::perturbWeights(int32_t percent, Random& random) {
  random.seed(random.nextSeed());
  drawnSeed.reset();
  // percent * 0.01 and every factor u * f + 1 in single precision (100 % gives f = 1).
  const float f = static_cast<float>(percent) * 0.01f;
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      biasChanges[i][j] = 0.0f;
      biases[i][j] = biases[i][j] * (unitDraw(random.draw()) * f + 1.0f);
      float* w = weights[i][j];
      float* c = weightChanges[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) {
        c[k] = 0.0f;
        w[k] = w[k] * (unitDraw(random.draw()) * f + 1.0f);
      }
    }
}

// ---- forward pass and errors

void NeuralNet::forwardPass(const float* input) {
  std::memcpy(activations[0], input, sizeof(float) * static_cast<size_t>(layerSizes[0]));
  const kernels::Table& kt = kernels::table();
  for (int32_t i = 1; i < layerCount; ++i) {
    float* s = netInputs[i];
    kt.dotRows(activations[i - 1], layerSizes[i - 1], weights[i], layerSizes[i], s);
    kernels::activateRowOf(kt, unitOf(i), s, biases[i], activations[i], layerSizes[i]);
  }
  normaliseOutputs();
}

void NeuralNet::softmaxOutputs() { softmaxInPlace(activations[layerCount - 1], layerSizes[layerCount - 1], 1); }

void NeuralNet::setActivations(HiddenActivation hidden, OutputActivation output) {
  hiddenActivation = hidden;
  outputActivation = output;
  hiddenUnit = hidden == HiddenActivation::Tanh   ? kernels::Unit::Tanh
               : hidden == HiddenActivation::Relu ? kernels::Unit::Relu
                                                  : kernels::Unit::Logistic;
  outputUnit = output == OutputActivation::Sigmoid ? kernels::Unit::Logistic : kernels::Unit::Identity;
}

void NeuralNet::computeOutputErrors(const float* target) {
  const float* a = activations[layerCount - 1];
  for (int32_t k = 0; k < layerSizes[layerCount - 1]; ++k) outputErrors[k] = target[k] - a[k];
}

float NeuralNet::patternError() const {
  float e = 0.0f;
  for (int32_t k = 0; k < layerSizes[layerCount - 1]; ++k) e = e + std::fabs(outputErrors[k]);
  return e;
}

void NeuralNet::setRates(float rate) {
  for (int32_t i = 1; i < layerCount; ++i)
    for (int32_t j = 0; j < layerSizes[i]; ++j) {
      biasRates[i][j] = rate;
      float* r = weightRates[i][j];
      for (int32_t k = 0; k < layerSizes[i - 1]; ++k) r[k] = rate;
    }
  ratesUniform = true;
  uniformRate = rate;
}

}  // namespace corvalo
