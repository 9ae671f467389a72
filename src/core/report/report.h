#pragma once
// How well a network does on a labelled set of patterns: the RMS error, the patterns
// correct at the error margin, the RMS error of each output and, for outputs that stand
// for classes (one-hot targets), the accuracy by arg-max, the confusion matrix and
// precision, recall and F1 by class. No windows, no files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/class_outputs.h"
#include "core/engine/neuralnet.h"

namespace corvalo {

// The figures of one set of class outputs, one output per class, whose targets are
// one-hot over them: the largest of them answers the class.
struct ClassReport {
  int32_t firstOutput = 0;
  std::vector<std::string> names;  // one per class, or empty when known by index alone
  uint32_t argMaxCorrect = 0;      // largest output at the target's class
  // confusion[t][p] counts patterns of class t answered as class p.
  std::vector<std::vector<uint32_t>> confusion;
};

struct SetReport {
  std::string name;  // "training", "held-out", or the file's title
  uint32_t patterns = 0;
  float rms = 0.0f;  // as evaluateSet gives it
  float errorMargin = 0.0f;
  uint32_t correct = 0;          // pattern error at most errorMargin
  std::vector<float> outputRms;  // per output: sqrt(mean of (target - output)^2)
  bool oneHot = false;           // every target 0 or 1 with exactly one 1 (2+ outputs)
  // When oneHot, one over every output; otherwise one per class target among other
  // outputs (as reportOn was told them) whose targets are one-hot over its outputs.
  std::vector<ClassReport> classes;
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

// Precision, recall, F1 and support of one class, or an average of them.
struct ClassFigures {
  double precision = 0.0;
  double recall = 0.0;
  double f1 = 0.0;
  uint32_t support = 0;  // patterns of the class (of every class for an average)
};

// Per class from the confusion matrix, as scikit-learn's classification_report has them:
// a ratio with nothing to divide by is 0.
std::vector<ClassFigures> classFigures(const ClassReport& c);
// The unweighted mean over the classes that occur as a target or as an answer (the
// labels scikit-learn counts), and the mean weighted by support.
ClassFigures macroAverage(const ClassReport& c);
ClassFigures weightedAverage(const ClassReport& c);

// Class k as the report names it: its class name, else its index.
std::string className(const ClassReport& c, size_t k);

// Runs the m patterns through `net` (its scratch is overwritten, nothing else).
// `classTargets` says which outputs stand for the classes of a class target, and their
// names. One that spans every output names the classes of one-hot targets; several, or
// one among other outputs, get figures of their own where the targets are one-hot over
// their outputs. None (or none that fits the outputs): all outputs are one set of
// classes when every target is one-hot, known by their index.
SetReport reportOn(NeuralNet& net, std::string name, const float* const* inputs, const float* const* targets,
                   uint32_t m, float errorMargin, const std::vector<ClassOutputs>& classTargets = {});

// Share of `part` in `whole` in percent; 0 for an empty whole.
double percentOf(uint32_t part, uint32_t whole);

// A figure as the report writes it: "%f" of v.
std::string figureText(double v);

// Plain aligned text, one block per set, numbers as "%f".
std::string formatReport(const std::vector<SetReport>& reports);

// The same figures as CSV for a spreadsheet: one row per figure under the header
// "set,figure,row,column,value" (row and column for the rms error by output, the
// confusion matrix and the figures by class, empty otherwise), numbers as the text
// gives them. The classes of a class target among other outputs go by their outputs:
// row and column are output numbers, and the target's accuracy and averages have its
// first output as their row.
std::string formatReportCsv(const std::vector<SetReport>& reports);

}  // namespace corvalo
