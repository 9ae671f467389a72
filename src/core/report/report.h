#pragma once
// How well a network does on a labelled set of patterns: the RMS error, the patterns
// correct at the error margin, the RMS error of each output and, when the targets are
// one-hot, the accuracy by arg-max and the confusion matrix. No windows, no files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"

namespace corvalo {

struct SetReport {
  std::string name;  // "training", "held-out", or the file's title
  uint32_t patterns = 0;
  float rms = 0.0f;  // as evaluateSet gives it
  float errorMargin = 0.0f;
  uint32_t correct = 0;            // pattern error at most errorMargin
  std::vector<float> outputRms;    // per output: sqrt(mean of (target - output)^2)
  bool oneHot = false;             // every target 0 or 1 with exactly one 1 (2+ outputs)
  uint32_t argMaxCorrect = 0;      // one-hot only: largest output at the target's class
  // One-hot only: confusion[t][p] counts patterns of class t answered as class p.
  std::vector<std::vector<uint32_t>> confusion;
  bool collapsed = false;  // outputsCollapsed: the same answers for every pattern
  // The loss training lowers (NeuralNet::trainedLoss) and its name: "squared error" or
  // "cross-entropy", with " + weight decay" when the network has decay.
  float loss = 0.0f;
  std::string lossName;
  // Not one-hot: per output 1 - (sum of squared errors) / (sum of squared deviations of
  // the targets from their mean), the coefficient of determination; none for an output
  // whose targets are all equal.
  std::vector<std::optional<double>> outputR2;
};

// The name of the loss `net` is trained on, as SetReport::lossName.
std::string lossNameOf(const NeuralNet& net);

// Runs the m patterns through `net` (its scratch is overwritten, nothing else).
SetReport reportOn(NeuralNet& net, std::string name, const float* const* inputs,
                   const float* const* targets, uint32_t m, float errorMargin);

// Share of `part` in `whole` in percent; 0 for an empty whole.
double percentOf(uint32_t part, uint32_t whole);

// A figure as the report writes it: "%f" of v.
std::string figureText(double v);

// Plain aligned text, one block per set, numbers as "%f".
std::string formatReport(const std::vector<SetReport>& reports);

// The same figures as CSV for a spreadsheet: one row per figure under the header
// "set,figure,row,column,value" (row and column for the rms error by output and the
// confusion matrix, empty otherwise), numbers as the text gives them.
std::string formatReportCsv(const std::vector<SetReport>& reports);

}  // namespace corvalo
