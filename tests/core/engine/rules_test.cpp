// Hand-computed single steps of the update rules, on a network of one input and one
// output: one weight and one bias, set up element by element.
#include <gtest/gtest.h>

#include "fixture.h"

namespace corvalo::test {
namespace {

// The state of one element before and after a rule.
struct Elem {
  // The cases below fill an Elem by position, and every field is a float, so reordering these
  // would compile and quietly swap the expected numbers.
  float value, change, sum, previousSum, rate, barDelta;
};

// A 1-1 network whose single weight and bias are reached through the probe. Index [1] is the
// output layer, the first with incoming weights; the further zeros pick its only neuron and that
// neuron's only input.
class OneWeight {
 public:
  // The last two arguments are the weight bounds that BatchStep relies on: a value stops at -100
  // and 100.
  OneWeight() : net_(makeNet({1, 1}, 3, -100, 100)), p_{*net_} {}
  NeuralNet& net() { return *net_; }
  void setWeight(const Elem& e) {
    p_.weights()[1][0][0] = e.value;
    p_.weightChanges()[1][0][0] = e.change;
    p_.weightSums()[1][0][0] = e.sum;
    p_.previousWeightSums()[1][0][0] = e.previousSum;
    p_.weightRates()[1][0][0] = e.rate;
    p_.weightBarDeltas()[1][0][0] = e.barDelta;
  }
  void setBias(const Elem& e) {
    p_.biases()[1][0] = e.value;
    p_.biasChanges()[1][0] = e.change;
    p_.biasSums()[1][0] = e.sum;
    p_.previousBiasSums()[1][0] = e.previousSum;
    p_.biasRates()[1][0] = e.rate;
    p_.biasBarDeltas()[1][0] = e.barDelta;
  }
  Elem weight() {
    return {p_.weights()[1][0][0],     p_.weightChanges()[1][0][0],
            p_.weightSums()[1][0][0],  p_.previousWeightSums()[1][0][0],
            p_.weightRates()[1][0][0], p_.weightBarDeltas()[1][0][0]};
  }
  Elem bias() {
    return {p_.biases()[1][0],           p_.biasChanges()[1][0], p_.biasSums()[1][0],
            p_.previousBiasSums()[1][0], p_.biasRates()[1][0],   p_.biasBarDeltas()[1][0]};
  }

 private:
  // Must stay declared before p_, whose initialiser dereferences it; members are built in
  // declaration order.
  std::unique_ptr<NeuralNet> net_;
  NeuralNetProbe p_;
};

// Compares exactly, without a tolerance, so the numbers in a case must be what float arithmetic
// really yields. That is why some expectations are written as expressions such as 0.5f + 0.5f *
// 1e-6f.
void expectElem(const Elem& got, const Elem& want) {
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(got.change, want.change);
  EXPECT_EQ(got.sum, want.sum);
  EXPECT_EQ(got.previousSum, want.previousSum);
  EXPECT_EQ(got.rate, want.rate);
  EXPECT_EQ(got.barDelta, want.barDelta);
}

struct RuleCase {
  const char* name;
  float momentum;
  Elem before, after;
};

// Runs each case once as the weight and once as the bias.
template <typename Setup, typename Apply>
void runCases(const std::vector<RuleCase>& cases, Setup setup, Apply apply) {
  for (const RuleCase& c : cases)
    for (bool asBias : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (asBias ? " (bias)" : " (weight)"));
      // A new network for each run, so no history carries over from the previous case.
      OneWeight one;
      setup(one.net());
      one.net().setMomentum(c.momentum);
      const Elem neutral{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
      // The element not under test is all zero and is not compared afterwards.
      one.setWeight(asBias ? neutral : c.before);
      one.setBias(asBias ? c.before : neutral);
      apply(one.net());
      expectElem(asBias ? one.bias() : one.weight(), c.after);
    }
}

// {value, change, sum, previousSum, rate, barDelta}
TEST(Rprop, SingleSteps) {
  // The first row traced: 2 * 3 is positive, so the step grows to 40 * 1.2 = 48 and the value goes
  // from 1 to 49. In the third, -1 * 1 is negative: the step halves to 2, the change becomes -3 +
  // 0.5 * 3 = -1.5, and previousSum is zeroed. That zero makes the next product 0, so the fourth
  // row moves by the unchanged step of 2.
  const std::vector<RuleCase> cases = {
      {"same sign grows 40 to 48", 0.0f, {1, 0, 2, 3, 40, 0}, {49, 48, 2, 2, 48, 0}},
      {"growth from 45 is capped at 50", 0.0f, {0, 0, -1, -1, 45, 0}, {-50, -50, -1, -1, 50, 0}},
      {"sign change shrinks, takes the change back", 0.5f, {5, 3, -1, 1, 4, 0}, {3.5f, -1.5f, -1, 0, 2, 0}},
      {"after a sign change the step is kept", 0.0f, {5, -1.5f, -1, 0, 2, 0}, {3, -2, -1, -1, 2, 0}},
      {"shrinking stops at the smallest step", 0.0f, {0, 2, 1, -1, 0.000001f, 0}, {-2, -2, 1, 0, 0.000001f, 0}},
      {"a zero sum moves by +step", 0.0f, {0, 0, 0, 5, 0.25f, 0}, {0.25f, 0.25f, 0, 0, 0.25f, 0}},
      {"a product below 1e-9 adapts nothing", 0.0f, {0, 0, 1e-5f, 1e-5f, 3, 0}, {3, 3, 1e-5f, 1e-5f, 3, 0}},
  };
  auto setup = [](NeuralNet& n) { n.setRpropParameters(1.2f, 0.5f, 50.0f, 0.000001f, 0.0f); };
  runCases(cases, setup, [](NeuralNet& n) { n.applyRpropUpdate(); });
}

TEST(Rprop, ProductOfExactlyTheLargestStepBecomesIt) {
  // Reaching the limit exactly and staying below it must both give the plain product, with no cut.
  const std::vector<RuleCase> cases = {
      {"25 * 2 = 50", 0.0f, {0, 0, 1, 1, 25, 0}, {50, 50, 1, 1, 50, 0}},
      {"20 * 2 = 40 stays", 0.0f, {0, 0, 1, 1, 20, 0}, {40, 40, 1, 1, 40, 0}},
  };
  auto setup = [](NeuralNet& n) { n.setRpropParameters(2.0f, 0.5f, 50.0f, 0.000001f, 0.0f); };
  runCases(cases, setup, [](NeuralNet& n) { n.applyRpropUpdate(); });
}

// mu 1.75, so shrink = 1.75 / 2.75; slope S = -sum; the rate is 0.5 throughout.
TEST(QuickProp, SingleSteps) {
  // Here previousSum holds the previous slope, not the previous sum, hence the flipped sign in the
  // results. Second row: S = 1, previous slope 3, so D = 2; the quadratic part is -1 * 1 / 2 =
  // -0.5, the gradient part -0.5 * 1 = -0.5, together -1. With a previous slope of 1 the growth
  // limit applies instead: 1.75 * -1 - 0.5 = -2.25.
  const std::vector<RuleCase> cases = {
      {"no previous change: gradient step", 0.0f, {0.25f, 0, -2, 7, 0.5f, 0}, {-0.75f, -1, -2, 2, 0.5f, 0}},
      {"d<0, quadratic step plus gradient", 0.0f, {0, -1, -1, 3, 0.5f, 0}, {-1, -1, -1, 1, 0.5f, 0}},
      {"d<0, growth limit", 0.0f, {0, -1, -1, 1, 0.5f, 0}, {-2.25f, -2.25f, -1, 1, 0.5f, 0}},
      {"d<0, |D| <= 0.0001 leaves only the (absent) gradient term",
       0.0f,
       {2, -1, 1, -1.00005f, 0.5f, 0},
       {2, 0, 1, -1, 0.5f, 0}},
      {"d>0, quadratic step plus gradient", 0.0f, {0, 1, 1, -3, 0.5f, 0}, {1, 1, 1, -1, 0.5f, 0}},
      {"d>0, growth limit", 0.0f, {0, 1, 1, -1, 0.5f, 0}, {2.25f, 2.25f, 1, -1, 0.5f, 0}},
      {"d>0, |D| <= 0.0001 and no gradient term: nothing", 0.0f, {2, 1, -1, 1.00005f, 0.5f, 0}, {2, 0, -1, 1, 0.5f, 0}},
      {"momentum adds d * momentum", 0.5f, {0, 1, 1, -1, 0.5f, 0}, {2.75f, 2.75f, 1, -1, 0.5f, 0}},
  };
  auto setup = [](NeuralNet& n) { n.setQuickpropMaxGrowth(1.75f); };
  runCases(cases, setup, [](NeuralNet& n) { n.applyQuickpropUpdate(); });
}

// increase 0.25, decrease 0.5, averaging 0.5: bar' = 0.5 * sum + 0.5 * bar.
TEST(Dbd, RateSteps) {
  // The sign of p = sum * bar, taken with the old bar, decides the rate. First row: p = 0.5, so 1
  // + 0.25 = 1.25, and bar' = 0.25 + 0.5 = 0.75. Value, change and sum stay as they were, since
  // this call adapts only rates and averages.
  const std::vector<RuleCase> cases = {
      {"agreeing signs add the increase", 0.0f, {0, 0, 0.5f, 0, 1, 1}, {0, 0, 0.5f, 0, 1.25f, 0.75f}},
      {"opposite signs scale by 1 - decrease", 0.0f, {0, 0, -0.5f, 0, 1, 1}, {0, 0, -0.5f, 0, 0.5f, 0.25f}},
      {"p exactly 1e-6 changes no rate", 0.0f, {0, 0, 1, 0, 1, 1e-6f}, {0, 0, 1, 0, 1, 0.5f + 0.5f * 1e-6f}},
      {"p exactly -1e-6 changes no rate", 0.0f, {0, 0, -1, 0, 1, 1e-6f}, {0, 0, -1, 0, 1, -0.5f + 0.5f * 1e-6f}},
  };
  auto setup = [](NeuralNet& n) { n.setDbdParameters(0.25f, 0.5f, 0.5f); };
  runCases(cases, setup, [](NeuralNet& n) { n.updateDbdRates(); });
}

TEST(Dbd, DecreaseOfOneStopsTheRate) {
  // An averaging of 0.75 shows which side it weights: 0.25 * -1 + 0.75 * 2 = 1.25, so it belongs
  // to the old average. The rate becomes 0.7 * (1 - 1) = 0.
  const std::vector<RuleCase> cases = {
      {"first sign change", 0.0f, {0, 0, -1, 0, 0.7f, 2}, {0, 0, -1, 0, 0, 1.25f}},
  };
  auto setup = [](NeuralNet& n) { n.setDbdParameters(0.25f, 1.0f, 0.75f); };
  runCases(cases, setup, [](NeuralNet& n) { n.updateDbdRates(); });
}

TEST(BatchStep, MomentumAndBounds) {
  // First row: 0.25 + 0.5 * 2 = 1.25. When a bound cuts the step, the stored change is the
  // distance really moved, so 99 + 5 records 1 and not 5.
  const std::vector<RuleCase> cases = {
      {"sum plus momentum term", 0.5f, {1, 2, 0.25f, 0, 0, 0}, {2.25f, 1.25f, 0.25f, 0, 0, 0}},
      {"capped at the upper bound", 0.0f, {99, 0, 5, 0, 0, 0}, {100, 1, 5, 0, 0, 0}},
      {"raised to the lower bound", 0.0f, {-99, 0, -5, 0, 0, 0}, {-100, -1, -5, 0, 0, 0}},
  };
  runCases(
      cases, [](NeuralNet&) {}, [](NeuralNet& n) { n.applyBatchUpdate(); });
}

TEST(SetMethod, HandsOverParametersAndClearsHistories) {
  SettingsGuard guard;
  // Differs from the rate of 5 in `busy`, so the Rprop row shows that the rate was replaced.
  settings.rpropIniWt = 0.02f;
  const Elem busy{1, 2, 3, 4, 5, 6};
  struct Row {
    TrainingMethod method;
    float rateAfter;
    float sumAfter;
  };
  // The value survives each switch, while change, previousSum and barDelta are cleared. Only Rprop
  // resets the rate and only Dbd clears the sum.
  const Row rows[] = {
      {TrainingMethod::Pattern, 5, 3},   {TrainingMethod::Batch, 5, 3}, {TrainingMethod::Rprop, 0.02f, 3},
      {TrainingMethod::QuickProp, 5, 3}, {TrainingMethod::Dbd, 5, 0},   {TrainingMethod::Shuffle, 5, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(methodToken(r.method));
    OneWeight one;
    one.setWeight(busy);
    one.setBias(busy);
    one.net().setMethod(r.method);
    EXPECT_EQ(one.net().getMethod(), r.method);
    expectElem(one.weight(), {1, 0, r.sumAfter, 0, r.rateAfter, 0});
    expectElem(one.bias(), {1, 0, r.sumAfter, 0, r.rateAfter, 0});
  }
  // One network goes through three methods in turn; each group of parameters is read after the
  // switch that hands it over.
  OneWeight one;
  one.net().setMethod(TrainingMethod::Rprop);
  NeuralNetProbe p{one.net()};
  EXPECT_EQ(p.rpropIncrease(), settings.rpropWtInc);
  EXPECT_EQ(p.rpropDecrease(), settings.rpropWtDec);
  EXPECT_EQ(p.rpropMaxStep(), 50.0f);
  EXPECT_EQ(p.rpropMinStep(), 0.000001f);
  one.net().setMethod(TrainingMethod::QuickProp);
  EXPECT_EQ(p.quickpropMaxGrowth(), 1.75f);
  one.net().setMethod(TrainingMethod::Dbd);
  EXPECT_EQ(p.dbdIncrease(), settings.dbdWtInc);
  EXPECT_EQ(p.dbdDecrease(), 0.2f);
  EXPECT_EQ(p.dbdAveraging(), 0.7f);
}

}  // namespace
}  // namespace corvalo::test
