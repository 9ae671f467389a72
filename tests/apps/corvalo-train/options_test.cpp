#include "apps/corvalo-train/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvalo::test {
namespace {

std::optional<CliOptions> parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "corvalo-train");
  return parseCliOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(CliOptions, AcceptsEveryOption) {
  std::string error;
  auto o = parse({"x.net", "--epochs", "50", "--method", "rprop", "--save-weights", "w.wts",
                  "--output", "o.out", "--save-network", "n.net", "--seed", "7", "--threads", "3", "--quiet"},
                 error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->networkFile, "x.net");
  EXPECT_EQ(o->epochs, 50u);
  EXPECT_EQ(o->method, "rprop");
  EXPECT_EQ(o->saveWeights, "w.wts");
  EXPECT_EQ(o->output, "o.out");
  EXPECT_EQ(o->saveNetwork, "n.net");
  EXPECT_EQ(o->seed, 7u);
  EXPECT_EQ(o->threads, 3u);
  EXPECT_TRUE(o->quiet);
  // A file whose name is an option's is given with its folder.
  o = parse({"x.net", "--save-weights", "./-q"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->saveWeights, "./-q");
}

TEST(CliOptions, UsageErrors) {
  const std::vector<std::vector<const char*>> bad = {
      {},
      {"--epochs", "5"},
      {"x.net", "--epochs"},
      {"x.net", "--epochs", "0"},
      {"x.net", "--epochs", "2000000001"},
      {"x.net", "--epochs", "12abc"},
      {"x.net", "--method", "sgd"},
      {"x.net", "--seed", "-1"},
      {"x.net", "--threads", "0"},
      {"x.net", "--threads", "257"},
      {"x.net", "--frobnicate"},
      {"x.net", "y.net"},
      {"x.net", "--output", ""},
      {"x.net", "--trials", "2", "--report"},
      {"x.net", "--trials", "2", "--report-set", "a.trn"},  // was silently ignored
      // Given twice, an option kept its last value without a word.
      {"x.net", "--save-weights", "a.wts", "--save-weights", "b.wts"},
      {"x.net", "--seed", "1", "--seed", "1"},
      {"x.net", "-h", "--help"},
      {"x.net", "--trials", "2", "--seed", "4294967295"},  // seeds beyond 32 bits
  };
  for (const auto& args : bad) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(error.empty());
  }
}

TEST(CliOptions, HelpAndVersionNeedNoNetwork) {
  std::string error;
  auto o = parse({"--help"}, error);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->help);
  o = parse({"--version"}, error);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->version);
  EXPECT_FALSE(o->help);
}

}  // namespace
}  // namespace corvalo::test
