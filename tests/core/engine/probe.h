#pragma once
// Test access to the arrays of a NeuralNet, to set up hand-made states and to compare
// every array with the reference network.
#include "core/engine/neuralnet.h"

// In corvalo itself, not corvalo::test: NeuralNet names it as its friend there.
namespace corvalo {

struct NeuralNetProbe {
  NeuralNet& net;

  float*** weights() { return net.weights; }
  float** biases() { return net.biases; }
  float*** weightChanges() { return net.weightChanges; }
  float** biasChanges() { return net.biasChanges; }
  float*** weightSums() { return net.weightSums; }
  float** biasSums() { return net.biasSums; }
  float*** previousWeightSums() { return net.previousWeightSums; }
  float** previousBiasSums() { return net.previousBiasSums; }
  // Writing rates by hand ends the network's knowledge that they are all equal.
  float*** weightRates() {
    net.ratesUniform = false;
    return net.weightRates;
  }
  float** biasRates() {
    net.ratesUniform = false;
    return net.biasRates;
  }
  float*** weightBarDeltas() { return net.weightBarDeltas; }
  float** biasBarDeltas() { return net.biasBarDeltas; }
  float** netInputs() { return net.netInputs; }
  float** activations() { return net.activations; }
  float** deltas() { return net.deltas; }
  ProfileInt** saturationCounts() { return net.saturationCounts; }
  float* outputErrors() { return net.outputErrors; }
  float& patternFactor() { return net.patternFactor; }
  float rpropIncrease() const { return net.rpropIncrease; }
  float rpropDecrease() const { return net.rpropDecrease; }
  float rpropMaxStep() const { return net.rpropMaxStep; }
  float rpropMinStep() const { return net.rpropMinStep; }
  float quickpropMaxGrowth() const { return net.quickpropMaxGrowth; }
  float dbdIncrease() const { return net.dbdIncrease; }
  float dbdDecrease() const { return net.dbdDecrease; }
  float dbdAveraging() const { return net.dbdAveraging; }
};

}  // namespace corvalo
