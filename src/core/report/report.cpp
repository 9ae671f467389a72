/*
 * Measures a network on sets of patterns and presents the figures as text or CSV. reportOn does
 * the passes over a set and fills a SetReport with errors, loss, figures by output and confusion
 * matrices. Precision, recall and F1 are not stored: classFigures and the two averages derive them
 * from a matrix when a formatter needs them. The formatters work without the network, so whatever
 * they show must be in the report or follow from it. A matrix exists only where the targets are
 * one-hot; `oneHot` says that it covers the whole output vector, and decides how both formatters
 * label classes.
 */
#include "core/report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/engine/collapse.h"

namespace corvalo {

namespace {

// The comparisons are exact: {0, 1, 0} passes, while {0, 0, 0}, {0, 1, 1} and a softened {0.1,
// 0.9} do not.
bool isOneHot(const float* target, size_t outputs) {
  int ones = 0;
  for (size_t k = 0; k < outputs; ++k) {
    if (target[k] == 1.0f)
      ++ones;
    else if (target[k] != 0.0f)
      return false;
  }
  return ones == 1;
}

// With equal outputs the answer is index 0. A NaN loses every comparison, so one at index 0 stays
// the best and one further on is passed over. The caller must give at least one value.
size_t argMax(const float* v, size_t n) {
  size_t best = 0;  // the first of equal values
  for (size_t k = 1; k < n; ++k)
    if (v[k] > v[best]) best = k;
  return best;
}

// The class targets that fit `outputs`: two or more outputs each, inside the vector.
std::vector<ClassOutputs> fitting(const std::vector<ClassOutputs>& classTargets, int32_t outputs) {
  // The sign of `first` is tested before it is converted, since a negative value would turn into a
  // huge size_t.
  std::vector<ClassOutputs> kept;
  for (const ClassOutputs& c : classTargets)
    if (c.first >= 0 && c.names.size() >= 2 &&
        static_cast<size_t>(c.first) + c.names.size() <= static_cast<size_t>(outputs))
      kept.push_back(c);
  return kept;
}

// Every one of the m targets is one-hot over outputs first ... first + n - 1.
bool oneHotOver(const float* const* targets, uint32_t m, size_t first, size_t n) {
  // An empty set would pass the loop without a single check; it shows nothing about classes, so it
  // counts as not one-hot.
  if (m == 0) return false;
  for (uint32_t p = 0; p < m; ++p)
    if (!isOneHot(targets[p] + first, n)) return false;
  return true;
}

// The class count comes separately because `names` may be empty. The matrix starts as n rows
// (target class) of n zeros (answered class).
ClassReport classReport(int32_t first, size_t n, std::vector<std::string> names) {
  ClassReport c;
  c.firstOutput = first;
  c.names = std::move(names);
  c.confusion.assign(n, std::vector<uint32_t>(n, 0));
  return c;
}

// One call adds at most 255 characters, so the rows of a confusion matrix, which grow with the
// number of classes, are put together cell by cell.
void appendf(std::string& out, const char* format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}

}  // namespace

std::string figureText(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// An empty set gives 0 instead of dividing by zero; 3 of 8 gives 37.5.
double percentOf(uint32_t part, uint32_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

// The network is not const because every pass overwrites its activations and errors. The class
// reports must be set up before the pattern loop, which counts into their matrices.
SetReport reportOn(NeuralNet& net, std::string name, const float* const* inputs, const float* const* targets,
                   uint32_t m, float errorMargin, const std::vector<ClassOutputs>& classTargets) {
  SetReport r;
  r.name = std::move(name);
  r.patterns = m;
  r.errorMargin = errorMargin;
  const int32_t outputs = net.getLayerSizes()[net.getLayerCount() - 1];
  const size_t width = static_cast<size_t>(outputs);
  r.rms = net.evaluateSet(inputs, targets, m);

  const std::vector<ClassOutputs> named = fitting(classTargets, outputs);
  // A layout that puts other outputs beside the classes is believed over the targets:
  // a numeric target that happens to be 0 on every pattern is no class.
  const bool spansAll = named.size() == 1 && named.front().names.size() == width;
  // Without a fitting class target, or with one that covers all outputs, the whole vector is
  // tested. Otherwise each class target is tested on its own range and `oneHot` stays as it was:
  // with 5 outputs and three names from output 0, only outputs 0 to 2 are looked at.
  if (named.empty() || spansAll) {
    // A single output whose targets are all 1 would pass as one-hot, hence the minimum of two.
    r.oneHot = outputs >= 2 && oneHotOver(targets, m, 0, width);
    if (r.oneHot)
      r.classes.push_back(classReport(0, width, spansAll ? named.front().names : std::vector<std::string>{}));
  } else {
    for (const ClassOutputs& c : named)
      if (oneHotOver(targets, m, static_cast<size_t>(c.first), c.names.size()))
        r.classes.push_back(classReport(c.first, c.names.size(), c.names));
  }

  r.loss = net.trainedLoss(inputs, targets, m);
  r.lossName = lossNameOf(net);
  std::vector<double> squares(static_cast<size_t>(outputs), 0.0);
  std::vector<float> answer(static_cast<size_t>(outputs));
  for (uint32_t p = 0; p < m; ++p) {
    // The order matters: the errors are computed from the activations this pass leaves, and both
    // are read below before the next pattern's pass replaces them.
    net.forwardPass(inputs[p]);
    net.computeOutputErrors(targets[p]);
    // Counted apart from argMaxCorrect: for the target {1, 0} the answer {0.6, 0.4} names the
    // right class, whether or not its error is within the margin.
    if (net.patternError() <= errorMargin) ++r.correct;
    const float* errors = net.getOutputErrors();
    for (int32_t k = 0; k < outputs; ++k)
      squares[static_cast<size_t>(k)] += static_cast<double>(errors[k]) * static_cast<double>(errors[k]);
    const float* out = net.getActivations()[net.getLayerCount() - 1];
    for (ClassReport& c : r.classes) {
      const size_t first = static_cast<size_t>(c.firstOutput), n = c.confusion.size();
      // Both indexes count from the class target's first output, not from output 0. With `first` 2
      // and the targets {0.5, 7, 0, 1, 0}, t is 1.
      const size_t t = argMax(targets[p] + first, n);
      const size_t a = argMax(out + first, n);
      ++c.confusion[t][a];
      if (a == t) ++c.argMaxCorrect;
    }
  }
  // Outputs that are not numbers did not collapse: the warning would mislead.
  r.collapsed = std::isfinite(r.rms) && outputsCollapsed(net, inputs, targets, m);
  // An empty set keeps 0 for every output, as the mean below would divide by zero. Otherwise it is
  // the root of the mean square: errors of 1 and 7 over two patterns give sqrt(50 / 2) = 5.
  r.outputRms.resize(static_cast<size_t>(outputs), 0.0f);
  if (m > 0)
    for (int32_t k = 0; k < outputs; ++k)
      r.outputRms[static_cast<size_t>(k)] =
          static_cast<float>(std::sqrt(squares[static_cast<size_t>(k)] / static_cast<double>(m)));
  // R squared is 1 minus the squared errors over the targets' squared deviations from their mean.
  // Targets 1, 2 and 3 have deviations of 2, so squared errors of 0.5 give 0.75; a network worse
  // than the mean gets a negative value. Targets that are all equal leave nothing to divide by and
  // give an empty entry, which keeps index k on output k.
  if (!r.oneHot && m > 0)
    for (int32_t k = 0; k < outputs; ++k) {
      double mean = 0.0, deviations = 0.0;
      for (uint32_t p = 0; p < m; ++p) mean += static_cast<double>(targets[p][k]);
      mean /= static_cast<double>(m);
      for (uint32_t p = 0; p < m; ++p) {
        const double d = static_cast<double>(targets[p][k]) - mean;
        deviations += d * d;
      }
      r.outputR2.push_back(deviations > 0.0 ? std::optional<double>(1.0 - squares[static_cast<size_t>(k)] / deviations)
                                            : std::nullopt);
    }
  return r;
}

std::string lossNameOf(const NeuralNet& net) {
  std::string name = net.getOutputActivation() == OutputActivation::Softmax ? "cross-entropy" : "squared error";
  if (net.getWeightDecay() > 0.0f) name += " + weight decay";
  return name;
}

std::string className(const ClassReport& c, size_t k) { return k < c.names.size() ? c.names[k] : std::to_string(k); }

// A class's row sums to its support and its column to the patterns answered as it. For the matrix
// {{3, 1}, {2, 4}} class 0 has precision 3 / 5 = 0.6, recall 3 / 4 = 0.75 and F1 0.9 / 1.35 =
// 0.667. A zero denominator gives 0, so that no NaN reaches the averages.
std::vector<ClassFigures> classFigures(const ClassReport& r) {
  const size_t n = r.confusion.size();
  std::vector<ClassFigures> figures(n);
  for (size_t c = 0; c < n; ++c) {
    uint32_t answered = 0;  // patterns answered as class c
    for (size_t t = 0; t < n; ++t) answered += r.confusion[t][c];
    ClassFigures& f = figures[c];
    for (uint32_t k : r.confusion[c]) f.support += k;
    const double hits = r.confusion[c][c];
    f.precision = answered == 0 ? 0.0 : hits / answered;
    f.recall = f.support == 0 ? 0.0 : hits / f.support;
    f.f1 = f.precision + f.recall == 0.0 ? 0.0 : 2.0 * f.precision * f.recall / (f.precision + f.recall);
  }
  return figures;
}

namespace {

// Patterns answered as class c.
uint32_t answeredAs(const ClassReport& r, size_t c) {
  uint32_t n = 0;
  for (const auto& row : r.confusion) n += row[c];
  return n;
}

}  // namespace

// Each counted class weighs the same, however few patterns it has. In {{3, 1}, {2, 4}} the
// precisions 0.6 and 0.8 average to 0.7.
ClassFigures macroAverage(const ClassReport& r) {
  const std::vector<ClassFigures> figures = classFigures(r);
  ClassFigures mean;
  size_t counted = 0;
  for (size_t c = 0; c < figures.size(); ++c) {
    mean.support += figures[c].support;
    // A class that is neither a target nor an answer says nothing about the network, and its zeros
    // would pull the mean down. One that was answered without being a target does count, with its
    // zeros.
    if (figures[c].support == 0 && answeredAs(r, c) == 0) continue;
    mean.precision += figures[c].precision;
    mean.recall += figures[c].recall;
    mean.f1 += figures[c].f1;
    ++counted;
  }
  if (counted > 0) {
    mean.precision /= static_cast<double>(counted);
    mean.recall /= static_cast<double>(counted);
    mean.f1 /= static_cast<double>(counted);
  }
  return mean;
}

// Each class weighs by its support: in {{3, 1}, {2, 4}} the precision is (0.6 * 4 + 0.8 * 6) / 10
// = 0.72. The weighted recall equals the accuracy, here 7 / 10. A class without target patterns
// has weight 0.
ClassFigures weightedAverage(const ClassReport& r) {
  ClassFigures mean;
  for (const ClassFigures& f : classFigures(r)) {
    mean.support += f.support;
    mean.precision += f.precision * f.support;
    mean.recall += f.recall * f.support;
    mean.f1 += f.f1 * f.support;
  }
  if (mean.support > 0) {
    mean.precision /= mean.support;
    mean.recall /= mean.support;
    mean.f1 /= mean.support;
  }
  return mean;
}

namespace {

// The confusion matrix with a class name or index over every column and before every
// row, each at least six wide (the width of indexes alone).
void appendConfusion(std::string& out, const ClassReport& r) {
  int width = 6;
  for (const std::string& name : r.names) width = std::max(width, static_cast<int>(name.size()));
  out += "  confusion matrix (rows: target class, columns: answered class)\n";
  // The blank corner is as wide as a row's label, and each cell is one space plus `width`
  // characters, so the column heads stand over their numbers.
  out += "  " + std::string(static_cast<size_t>(width), ' ');
  for (size_t c = 0; c < r.confusion.size(); ++c) appendf(out, " %*s", width, className(r, c).c_str());
  out += '\n';
  for (size_t t = 0; t < r.confusion.size(); ++t) {
    appendf(out, "  %*s", width, className(r, t).c_str());
    for (uint32_t n : r.confusion[t]) appendf(out, " %*u", width, n);
    out += '\n';
  }
}

// Precision, recall, F1 and support by class, then their two averages.
void appendByClass(std::string& out, const ClassReport& r) {
  int width = 16;  // "weighted average"
  for (size_t c = 0; c < r.confusion.size(); ++c) width = std::max(width, static_cast<int>(className(r, c).size()));
  // The heading is indented by two and the lines below by four; the extra two in the width bring
  // the columns together.
  appendf(out, "  %-*s %10s %10s %10s %10s\n", width + 2, "by class", "precision", "recall", "f1", "support");
  auto line = [&](const std::string& name, const ClassFigures& f) {
    appendf(out, "    %-*s %10f %10f %10f %10u\n", width, name.c_str(), f.precision, f.recall, f.f1, f.support);
  };
  const std::vector<ClassFigures> figures = classFigures(r);
  for (size_t c = 0; c < figures.size(); ++c) line(className(r, c), figures[c]);
  line("macro average", macroAverage(r));
  line("weighted average", weightedAverage(r));
}

}  // namespace

std::string formatReport(const std::vector<SetReport>& reports) {
  std::string out;
  for (const SetReport& r : reports) {
    if (!out.empty()) out += '\n';
    appendf(out, "%s set: %u patterns\n", r.name.c_str(), r.patterns);
    appendf(out, "  rms error         %f\n", static_cast<double>(r.rms));
    appendf(out, "  loss              %f (%s)\n", static_cast<double>(r.loss), r.lossName.c_str());
    appendf(out, "  correct           %u of %u (%f %%) at error margin %f\n", r.correct, r.patterns,
            percentOf(r.correct, r.patterns), static_cast<double>(r.errorMargin));
    out += "  rms error by output\n";
    for (size_t k = 0; k < r.outputRms.size(); ++k)
      appendf(out, "    %4zu  %f\n", k, static_cast<double>(r.outputRms[k]));
    // Empty for a one-hot set and for a set without patterns, so the section is left out.
    if (!r.outputR2.empty()) {
      out += "  r squared by output\n";
      for (size_t k = 0; k < r.outputR2.size(); ++k)
        if (r.outputR2[k])
          appendf(out, "    %4zu  %f\n", k, *r.outputR2[k]);
        else
          appendf(out, "    %4zu  none (the targets are all equal)\n", k);
    }
    if (r.collapsed)
      appendf(out,
              "  warning           the outputs collapsed: every output deviates less than %g\n"
              "                    over these patterns, whose targets differ\n",
              kCollapseDeviation);
    for (const ClassReport& c : r.classes) {
      // Only a class target that is not the whole vector needs its range: three classes from
      // output 2 are "outputs 2 to 4".
      if (!r.oneHot)
        appendf(out, "  class target at outputs %d to %zu\n", c.firstOutput,
                static_cast<size_t>(c.firstOutput) + c.confusion.size() - 1);
      appendf(out, "  accuracy          %u of %u (%f %%) by the largest %s\n", c.argMaxCorrect, r.patterns,
              percentOf(c.argMaxCorrect, r.patterns), r.oneHot ? "output" : "of its outputs");
      appendConfusion(out, c);
      appendByClass(out, c);
    }
  }
  return out;
}

namespace {

// A set's name as one CSV field: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text) {
  // Quotes inside a quoted field are doubled: a "b" becomes "a ""b""".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

std::string formatReportCsv(const std::vector<SetReport>& reports) {
  std::string out = "set,figure,row,column,value\n";
  for (const SetReport& r : reports) {
    const std::string set = csvField(r.name);
    // `at` fills two columns, row and column, and so must hold exactly one comma. The default
    // leaves both empty ("set,rms,,,value"), and "2," sets only the row
    // ("set,output_rms,2,,value").
    auto row = [&](const char* figure, const std::string& value, const std::string& at = ",") {
      out += set + ',' + figure + ',' + at + ',' + value + '\n';
    };
    row("patterns", std::to_string(r.patterns));
    row("rms", figureText(r.rms));
    row("loss", figureText(r.loss));
    row("error_margin", figureText(r.errorMargin));
    row("correct", std::to_string(r.correct));
    row("percent_correct", figureText(percentOf(r.correct, r.patterns)));
    for (size_t k = 0; k < r.outputRms.size(); ++k)
      row("output_rms", figureText(r.outputRms[k]), std::to_string(k) + ',');
    // An output without a value gets no line at all; the index in the row column shows which
    // outputs are there.
    for (size_t k = 0; k < r.outputR2.size(); ++k)
      if (r.outputR2[k]) row("output_r2", figureText(*r.outputR2[k]), std::to_string(k) + ',');
    row("collapsed", r.collapsed ? "1" : "0");
    for (const ClassReport& c : r.classes) {
      // Classes of all outputs go by their index; those of a target among others by
      // their output, so that two targets' rows stay apart.
      const size_t first = static_cast<size_t>(c.firstOutput);
      auto number = [&](size_t k) { return std::to_string(r.oneHot ? k : first + k); };
      // The figures of a whole class target carry its first output as their row, or nothing when
      // the classes cover all outputs.
      const std::string target = r.oneHot ? "," : number(0) + ',';
      row("argmax_correct", std::to_string(c.argMaxCorrect), target);
      row("accuracy", figureText(percentOf(c.argMaxCorrect, r.patterns)), target);
      for (size_t t = 0; t < c.confusion.size(); ++t)
        for (size_t p = 0; p < c.confusion[t].size(); ++p)
          row("confusion", std::to_string(c.confusion[t][p]), number(t) + ',' + number(p));
      const std::vector<ClassFigures> figures = classFigures(c);
      for (size_t k = 0; k < figures.size(); ++k) {
        const std::string at = number(k) + ',';
        // The names are either absent or one per class, as reportOn builds them, so k is a valid
        // index here.
        if (!c.names.empty()) row("class_name", csvField(c.names[k]), at);
        row("precision", figureText(figures[k].precision), at);
        row("recall", figureText(figures[k].recall), at);
        row("f1", figureText(figures[k].f1), at);
        row("support", std::to_string(figures[k].support), at);
      }
      for (const auto& [prefix, f] :
           {std::pair{"macro_", macroAverage(c)}, std::pair{"weighted_", weightedAverage(c)}}) {
        row((std::string(prefix) + "precision").c_str(), figureText(f.precision), target);
        row((std::string(prefix) + "recall").c_str(), figureText(f.recall), target);
        row((std::string(prefix) + "f1").c_str(), figureText(f.f1), target);
      }
    }
  }
  return out;
}

}  // namespace corvalo
