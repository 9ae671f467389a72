#pragma once
// What corvalo-predict is asked to do, and the one table of its options that the
// parser, --help and the man page are written from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvalo::predict {

inline constexpr const char* kProgram = "corvalo-predict";

struct Options {
  std::string network;  // NETWORK.net
  std::string input;    // INPUT: .tst, .trn or CSV
  std::optional<std::string> weights;
  std::optional<std::string> output;  // none: standard output
  std::optional<uint32_t> threads;    // none: CORVALO_THREADS, else every core
  bool report = false;
  bool json = false;
  bool quiet = false;
  bool skipBadRows = false;
  bool help = false;
  bool version = false;
};

// One option: its name, its argument ("FILE", "N", empty for a switch), its help phrase
// and the member it sets.
struct OptionDoc {
  std::string name;
  std::string argument;
  std::string text;
  bool Options::*on = nullptr;
  std::optional<std::string> Options::*file = nullptr;
  std::optional<uint32_t> Options::*count = nullptr;  // a whole number from 1 to kMaxRunThreads
};
const std::vector<OptionDoc>& optionDocs();

struct ExitStatusDoc {
  int status;
  std::string text;
};
const std::vector<ExitStatusDoc>& exitStatusDocs();

// The options of the command line; none with the reason in `error` (a usage error).
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

// The --help text and the man page, both from the table.
std::string usageText();
std::string manPage();

}  // namespace corvalo::predict
