/*
 * Checks how a command line becomes a CliOptions value, or else no value and an error text. The
 * tests go through the parse helper, which puts the program name in front and hands the words to
 * parseCliOptions. Fixed command lines pin the accepted fields, the refusals and the exact wording
 * of messages. Another test walks the rows of optionDocs and builds its command lines from them,
 * so a new row is tested without a new case here, unless it needs companion options or a value of
 * its own. No state is shared between the tests.
 */
#include "apps/corvalo-train/options.h"

#include "apps/corvalo-train/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalo::test {
namespace {

// The list is taken by value, so adding the program name as argument 0 leaves the caller's list
// alone. Nothing null follows the last argument, so the parser has to go by the count. On a
// refusal the optional is empty and the reason is in error.
std::optional<CliOptions> parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "corvalo-train");
  return parseCliOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(CliOptions, AcceptsEveryOption) {
  std::string error;
  auto o = parse({"x.net", "--epochs", "50", "--method", "rprop", "--save-weights", "w.wts", "--output", "o.out",
                  "--save-network", "n.net", "--seed", "7", "--threads", "3", "--quiet"},
                 error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->networkFile, "x.net");
  EXPECT_EQ(o->epochs, 50u);
  EXPECT_EQ(o->method, "rprop");
  // A second command line, kept apart from o, whose fields are still checked below. Unit names are
  // matched whatever their case but stored as typed: "SOFTMAX" stays in capitals.
  auto units = parse({"x.net", "--hidden-activation", "Tanh", "--output-activation", "SOFTMAX"}, error);
  ASSERT_TRUE(units);
  EXPECT_EQ(units->hiddenActivation, "Tanh");
  EXPECT_EQ(units->outputActivation, "SOFTMAX");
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
  // Each row must be refused as a whole; the exact wording is left to UsageMessages. The first row
  // leaves just the program name. In the last one the number is not too long by itself: a second
  // trial after seed 4294967295 would need 4294967296.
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
    // A new string for each row, so that a message left by an earlier row cannot satisfy the check
    // that one was given.
    std::string error;
    EXPECT_FALSE(parse(args, error)) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(error.empty());
  }
}

// An option that goes with others, given with them.
std::vector<const char*> withCompanions(std::vector<const char*> args, const std::string& name) {
  // Companions go at the end, so the option under test keeps its value right behind it.
  if (name == "--jobs") args.insert(args.end(), {"--trials", "1"});
  if (name == "--sweep-random" || name == "--shard" || name == "--save-best" || name == "--html")
    args.insert(args.end(), {"--sweep", "GAIN=1"});
  // --slurm and --slurm-dir need each other. Each branch adds just the other one, since an option
  // given twice is refused.
  if (name == "--slurm") args.insert(args.end(), {"--sweep", "GAIN=1", "--slurm-dir", "d"});
  if (name == "--slurm-dir") args.insert(args.end(), {"--sweep", "GAIN=1", "--slurm", "2"});
  if (name == "--slurm-option") args.insert(args.end(), {"--sweep", "GAIN=1", "--slurm", "2", "--slurm-dir", "d"});
  return args;
}

// The parser is built from the help's table: each name it lists is taken, into the field
// of its row, and a number at each end of its range but not beyond.
TEST(CliOptions, EveryNameOfTheHelpIsTaken) {
  for (const OptionDoc& o : optionDocs()) {
    std::vector<std::string> names;
    // Splits the names at ", ". With "-h, --help" the comma is at 2, which gives "-h" and a next
    // start of 4; then no comma is found, substr stops at the end of the text and the loop ends.
    for (size_t from = 0; from < o.names.size();) {
      const size_t comma = o.names.find(", ", from);
      names.push_back(o.names.substr(from, comma - from));
      from = comma == std::string::npos ? o.names.size() : comma + 2;
    }
    // Each spelling gets a command line of its own, because two spellings of one option together
    // count as giving it twice.
    for (const std::string& name : names) {
      std::string error;
      // The kind of value decides which member pointer of the row is read: on, number, name or
      // files.
      switch (o.value) {
        case OptionValue::None: {
          auto opts = parse({"x.net", name.c_str()}, error);
          // ASSERT rather than EXPECT, as the next line dereferences the optional. A failure here
          // ends the test, and the rows after it are not tried.
          ASSERT_TRUE(opts) << name << ": " << error;
          EXPECT_TRUE((*opts).*o.on) << name;
          break;
        }
        case OptionValue::Number:
          // A row with the range 1 to 256 is tried with 1 and 256 here, then with 257 and 0 below.
          for (uint64_t v : {uint64_t{o.min}, uint64_t{o.max}}) {
            const std::string value = std::to_string(v);
            auto opts = parse(withCompanions({"x.net", name.c_str(), value.c_str()}, name), error);
            ASSERT_TRUE(opts) << name << " " << value << ": " << error;
            EXPECT_EQ((*opts).*o.number, v) << name;
          }
          // Widened to 64 bits before the sum, so that one past a 32-bit maximum does not wrap to
          // 0.
          for (uint64_t v : {uint64_t{o.max} + 1, uint64_t{o.min} - 1}) {
            // Below a minimum of 0 the unsigned subtraction wraps to a huge number, which is no
            // test of the lower end.
            if (o.min == 0 && v == uint64_t{o.min} - 1) continue;
            const std::string value = std::to_string(v);
            // No companions are added, so for an option that needs some, the range message must
            // come before the one about what is missing.
            EXPECT_FALSE(parse({"x.net", name.c_str(), value.c_str()}, error)) << name << " " << value;
            EXPECT_EQ(error,
                      name + " takes a whole number from " + std::to_string(o.min) + " to " + std::to_string(o.max));
          }
          break;
        case OptionValue::File:
        case OptionValue::Method:
        case OptionValue::Text: {
          // The value must pass the checks of its option: a known method, a shard in I/K form, or
          // a name ending in ".net" for --save-best that is not x.net again. The text value starts
          // with dashes to show that it is still taken as a value.
          const char* value = o.value == OptionValue::Method ? "rprop"
                              : name == "--shard"            ? "1/3"
                              : o.value == OptionValue::Text ? "--partition=x"
                                                             : "f.net";
          auto opts = parse(withCompanions({"x.net", name.c_str(), value}, name), error);
          ASSERT_TRUE(opts) << name << ": " << error;
          EXPECT_EQ((*opts).*o.name, value) << name;
          break;
        }
        case OptionValue::HiddenUnit:
        case OptionValue::OutputUnit: {
          // The two kinds accept different units: relu is refused for the output layer, as
          // UsageMessages shows.
          const char* token = o.value == OptionValue::HiddenUnit ? "relu" : "linear";
          auto opts = parse({"x.net", name.c_str(), token}, error);
          ASSERT_TRUE(opts) << name << ": " << error;
          EXPECT_EQ((*opts).*o.name, token) << name;
          break;
        }
        case OptionValue::Initialization:
        case OptionValue::Decay: {
          // The decay is stored as text, so "1e-4" is compared as written and not as a number.
          const char* value = o.value == OptionValue::Initialization ? "glorot" : "1e-4";
          auto opts = parse({"x.net", name.c_str(), value}, error);
          ASSERT_TRUE(opts) << name << ": " << error;
          EXPECT_EQ((*opts).*o.name, value) << name;
          break;
        }
        case OptionValue::Files: {
          // No x.net here: this option takes the file names that follow it, and a network file
          // beside them is refused.
          auto opts = parse({name.c_str(), "a.json", "b.json"}, error);
          ASSERT_TRUE(opts) << name << ": " << error;
          EXPECT_EQ((*opts).*o.files, (std::vector<std::string>{"a.json", "b.json"})) << name;
          break;
        }
      }
    }
  }
}

// What the parser says where the command line leaves it a choice.
TEST(CliOptions, UsageMessages) {
  // The whole message is compared, which also fixes which complaint wins. The word after --method
  // is taken as its value even if it is an option's name, while --sweep and --merge-trials report
  // a missing value instead.
  const struct {
    std::vector<const char*> args;
    std::string message;
  } cases[] = {
      {{"x.net", "--quiet=yes"}, "--quiet takes no value"},
      {{"x.net", "--report-set"}, "--report-set needs a value"},
      {{"--merge-trials"}, "--merge-trials needs at least one JSON file"},
      {{"--merge-trials", "--json"}, "--merge-trials needs at least one JSON file"},
      {{"--merge-trials", "a.json", "--merge-trials", "b.json"}, "--merge-trials is given twice"},
      {{"--merge-trials", "a.json", "--quiet", "x.net"}, "--merge-trials takes JSON files, not a network file"},
      {{"x.net", "--"}, "unknown option --"},
      {{"x.net", "-quiet"}, "unknown option -quiet"},  // not -q and -uiet
      {{"x.net", "--epochs", "5", "--epochs=5"}, "--epochs is given twice"},
      {{"x.net", "--method", "--quiet"}, "unknown method --quiet"},
      {{"x.net", "--hidden-activation", "softmax"}, "unknown activation softmax of --hidden-activation"},
      {{"x.net", "--output-activation", "relu"}, "unknown activation relu of --output-activation"},
      {{"x.net", "--output-activation", "linear", "--output-activation", "linear"},
       "--output-activation is given twice"},
      {{"x.net", "--initialization", "xavier"}, "unknown initialization xavier"},
      {{"x.net", "--weight-decay", "1.5"}, "--weight-decay takes a number from 0 to 1"},
      {{"x.net", "--weight-decay", "-0.1"}, "--weight-decay takes a number from 0 to 1"},
      {{"x.net", "--weight-decay", "0.1x"}, "--weight-decay takes a number from 0 to 1"},
      {{"x.net", "--weight-decay", "nan"}, "--weight-decay takes a number from 0 to 1"},
      // A sweep's options go together, and a sweep saves only its best network.
      {{"x.net", "--sweep-random", "3"}, "--sweep-random goes with --sweep"},
      {{"x.net", "--shard", "0/2"}, "--shard goes with --sweep"},
      {{"x.net", "--slurm-dir", "d"}, "--slurm-dir goes with --slurm"},
      {{"x.net", "--sweep", "GAIN=1", "--slurm", "2"}, "--slurm needs --slurm-dir DIR, the folder of its jobs"},
      {{"x.net", "--sweep", "GAIN=1", "--slurm", "2", "--slurm-dir", "d", "--shard", "0/2"},
       "--shard does nothing with --slurm"},
      {{"x.net", "--sweep", "GAIN=1", "--save-best", "b.net", "--shard", "0/2"},
       "--save-best needs the whole sweep, not one --shard of it"},
      {{"x.net", "--sweep", "GAIN=1", "--save-best", "b.wts"},
       "--save-best takes a network file name ending in \".net\""},
      {{"x.net", "--sweep", "GAIN=1", "--save-weights", "w.wts"},
       "--sweep saves no run's files and makes no report: --save-best FILE.net writes the best combination's network"},
      {{"x.net", "--sweep", "GAIN=1", "--save-best", "x.net"},
       "--save-best and the network file name the same file x.net"},
      {{"x.net", "--sweep", "--json"}, "--sweep needs KEYS, not the option --json"},
      {{"x.net", "--jobs", "2"}, "--jobs goes with --trials or --sweep"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.args, error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
  // Shards count from 0, so 2/2 is one too far and 0/0 has no valid index at all. The others lack
  // a part, have one too many, or are not whole numbers from 0 up.
  for (const char* shard : {"2/2", "1", "/2", "0/0", "a/2", "1/2/3", "-1/2"}) {
    std::string error;
    EXPECT_FALSE(parse({"x.net", "--sweep", "GAIN=1", "--shard", shard}, error)) << shard;
    EXPECT_EQ(error, std::string("--shard takes I/K, shard I (from 0 to K-1) of K, not ") + shard);
  }
  {
    std::string error;
    // The highest index that a count of 4 allows, split into its two fields.
    const auto shard = parse({"x.net", "--sweep", "GAIN=1", "--shard", "3/4"}, error);
    ASSERT_TRUE(shard) << error;
    EXPECT_EQ(shard->shardIndex, 3u);
    EXPECT_EQ(shard->shardCount, 4u);
  }
  // A value after "=" is one too.
  std::string error;
  auto o = parse({"x.net", "--epochs=7", "--save-weights=w.wts"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->epochs, 7u);
  EXPECT_EQ(o->saveWeights, "w.wts");
}

TEST(CliOptions, HelpAndVersionNeedNoNetwork) {
  std::string error;
  auto o = parse({"--help"}, error);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->help);
  o = parse({"--version"}, error);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->version);
  // o now holds the result for --version alone, so this shows that it does not turn on help as
  // well.
  EXPECT_FALSE(o->help);
}

}  // namespace
}  // namespace corvalo::test
