/*
 * Turns the text of --sweep into checked keys with their values, expands these into combinations,
 * and writes a combination as text or as network-file lines. Values stay text from end to end;
 * only the bounds of a range become numbers, and a drawn number is printed back to text at once.
 * Parsing refuses empty lists, repeated keys and misplaced ranges, and the later steps build on
 * that without checking again. gridCombinations sets no limit of its own, so gridSize has to come
 * first where the count matters. Random combinations depend on nothing but the keys, the count and
 * the seed.
 */
#include "apps/corvalo-train/sweep_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/session/files.h"

namespace corvalo {

namespace {

// Only ASCII letters change, whatever the locale; other bytes pass through as they are.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Empty parts are kept: "0.1,,0.3" gives three parts, "0.1," two and an empty text one. The parser
// counts on this to refuse a stray comma or dash.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Keys that name the data or how it is read: a sweep varies how the network file's
// data is trained on, and each run loads that data before its keys are read.
constexpr const char* kDataKeys[] = {"TRAININGFILE",   "WEIGHTSFILE",  "TESTFILE", "TARGETCOLUMNS",
                                     "IGNOREDCOLUMNS", "CLASSCOLUMNS", "SCALING"};

// A bound of a range: a finite number, every character of it.
std::optional<double> bound(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the end check turns away "0.3,0.5" as a
  // bound; it also accepts "inf" and "nan", which isfinite turns away.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Judged by the writing, not the value: "10" is whole, "10.0" and "1e1" are not.
bool writtenWhole(const std::string& text) { return text.find_first_of(".eE") == std::string::npos; }

// LOW..HIGH[:log], or why not.
std::optional<SweepRange> parseRange(const std::string& text, std::string& why) {
  std::string body = text;
  SweepRange range;
  // The suffix goes first, so that the text after the dots is the bare upper bound.
  if (body.size() > 4 && body.compare(body.size() - 4, 4, ":log") == 0) {
    range.log = true;
    body.resize(body.size() - 4);
  }
  // The caller has already found ".." in the text, and without it dots + 2 would wrap round.
  const size_t dots = body.find("..");
  const std::string lowText = body.substr(0, dots);
  const std::string highText = body.substr(dots + 2);
  const auto low = bound(lowText);
  const auto high = bound(highText);
  if (!low || !high) {
    why = "a range is LOW..HIGH or LOW..HIGH:log, with two numbers";
    return std::nullopt;
  }
  // Equal bounds pass, and every draw then gives that one number.
  if (*low > *high) {
    why = "a range goes up, from LOW to HIGH";
    return std::nullopt;
  }
  if (range.log && *low <= 0.0) {
    why = "a range on a log scale needs LOW above 0";
    return std::nullopt;
  }
  range.low = *low;
  range.high = *high;
  // One bound with a point or an exponent is enough for fractions: 1..10 draws whole numbers,
  // 1..10.0 does not.
  range.whole = writtenWhole(lowText) && writtenWhole(highText);
  if (range.whole && (std::fabs(range.low) > 2e9 || std::fabs(range.high) > 2e9)) {
    why = "whole numbers of a range are at most 2000000000";
    return std::nullopt;
  }
  return range;
}

// What the network file reader could not tell from the lines the value becomes: a
// character that would end the value early or start another key.
bool plainValue(const std::string& value) {
  // Read as unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not count as negative and
  // fall below 0x20.
  for (unsigned char c : value)
    if (c == '[' || c == ']' || c == '%' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// splitmix64: the same draws from a seed on every machine.
struct Draws {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits are as many as a double holds exactly, so the largest result is 1 - 2^-53 and
  // never rounds up to 1.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
};

// Takes exactly one number from the draws, whichever kind of range it is. On a log scale the draw
// is even in the logarithm: 1..100 with u = 0.5 gives 10, not about 50.
std::string drawn(const SweepRange& r, Draws& draws) {
  const double u = draws.unit();
  char text[64];
  // Without log, the + 1.0 gives HIGH as wide a share as the others: for 1..3, u = 0.5 gives 1 +
  // floor(1.5) = 2, and u from 2/3 up gives 3.
  if (r.whole) {
    long long value = 0;
    if (r.log)
      value = std::llround(std::exp(std::log(r.low) + u * (std::log(r.high) - std::log(r.low))));
    else
      value = static_cast<long long>(r.low) + static_cast<long long>(std::floor(u * (r.high - r.low + 1.0)));
    value = std::clamp(value, static_cast<long long>(r.low), static_cast<long long>(r.high));
    std::snprintf(text, sizeof text, "%lld", value);
  } else {
    const double value =
        r.log ? std::exp(std::log(r.low) + u * (std::log(r.high) - std::log(r.low))) : r.low + u * (r.high - r.low);
    // exp(log(x)) can land just outside the bounds through rounding, hence the clamp before
    // printing.
    std::snprintf(text, sizeof text, "%g", std::clamp(value, r.low, r.high));
  }
  return text;
}

}  // namespace

// Stops at the first item it refuses, and `problem` is written only then. Each item is split at
// its first '=', so a value may hold further ones.
std::optional<SweepValues> parseSweepValues(std::string_view text, bool random, std::string& problem) {
  SweepValues swept;
  std::set<std::string> names;
  size_t at = 0;
  auto refuse = [&](const std::string& item, const std::string& why) -> std::optional<SweepValues> {
    problem = std::string("--sweep ").append(item).append(": ").append(why);
    return std::nullopt;
  };
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
    const std::string item(text.substr(start, end - start));
    at = end;
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return refuse(item, "not KEY=VALUES, such as GAIN=0.1,0.3");
    SweepKey key;
    key.name = upper(item.substr(0, eq));
    const std::string values = item.substr(eq + 1);
    if (!isNetworkKey(key.name)) return refuse(item, key.name + " is no key of a network file");
    for (const char* data : kDataKeys)
      if (key.name == data)
        return refuse(item, std::string("[").append(key.name).append(
                                "] names the data; a sweep varies the settings it is trained with"));
    if (key.name == "LAYERS")
      return refuse(item, "the layer count comes with the sizes: LAYERDATA=64-16-10 is 3 layers");
    // Compared after upper-casing, so "gain=0.1 GAIN=0.3" is refused too.
    if (!names.insert(key.name).second) return refuse(item, key.name + " is given twice");
    if (values.empty()) return refuse(item, "no value");
    // Looked for in the whole list before it is split at commas, so a range cannot be one entry
    // among listed values.
    if (values.find("..") != std::string::npos) {
      if (!random) return refuse(item, "a range is drawn from by --sweep-random K; a grid lists its values");
      if (key.name == "LAYERDATA") return refuse(item, "the sizes are listed, not drawn from a range");
      std::string why;
      key.range = parseRange(values, why);
      if (!key.range) return refuse(item, why);
      // This single entry also makes the key count as one value in gridSize.
      key.values = {values};  // as written, for the sweep's text
      swept.keys.push_back(std::move(key));
      continue;
    }
    std::set<std::string> seen;
    for (const std::string& value : split(values, ',')) {
      if (value.empty()) return refuse(item, "an empty value");
      if (!plainValue(value))
        return refuse(item, std::string("the value '").append(value).append("' holds [, ], % or a control character"));
      if (key.name == "LAYERDATA")
        for (const std::string& size : split(value, '-'))
          if (size.empty()) return refuse(item, std::string("the sizes of a value are written 64-16-10, not ") + value);
      // Values are compared as written: 0.1 and 0.10 are two values.
      if (!seen.insert(value).second)
        return refuse(item, std::string("the value ").append(value).append(" is given twice"));
      key.values.push_back(value);
    }
    swept.keys.push_back(std::move(key));
  }
  if (swept.keys.empty()) {
    problem = "--sweep needs KEY=VALUES, such as GAIN=0.1,0.3";
    return std::nullopt;
  }
  return swept;
}

std::string sweptText(const SweepValues& swept) {
  std::string text;
  for (const SweepKey& key : swept.keys) {
    if (!text.empty()) text += ' ';
    text += key.name + '=';
    for (size_t i = 0; i < key.values.size(); ++i) {
      if (i > 0) text += ',';
      text += key.values[i];
    }
  }
  return text;
}

// Dividing before multiplying keeps the product from overflowing. With `most` 10 and lists of 3
// and 4 values, 3 passes, then 3 > 10 / 4 = 2 gives nullopt.
std::optional<uint64_t> gridSize(const SweepValues& swept, uint64_t most) {
  uint64_t size = 1;
  for (const SweepKey& key : swept.keys) {
    const uint64_t n = key.values.size();
    if (n == 0 || size > most / n) return std::nullopt;
    size *= n;
  }
  return size;
}

std::vector<Combination> gridCombinations(const SweepValues& swept) {
  // Starts from one empty combination, which each key extends by each of its values; starting from
  // none would leave the result empty.
  std::vector<Combination> all(1);
  for (const SweepKey& key : swept.keys) {
    std::vector<Combination> next;
    next.reserve(all.size() * key.values.size());
    for (const Combination& c : all)
      for (const std::string& value : key.values) {
        next.push_back(c);
        next.back().emplace_back(key.name, value);
      }
    all = std::move(next);
  }
  return all;
}

// Each key takes one draw, combination by combination, so a larger count with the same keys and
// seed begins with the same combinations. Repeats are not removed.
std::vector<Combination> randomCombinations(const SweepValues& swept, uint32_t count, uint32_t seed) {
  Draws draws{seed};
  std::vector<Combination> all(count);
  for (Combination& c : all)
    for (const SweepKey& key : swept.keys) {
      if (key.range) {
        c.emplace_back(key.name, drawn(*key.range, draws));
        continue;
      }
      // At least 1, since the parser refuses a key without values; with 0, n - 1 would wrap. For
      // three values, u = 0.5 picks index 1.
      const size_t n = key.values.size();
      c.emplace_back(key.name, key.values[std::min(n - 1, static_cast<size_t>(draws.unit() * static_cast<double>(n)))]);
    }
  return all;
}

std::string combinationText(const Combination& combination) {
  std::string text;
  for (const auto& [key, value] : combination) {
    if (!text.empty()) text += ' ';
    text.append(key).append("=").append(value);
  }
  return text;
}

std::string networkKeys(const Combination& combination) {
  std::string text;
  for (const auto& [key, value] : combination) {
    if (key != "LAYERDATA") {
      text.append("[").append(key).append("] ").append(value).append("\r\n");
      continue;
    }
    const std::vector<std::string> sizes = split(value, '-');
    // The count is taken from the sizes themselves, so the two lines cannot disagree; this is why
    // the parser refuses LAYERS as a key.
    text.append("[LAYERS] ").append(std::to_string(sizes.size())).append("\r\n[LAYERDATA]");
    for (const std::string& size : sizes) text.append(" ").append(size);
    text += "\r\n";
  }
  return text;
}

}  // namespace corvalo
