/*
 * Checks how the command line of corvalo-predict is turned into options, which messages its
 * mistakes give, and that the help and the manual page keep up with the option table. The tests
 * call the parser directly and start no program.
 */
#include <gtest/gtest.h>

#include <vector>

#include "apps/corvalo-predict/options.h"

namespace corvalo::predict {
namespace {

std::optional<Options> parse(std::vector<const char*> args, std::string& error) {
  // The parser gets a full argv, so the program's name goes in front and the cases list just what
  // a user types after it.
  args.insert(args.begin(), "corvalo-predict");
  return parseOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(PredictOptions, FilesAndSwitchesInAnyOrder) {
  std::string error;
  const auto o = parse({"--report", "a.net", "--weights", "w.wts", "in.csv", "--output", "out.csv", "--json",
                        "--skip-bad-rows", "--quiet", "--threads", "3"},
                       error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->network, "a.net");
  EXPECT_EQ(o->input, "in.csv");
  EXPECT_EQ(o->weights, "w.wts");
  EXPECT_EQ(o->output, "out.csv");
  EXPECT_TRUE(o->report && o->json && o->skipBadRows && o->quiet);
  EXPECT_EQ(o->threads, 3u);
  // 256 is the largest count accepted, and the check passes when threads is exactly that. The next
  // line covers a missing --threads, which must leave the value unset.
  EXPECT_FALSE(parse({"a.net", "in.csv", "--threads", "256"}, error)->threads != 256u);
  EXPECT_FALSE(parse({"a.net", "in.csv"}, error)->threads);
}

TEST(PredictOptions, UsageErrorsSayWhat) {
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"a.net"}, "a network file and an input file are needed"},
      {{"a.net", "b.csv", "c.csv"}, "unexpected argument c.csv"},
      {{"a.net", "b.csv", "--output"}, "--output"},
      {{"a.net", "b.csv", "--output", "--json"}, "--output needs a file name, not the option --json"},
      {{"a.net", "b.csv", "--frobnicate"}, "--frobnicate"},
      {{"a.net", "b.csv", "--epochs", "3"}, "--epochs"},
      {{"a.net", "b.csv", "--threads", "0"}, "--threads needs a whole number from 1 to 256, not \"0\""},
      {{"a.net", "b.csv", "--threads", "257"}, "--threads needs a whole number from 1 to 256, not \"257\""},
      {{"a.net", "b.csv", "--threads", "two"}, "--threads needs a whole number from 1 to 256, not \"two\""},
      {{"a.net", "b.csv", "--threads", "-1"}, "--threads needs a whole number"},
  };
  // The expected text may be any part of the message, so a case that lists a bare option name just
  // asks that the message mention it.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(PredictOptions, HelpAndManPageListEveryOption) {
  const std::string help = usageText(), man = manPage();
  for (const OptionDoc& o : optionDocs()) {
    EXPECT_NE(help.find(o.name), std::string::npos) << o.name;
    std::string troffName;
    // The manual page writes hyphens the troff way, so --json is looked for as \-\-json.
    for (char c : o.name) troffName += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(troffName), std::string::npos) << o.name;
  }
  EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
}

}  // namespace
}  // namespace corvalo::predict
