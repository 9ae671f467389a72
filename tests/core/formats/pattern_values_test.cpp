// The values of a pattern file read in byte ranges on several threads against the same
// data read from start to end by one reader: the same tokens, the same bits, the same
// first bad token and the same start of an incomplete last pattern, wherever the ranges
// cut the file.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/pattern_values.h"
#include "core/formats/text_reader.h"
#include "temp_dir.h"

namespace corvalo::test {
namespace {

// Everything a reading gives.
struct Outcome {
  uint64_t tokens = 0;
  std::vector<float> values;
  std::optional<TextReader::BadToken> bad;
  uint64_t restStart = 0;
};

// The values of whole patterns of `per` values, of which the first `kept` are kept, each
// pattern taking `stride` places.
Outcome inRanges(const std::string& path, uint64_t dataStart, size_t ranges, uint64_t per, uint64_t kept,
                 uint64_t stride) {
  Outcome o;
  PatternValues data(path, dataStart, ranges);
  const auto any = [](uint64_t, uint64_t) { return true; };
  EXPECT_EQ(data.count(any), PatternValues::Status::Ok);
  o.tokens = data.tokens();
  const uint64_t patterns = o.tokens / per;
  // Places no value is stored in keep their mark.
  o.values.assign(patterns * stride, -7.0f);
  const PatternValues::Reading read = data.read({o.values.data(), patterns, per, kept, stride}, any);
  EXPECT_EQ(read.status, PatternValues::Status::Ok);
  o.bad = read.bad;
  o.restStart = read.restStart;
  return o;
}

// The same by one reader from the start of the data, a token at a time.
Outcome oneReader(const std::string& path, uint64_t dataStart, uint64_t per, uint64_t kept, uint64_t stride) {
  Outcome o;
  TextReader in;
  EXPECT_TRUE(in.open(path));
  in.seek(dataStart);
  o.tokens = countNumbers(in);
  const uint64_t patterns = o.tokens / per;
  o.values.assign(patterns * stride, -7.0f);
  in.seek(dataStart);
  for (uint64_t i = 0; i < o.tokens; ++i) {
    if (i == patterns * per) o.restStart = in.nextTokenOffset();
    float v = 0;
    if (!readNumber(in, v)) {
      if (in.badToken()) o.bad = *in.badToken();
      break;
    }
    if (i < patterns * per && i % per < kept) o.values[i / per * stride + i % per] = v;
  }
  return o;
}

void expectSame(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.tokens, b.tokens);
  ASSERT_EQ(a.bad.has_value(), b.bad.has_value());
  if (a.bad) {
    EXPECT_EQ(a.bad->offset, b.bad->offset);
    EXPECT_EQ(a.bad->text, b.bad->text);
    EXPECT_EQ(a.bad->tooLong, b.bad->tooLong);
    return;  // the values of a refused file are not kept
  }
  EXPECT_EQ(a.restStart, b.restStart);
  ASSERT_EQ(a.values.size(), b.values.size());
  EXPECT_TRUE(a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0);
}

// Numbers of every form the fast paths take apart (digits, points, signs, exponents,
// long mantissas, rounding cases), separated every way.
std::string manyValues(int n) {
  const char* forms[] = {"0",
                         "1",
                         "0.3125",
                         "-0.5",
                         "7.",
                         ".25",
                         "+3",
                         "-0",
                         "1e-3",
                         "2.5E+4",
                         "123456789012345",
                         "0.1000000000000000055511151231257827",
                         "3.4028235e38",
                         "1e-46",
                         "0.333333333333",
                         "65504.0001"};
  const char* gaps[] = {" ", "\n", "\r\n", ",", "\t", "  ;", " % ", "\r"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += forms[(i * 7) % (sizeof forms / sizeof *forms)];
    s += gaps[(i * 3) % (sizeof gaps / sizeof *gaps)];
  }
  return s;
}

TEST(PatternValues, RangesReadWhatOneReaderReads) {
  TempDir dir;
  const std::string header = "[INPUTS] 2\n[OUTPUTS] 1\n";
  const std::string good = manyValues(300);
  struct Case {
    const char* name;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"whole patterns", good},
      {"an incomplete last pattern", good + "4 5"},
      {"no values", ""},
      {"separators only", " \n\r\n ,, "},
      {"a word", good + "1 x 2 " + good},
      {"two bad tokens: the first in the file is told", good + " nan " + good + " y " + good},
      {"a bad token near the start, another far on", "1 2 3 4 -inf 6 " + good + good + good + " 0x10"},
      {"a bad token after the last whole pattern", good + "4 pattern"},
      {"a number longer than 49 characters", good + std::string(60, '1') + " 1"},
      {"a long token that spans ranges", good + std::string(3000, '2') + " " + good},
      {"a long number that is no number", good + std::string(200, '1') + "x" + good},
      {"a byte order mark inside", good +
                                       "1 \xEF\xBB\xBF"
                                       "2 " +
                                       good},
      {"1.2.3", good + "1.2.3 " + good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("t.trn", header + c.data);
    // As a training set (every value kept, in file order) and as a testing set of two
    // inputs that skips the target and leaves room for one output.
    for (const auto& [per, kept, stride] :
         {std::array<uint64_t, 3>{3, 3, 3}, std::array<uint64_t, 3>{3, 2, 3}, std::array<uint64_t, 3>{5, 1, 2}}) {
      const Outcome one = oneReader(path, header.size(), per, kept, stride);
      for (size_t ranges = 1; ranges <= 13; ++ranges) {
        SCOPED_TRACE("ranges " + std::to_string(ranges) + ", per " + std::to_string(per) + ", kept " +
                     std::to_string(kept));
        expectSame(inRanges(path, header.size(), ranges, per, kept, stride), one);
      }
    }
  }
}

TEST(PatternValues, KeptValuesLandInTheirPlaces) {
  TempDir dir;
  const std::string path = dir.write("t.tst", "[INPUTS] 2\n1 2 9\n3 4 9\n5 6 9\n7");
  const Outcome o = inRanges(path, 10, 3, 3, 2, 4);
  EXPECT_EQ(o.tokens, 10u);
  EXPECT_EQ(o.values, (std::vector<float>{1, 2, -7, -7, 3, 4, -7, -7, 5, 6, -7, -7}));
  EXPECT_EQ(o.restStart, 29u) << "where the 7 begins";
  EXPECT_FALSE(o.bad);
}

TEST(PatternValues, CancelStopsEitherPass) {
  TempDir dir;
  const std::string path = dir.write("t.trn", "[INPUTS] 1\n[OUTPUTS] 1\n" + manyValues(200000));
  for (bool inCount : {true, false}) {
    SCOPED_TRACE(inCount ? "counting" : "reading");
    PatternValues data(path, 23, 1);
    int calls = 0;
    const auto cancel = [&](uint64_t, uint64_t) { return ++calls < 2; };
    const auto any = [](uint64_t, uint64_t) { return true; };
    if (inCount) {
      EXPECT_EQ(data.count(cancel), PatternValues::Status::Cancelled);
    } else {
      ASSERT_EQ(data.count(any), PatternValues::Status::Ok);
      std::vector<float> values(data.tokens());
      EXPECT_EQ(data.read({values.data(), data.tokens() / 2, 2, 2, 2}, cancel).status,
                PatternValues::Status::Cancelled);
    }
    EXPECT_EQ(calls, 2) << "no report after the one that cancelled";
  }
}

}  // namespace
}  // namespace corvalo::test
