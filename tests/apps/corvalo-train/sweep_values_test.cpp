/*
 * Checks how the KEYS text of a sweep is parsed, expanded and printed back. A text goes through
 * parseSweepValues, whose flag says whether ranges may be drawn from; the result then feeds
 * gridCombinations for the full grid or randomCombinations for seeded draws. A combination is
 * handled as key and value pairs of text, in the order the keys were given. Refusals are compared
 * with the whole message, so rewording one in the parser fails here.
 */
#include "apps/corvalo-train/sweep_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace corvalo::test {
namespace {

// A refused text is recorded as a failure with the parser's message, and the caller goes on with
// an empty SweepValues instead of reading an empty optional.
SweepValues parsed(const char* text, bool random = false) {
  std::string problem;
  auto swept = parseSweepValues(text, random, problem);
  EXPECT_TRUE(swept) << text << ": " << problem;
  return swept.value_or(SweepValues{});
}

// The grid in the KEYS's order, the last key fastest; a combination as the network
// file's lines, LAYERDATA with its layer count.
TEST(SweepValues, GridAndItsNetworkLines) {
  // Keys in any case and a tab between items are accepted; sweptText gives them back in capitals
  // with single blanks.
  const SweepValues swept = parsed("gain=0.1,0.3 MOMENTUM=0,0.9\tLayerData=64-16-10,64-8-8-10");
  EXPECT_EQ(sweptText(swept), "GAIN=0.1,0.3 MOMENTUM=0,0.9 LAYERDATA=64-16-10,64-8-8-10");
  ASSERT_EQ(gridSize(swept, 100), 8u);
  // The second argument is a limit: 2 * 2 * 2 = 8 combinations exceed 7, which gives no size at
  // all rather than a capped one.
  EXPECT_EQ(gridSize(swept, 7), std::nullopt);
  const auto grid = gridCombinations(swept);
  ASSERT_EQ(grid.size(), 8u);
  EXPECT_EQ(combinationText(grid[0]), "GAIN=0.1 MOMENTUM=0 LAYERDATA=64-16-10");
  EXPECT_EQ(combinationText(grid[1]), "GAIN=0.1 MOMENTUM=0 LAYERDATA=64-8-8-10");
  EXPECT_EQ(combinationText(grid[2]), "GAIN=0.1 MOMENTUM=0.9 LAYERDATA=64-16-10");
  EXPECT_EQ(combinationText(grid[7]), "GAIN=0.3 MOMENTUM=0.9 LAYERDATA=64-8-8-10");
  // LAYERS is derived, not swept: 64-8-8-10 has four sizes, hence the 4 ahead of them.
  EXPECT_EQ(networkKeys(grid[7]), "[GAIN] 0.3\r\n[MOMENTUM] 0.9\r\n[LAYERS] 4\r\n[LAYERDATA] 64 8 8 10\r\n");
}

// What the KEYS's syntax refuses, naming the item; the values themselves are the
// network file reader's to check.
TEST(SweepValues, RefusedValues) {
  const struct {
    const char* swept;
    // False refuses a range such as 0.1..1 outright; true lets it through to the checks of its
    // bounds.
    bool random;
    const char* problem;
  } cases[] = {
      {"", false, "--sweep needs KEY=VALUES, such as GAIN=0.1,0.3"},
      {"GAIN", false, "--sweep GAIN: not KEY=VALUES, such as GAIN=0.1,0.3"},
      {"=0.1", false, "--sweep =0.1: not KEY=VALUES, such as GAIN=0.1,0.3"},
      {"GAINS=0.1", false, "--sweep GAINS=0.1: GAINS is no key of a network file"},
      {"GAIN=", false, "--sweep GAIN=: no value"},
      {"GAIN=0.1,,0.3", false, "--sweep GAIN=0.1,,0.3: an empty value"},
      {"GAIN=0.1,0.1", false, "--sweep GAIN=0.1,0.1: the value 0.1 is given twice"},
      {"GAIN=0.1 gain=0.3", false, "--sweep gain=0.3: GAIN is given twice"},
      {"GAIN=0.1[MOMENTUM]", false,
       "--sweep GAIN=0.1[MOMENTUM]: the value '0.1[MOMENTUM]' holds [, ], % or a control character"},
      {"GAIN=1%", false, "--sweep GAIN=1%: the value '1%' holds [, ], % or a control character"},
      {"TESTFILE=a.tst", false,
       "--sweep TESTFILE=a.tst: [TESTFILE] names the data; a sweep varies the settings it is trained with"},
      {"LAYERS=4", false, "--sweep LAYERS=4: the layer count comes with the sizes: LAYERDATA=64-16-10 is 3 layers"},
      {"LAYERDATA=64--10", false, "--sweep LAYERDATA=64--10: the sizes of a value are written 64-16-10, not 64--10"},
      {"GAIN=0.1..1", false, "--sweep GAIN=0.1..1: a range is drawn from by --sweep-random K; a grid lists its values"},
      {"GAIN=1..0.1", true, "--sweep GAIN=1..0.1: a range goes up, from LOW to HIGH"},
      {"GAIN=0..1:log", true, "--sweep GAIN=0..1:log: a range on a log scale needs LOW above 0"},
      {"GAIN=a..1", true, "--sweep GAIN=a..1: a range is LOW..HIGH or LOW..HIGH:log, with two numbers"},
      {"LAYERDATA=2..4", true, "--sweep LAYERDATA=2..4: the sizes are listed, not drawn from a range"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a message left by the case before cannot match.
    std::string problem;
    EXPECT_FALSE(parseSweepValues(c.swept, c.random, problem)) << c.swept;
    EXPECT_EQ(problem, c.problem);
  }
}

// Draws repeat from their seed, stay within their ranges, whole numbers where both
// bounds are whole, and spread over a log range's decades.
TEST(SweepValues, RandomCombinations) {
  const SweepValues swept = parsed("GAIN=0.001..1:log EPOCHS=10..20 MOMENTUM=0..0.9 TRAINING=RPROP,BATCH", true);
  const auto a = randomCombinations(swept, 200, 5);
  EXPECT_EQ(a, randomCombinations(swept, 200, 5));
  EXPECT_NE(a, randomCombinations(swept, 200, 6));
  int lowDecade = 0, epochs10 = 0, epochs20 = 0, batch = 0;
  for (const Combination& c : a) {
    ASSERT_EQ(c.size(), 4u);
    const double gain = std::atof(c[0].second.c_str());
    EXPECT_TRUE(gain >= 0.001 && gain <= 1) << c[0].second;
    // The range spans three decades and this counts the lowest, so about 200 / 3 = 67 draws are
    // expected; a linear draw would put only about 2 there.
    lowDecade += gain < 0.01;
    const std::string& epochs = c[1].second;
    // Checked on the text because atoi would read "12.5" as 12 and hide a fraction.
    EXPECT_EQ(epochs.find_first_not_of("0123456789"), std::string::npos) << epochs;
    const int e = std::atoi(epochs.c_str());
    EXPECT_TRUE(e >= 10 && e <= 20) << epochs;
    epochs10 += e == 10;
    epochs20 += e == 20;
    const double momentum = std::atof(c[2].second.c_str());
    EXPECT_TRUE(momentum >= 0 && momentum <= 0.9) << c[2].second;
    EXPECT_TRUE(c[3].second == "RPROP" || c[3].second == "BATCH");
    batch += c[3].second == "BATCH";
  }
  // A third of a log range 0.001..1 lies below 0.01; both ends of a whole range are drawn.
  EXPECT_GT(lowDecade, 35);
  EXPECT_LT(lowDecade, 100);
  // 10..20 holds 11 whole numbers, about 18 draws each if spread evenly, so a count of 0 points to
  // an excluded bound.
  EXPECT_GT(epochs10, 0);
  EXPECT_GT(epochs20, 0);
  EXPECT_GT(batch, 60);
  EXPECT_LT(batch, 140);
}

}  // namespace
}  // namespace corvalo::test
