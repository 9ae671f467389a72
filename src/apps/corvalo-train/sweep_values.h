#pragma once
// --sweep KEYS: network-file keys with the values a sweep gives them, and the ordered
// list of their combinations (every one of the grid, or K drawn by --sweep-random).
//
// The values are only split here; what a value may be is the network file reader's
// business: a combination becomes the network-file lines it stands for (networkKeys),
// which the reader checks and applies as it would in a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalo {

// LOW..HIGH or LOW..HIGH:log, drawn by --sweep-random.
struct SweepRange {
  double low = 0.0, high = 0.0;
  bool log = false;
  bool whole = false;  // both bounds written as whole numbers: whole numbers are drawn
};

struct SweepKey {
  std::string name;                 // as the network file writes it: "GAIN"
  std::vector<std::string> values;  // as written; LAYERDATA's sizes joined by "-"
  std::optional<SweepRange> range;  // in place of the values
};

struct SweepValues {
  std::vector<SweepKey> keys;
};

// The KEYS, or (empty) why it is refused, naming the key and value, in `problem`.
// Ranges are taken only when `random` (--sweep-random).
std::optional<SweepValues> parseSweepValues(std::string_view text, bool random, std::string& problem);

// The KEYS as one text with upper-case keys: "GAIN=0.1,0.3 MOMENTUM=0,0.9".
std::string sweptText(const SweepValues& swept);

// A value for each key, in the KEYS's order.
using Combination = std::vector<std::pair<std::string, std::string>>;

// The number of combinations of the grid, or nullopt beyond `most`.
std::optional<uint64_t> gridSize(const SweepValues& swept, uint64_t most);
// Every combination, the last key's values changing fastest.
std::vector<Combination> gridCombinations(const SweepValues& swept);
// `count` combinations drawn from `seed`: a value of each list, or a number of each
// range (six significant digits, or a whole number).
std::vector<Combination> randomCombinations(const SweepValues& swept, uint32_t count, uint32_t seed);

// "GAIN=0.1 MOMENTUM=0 LAYERDATA=64-16-10"
std::string combinationText(const Combination& combination);
// The network-file lines of the combination: "[GAIN] 0.1\r\n..."; LAYERDATA=64-16-10
// gives "[LAYERS] 3" and "[LAYERDATA] 64 16 10".
std::string networkKeys(const Combination& combination);

}  // namespace corvalo
