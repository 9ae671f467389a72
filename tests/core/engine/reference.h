/*
 * Replays a network's training and forward arithmetic in its plainest form, so that a test can run
 * both and compare the bits. Construction copies the state through NeuralNetProbe; epoch then
 * drives the rest, taking each pattern through forward, errorsOf, skipped and backward before the
 * weights or the sums change. These steps pass data through the shared members act, outErr and
 * delta, so their order is fixed. Float rounding depends on the order of the operands, so
 * regrouping a formula here can break the match. Bounds, method and momentum are copied, while
 * clip, margin and saturation are read from the global settings during the epoch.
 */
#pragma once
// An independent model of the network for the exactness tests: nested vectors and
// plain loops, one pattern at a time, every formula written out where it is used.
// It starts from a copy of a NeuralNet's whole state and must then stay bit-identical.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/engine/random.h"
#include "core/settings/settings.h"
#include "probe.h"

namespace corvalo::test {

// The settings every test network is built on (an epoch reads them); SettingsGuard puts
// the defaults back.
inline TrainingSettings settings;

using Row = std::vector<float>;
using Layer = std::vector<Row>;

struct Reference {
  // L counts the input layer too: sizes 2, 3, 1 give L = 3, with w[1] holding 3 rows of 2 and w[2]
  // one row of 3.
  int L = 0;
  std::vector<int> n;
  // [i][j][k] per weight, [i][j] per neuron; layer 0 unused except act.
  std::vector<Layer> w, wChange, wSum, wPrev, wRate, wBar;
  std::vector<Row> b, bChange, bSum, bPrev, bRate, bBar, net, act, delta;
  std::vector<std::vector<int32_t>> satCount;
  Row outErr;
  // patternFactor scales the step of the current pattern; skipped sets it and both update paths
  // multiply by it.
  float momentum = 0, rpropInc = 0, rpropDec = 0, rpropMax = 0, rpropMin = 0, qpMu = 0, dbdInc = 0, dbdDec = 0,
        dbdAvg = 0, patternFactor = 1;
  int32_t minW = 0, maxW = 0;
  TrainingMethod method = TrainingMethod::Pattern;
  HiddenActivation hidden = HiddenActivation::Sigmoid;
  OutputActivation output = OutputActivation::Sigmoid;
  float decay = 0;

  explicit Reference(NeuralNet& source) {
    NeuralNetProbe p{source};
    L = source.getLayerCount();
    n.assign(source.getLayerSizes(), source.getLayerSizes() + L);
    // Leaves layer 0 empty; a row of layer i has one entry for each neuron of layer i - 1.
    auto copyW = [&](const float* const* const* a) {
      std::vector<Layer> r(L);
      for (int i = 1; i < L; ++i)
        for (int j = 0; j < n[i]; ++j) r[i].emplace_back(a[i][j], a[i][j] + n[i - 1]);
      return r;
    };
    auto copyN = [&](const float* const* a, int first) {
      std::vector<Row> r(L);
      for (int i = first; i < L; ++i) r[i].assign(a[i], a[i] + n[i]);
      return r;
    };
    w = copyW(p.weights());
    wChange = copyW(p.weightChanges());
    wSum = copyW(p.weightSums());
    wPrev = copyW(p.previousWeightSums());
    wRate = copyW(source.getWeightRates());  // reading leaves the rates' state alone
    wBar = copyW(p.weightBarDeltas());
    b = copyN(p.biases(), 1);
    bChange = copyN(p.biasChanges(), 1);
    bSum = copyN(p.biasSums(), 1);
    bPrev = copyN(p.previousBiasSums(), 1);
    bRate = copyN(source.getBiasRates(), 1);
    bBar = copyN(p.biasBarDeltas(), 1);
    net = copyN(p.netInputs(), 1);
    act = copyN(p.activations(), 0);
    delta = copyN(p.deltas(), 1);
    satCount.resize(L);
    for (int i = 1; i < L; ++i) satCount[i].assign(p.saturationCounts()[i], p.saturationCounts()[i] + n[i]);
    outErr.assign(p.outputErrors(), p.outputErrors() + n[L - 1]);
    momentum = source.getMomentum();
    rpropInc = p.rpropIncrease();
    rpropDec = p.rpropDecrease();
    rpropMax = p.rpropMaxStep();
    rpropMin = p.rpropMinStep();
    qpMu = p.quickpropMaxGrowth();
    dbdInc = p.dbdIncrease();
    dbdDec = p.dbdDecrease();
    dbdAvg = p.dbdAveraging();
    patternFactor = p.patternFactor();
    minW = source.getMinWeight();
    maxW = source.getMaxWeight();
    method = source.getMethod();
    hidden = source.getHiddenActivation();
    output = source.getOutputActivation();
    decay = source.getWeightDecay();
  }

  // The upper bound goes first and the lower one last, so the lower wins when they cross: with
  // bounds 5 and 1, the value 3 becomes 1 and then 5. NaN fails both tests and passes through.
  float bounded(float v) const {
    if (v > maxW) v = static_cast<float>(maxW);
    if (v < minW) v = static_cast<float>(minW);
    return v;
  }

  void forward(const float* x) {
    for (int k = 0; k < n[0]; ++k) act[0][k] = x[k];
    for (int i = 1; i < L; ++i)
      for (int j = 0; j < n[i]; ++j) {
        float s = 0;
        // Terms are added in ascending k and the bias comes last; another order would round
        // differently.
        for (int k = 0; k < n[i - 1]; ++k) s = act[i - 1][k] * w[i][j][k] + s;
        s = s + b[i][j];
        net[i][j] = s;
        const bool out = i == L - 1;
        // Writing !(s < 0) lets a NaN sum through ReLU instead of turning it into 0. In the
        // sigmoid and tanh cases a sum of exactly 50 or -50 still goes through the formula, as
        // only values beyond them are clamped.
        if (out ? output != OutputActivation::Sigmoid : hidden == HiddenActivation::Relu)
          act[i][j] = out || !(s < 0) ? s : 0.0f;  // Linear, Softmax (normalised below), ReLU
        else if (!out && hidden == HiddenActivation::Tanh)
          act[i][j] = s > 50 ? 1.0f : s < -50 ? -1.0f : static_cast<float>(2.0 / (std::exp(-2.0 * s) + 1.0) - 1.0);
        else if (s > 50)
          act[i][j] = 1.0f;
        else if (s < -50)
          act[i][j] = 0.0f;
        else
          act[i][j] = static_cast<float>(1.0 / (std::exp(-static_cast<double>(s)) + 1.0));
      }
    // Subtracting the largest output makes the greatest exponent 0, so with finite outputs nothing
    // overflows and the sum is at least 1. Outputs 0 and 60 give differences -60 and 0, hence
    // exactly 0 and 1.
    if (output == OutputActivation::Softmax) {
      Row& a = act[L - 1];
      float top = a[0];
      for (float v : a) top = v > top ? v : top;
      std::vector<double> e;
      double sum = 0;
      for (float v : a) {
        const double x = double(v) - double(top);
        e.push_back(x < -50 ? 0.0 : std::exp(x));
        sum += e.back();
      }
      for (size_t j = 0; j < a.size(); ++j) a[j] = static_cast<float>(e[j] / sum);
    }
  }

  float errorsOf(const float* t) {
    float e = 0;
    for (int k = 0; k < n[L - 1]; ++k) {
      // The sign is kept for backward, while the returned figure adds magnitudes: targets 1 and 0
      // against outputs of 0.5 store 0.5 and -0.5 and return 1.
      outErr[k] = t[k] - act[L - 1][k];
      e = e + std::fabs(outErr[k]);
    }
    return e;
  }

  void backward() {
    for (int j = 0; j < n[L - 1]; ++j) {
      float a = act[L - 1][j];
      // The error is target minus output, so deltas already point downhill and the updates add
      // them.
      delta[L - 1][j] = output == OutputActivation::Sigmoid ? (1 - a) * (outErr[j] * a) : outErr[j];
    }
    // Runs from the last hidden layer down, because each layer needs the finished deltas of the
    // one above. With L = 2 there is no hidden layer and the loop does nothing.
    for (int i = L - 2; i >= 1; --i)
      for (int j = 0; j < n[i]; ++j) {
        float s = 0;
        for (int k = 0; k < n[i + 1]; ++k) s = s + delta[i + 1][k] * w[i + 1][k][j];
        float a = act[i][j];
        if (hidden == HiddenActivation::Tanh)
          delta[i][j] = (1 - a * a) * s;
        else if (hidden == HiddenActivation::Relu)
          delta[i][j] = a > 0 ? s : 0.0f;
        else
          delta[i][j] = (1 - a) * a * s;
      }
  }

  void patternUpdate() {
    for (int i = 1; i < L; ++i)
      for (int j = 0; j < n[i]; ++j) {
        float old = b[i][j];
        float t = bRate[i][j] * delta[i][j] * patternFactor;
        float v = bounded(bChange[i][j] * momentum + t + old);
        b[i][j] = v;
        // Stores the move left after bounding, not the one asked for, so a weight held at its
        // limit builds up no momentum.
        bChange[i][j] = v - old;
        for (int k = 0; k < n[i - 1]; ++k) {
          old = w[i][j][k];
          t = wRate[i][j][k] * delta[i][j] * act[i - 1][k] * patternFactor;
          // Decay applies to weights but not biases, and patternFactor does not scale it.
          if (decay != 0) t = t - wRate[i][j][k] * decay * old;
          v = bounded(wChange[i][j][k] * momentum + t + old);
          w[i][j][k] = v;
          wChange[i][j][k] = v - old;
        }
      }
  }

  // Weights stay fixed while the sums grow, so every pattern of the epoch is measured against the
  // same network. The rate is already multiplied into the sums.
  void accumulate() {
    for (int i = 1; i < L; ++i)
      for (int j = 0; j < n[i]; ++j) {
        bSum[i][j] += bRate[i][j] * delta[i][j] * patternFactor;
        for (int k = 0; k < n[i - 1]; ++k)
          wSum[i][j][k] += wRate[i][j][k] * delta[i][j] * act[i - 1][k] * patternFactor;
      }
  }

  // Calls f(value, change, sum, previous sum, rate, bar-delta) for every bias and weight.
  template <typename F>
  void each(F f) {
    for (int i = 1; i < L; ++i)
      for (int j = 0; j < n[i]; ++j) {
        f(b[i][j], bChange[i][j], bSum[i][j], bPrev[i][j], bRate[i][j], bBar[i][j]);
        for (int k = 0; k < n[i - 1]; ++k)
          f(w[i][j][k], wChange[i][j][k], wSum[i][j][k], wPrev[i][j][k], wRate[i][j][k], wBar[i][j][k]);
      }
  }

  // Final step shared by the epoch-end rules. The change it records is the next epoch's momentum
  // term, and also what rprop takes back and quickprop extrapolates from.
  void move(float& value, float& change, float step) {
    float old = value;
    value = bounded(change * momentum + step + old);
    change = value - old;
  }

  void batchUpdate() {
    each([&](float& v, float& c, float& s, float&, float&, float&) { move(v, c, s); });
  }

  // Must run before the sums are cleared, since s is still the sum left by the previous epoch. A
  // sum agreeing in sign with the running average raises the rate by a fixed amount; a disagreeing
  // one shrinks it by a factor.
  void dbdRates() {
    each([&](float&, float&, float& s, float&, float& r, float& bar) {
      float p = bar * s;
      if (p > 1e-6f)
        r = r + dbdInc;
      else if (p < -1e-6f)
        r = (1 - dbdDec) * r;
      // Updated after the comparison, so the average tested above does not yet contain s.
      bar = (1 - dbdAvg) * s + dbdAvg * bar;
    });
  }

  void rprop() {
    // Here r is the step size itself, and the size of s matters only through the 1e-9 threshold.
    each([&](float& v, float& c, float& s, float& prev, float& r, float&) {
      float p = s * prev;
      float sign = s >= 0 ? 1.0f : -1.0f;
      float taken;
      if (std::fabs(p) < 1e-9f) {
        taken = sign * r;
        prev = s;
      } else if (p >= 1e-9f) {
        r = r * rpropInc >= rpropMax ? rpropMax : r * rpropInc;
        taken = sign * r;
        prev = s;
      } else {
        // The sign flipped, so the last step overshot: shrink the step size and take the last
        // change back, fully so when momentum is 0. Clearing prev sends the next epoch into the
        // first branch, which leaves the step size alone.
        r = r * rpropDec <= rpropMin ? rpropMin : r * rpropDec;
        taken = -c;
        prev = 0;
      }
      move(v, c, taken);
    });
  }

  void quickprop() {
    float shrink = qpMu / (qpMu + 1);
    each([&](float& v, float& c, float& s, float& prev, float& r, float&) {
      // S is the slope, the negated sum, and P the slope of the previous epoch; d is the last
      // change.
      float S = -s, P = prev, D = P - S, d = c, step = 0;
      if (d < 0) {
        // Still downhill in the direction of d, so a gradient step is added. Then comes the jump
        // to the parabola's minimum, or qpMu * d where that would be too long. With qpMu 1.75, P =
        // 1 and d = -1, the limit is S = 0.636: S = 0.5 jumps by -1, S = 0.8 by -1.75.
        if (S > 0) step = -r * S;
        if (shrink * P > S) {
          if (std::fabs(D) > 0.0001f) step = step + S / D * d;
        } else {
          step = step + qpMu * d;
        }
      } else if (d > 0) {
        if (S < 0) step = -r * S;
        if (shrink * P < S) {
          if (std::fabs(D) > 0.0001f) step = step + S / D * d;
        } else {
          step = step + qpMu * d;
        }
      } else if (d == 0) {
        step = -r * S;
      }
      // Keeps the negated sum, whereas rprop keeps the sum as it is.
      prev = S;
      move(v, c, step);
    });
  }

  // Learned-pattern clipping: true when the pattern is skipped.
  bool skipped(float e) {
    float clip = settings.patternClip;
    if (clip >= 1) return false;
    if (e > settings.errorMargin) {
      // An earlier learned pattern may have left the clip value here.
      patternFactor = 1;
      return false;
    }
    if (clip == 0) return true;
    patternFactor = clip;
    return false;
  }

  float epoch(std::vector<float*>& in, std::vector<float*>& tg, uint32_t m, uint32_t& correct, float& maximum,
              Random& random) {
    // correct and maximum keep the caller's values when there are no patterns.
    if (m == 0) return 0;
    if (settings.prevSat && hidden == HiddenActivation::Sigmoid) {
      for (int i = 1; i < L; ++i)
        for (int j = 0; j < n[i]; ++j) satCount[i][j] = 0;
      for (uint32_t p = 0; p < m; ++p) {
        forward(in[p]);
        for (int i = 1; i < L; ++i)
          for (int j = 0; j < n[i]; ++j)
            if (act[i][j] > 0.99 || act[i][j] < 0.01) satCount[i][j]++;
      }
      // Integer division truncates: 3 patterns at 80 percent give 2. A threshold of 0 redraws
      // every hidden neuron, since any count reaches it.
      int64_t t = int64_t(m) * settings.saturation / 100;
      for (int i = 1; i < L - 1; ++i)
        for (int j = 0; j < n[i]; ++j)
          if (satCount[i][j] >= t) {
            // Weights are drawn before the bias; swapping them would hand each a different random
            // number.
            for (int k = 0; k < n[i - 1]; ++k) w[i][j][k] = unitDraw(random.draw());
            b[i][j] = unitDraw(random.draw());
          }
    }
    bool online = method == TrainingMethod::Pattern || method == TrainingMethod::Shuffle;
    if (method == TrainingMethod::Shuffle)
      for (uint32_t i = 0; i < m; ++i) {
        // Both forms give 0 to m - 2: for m = 3, the highest draw 32767 gives 1.99, cut to 1. The
        // same swap in both lists keeps each input with its target.
        uint32_t j = m <= 32768 ? uint32_t(random.draw() * (1.0 / 32768) * (m - 1)) : random.wideDraw(m - 1);
        std::swap(in[i], in[j]);
        std::swap(tg[i], tg[j]);
      }
    if (method == TrainingMethod::Dbd) dbdRates();
    patternFactor = 1;
    if (!online)
      for (int i = 1; i < L; ++i)
        for (int j = 0; j < n[i]; ++j) {
          bSum[i][j] = 0;
          for (int k = 0; k < n[i - 1]; ++k) wSum[i][j][k] = 0;
        }
    for (uint32_t p = 0; p < m; ++p) {
      forward(in[p]);
      if (skipped(errorsOf(tg[p]))) continue;
      backward();
      if (online)
        patternUpdate();
      else
        accumulate();
    }
    // Decay enters once per epoch, before the update rule, so rprop and quickprop see it in their
    // sums.
    if (!online && decay != 0)
      for (int i = 1; i < L; ++i)
        for (int j = 0; j < n[i]; ++j)
          for (int k = 0; k < n[i - 1]; ++k) wSum[i][j][k] = wSum[i][j][k] - wRate[i][j][k] * decay * w[i][j][k];
    if (method == TrainingMethod::Batch || method == TrainingMethod::Dbd) batchUpdate();
    if (method == TrainingMethod::Rprop) rprop();
    if (method == TrainingMethod::QuickProp) quickprop();
    correct = 0;
    maximum = 0;
    float s = 0;
    // A second pass over the patterns, so the figures describe the network after this epoch's
    // updates.
    for (uint32_t p = 0; p < m; ++p) {
      forward(in[p]);
      float e = errorsOf(tg[p]);
      s = s + e * e;
      if (output == OutputActivation::Softmax) {
        // Correct means that the largest output and the largest target share a position; ties go
        // to the lower index and the margin plays no part.
        int o = 0, c = 0;
        for (int k = 1; k < n[L - 1]; ++k) {
          if (act[L - 1][k] > act[L - 1][o]) o = k;
          if (tg[p][k] > tg[p][c]) c = k;
        }
        if (o == c) correct++;
      } else if (e <= settings.errorMargin) {
        correct++;
      }
      if (e > maximum) maximum = e;
    }
    // Root mean square over patterns: errors 0.3 and 0.4 give sqrt(0.25 / 2), about 0.354.
    return std::sqrt(s / m);
  }
};

}  // namespace corvalo::test
