// The text layer: the buffered reader, the token rules and the writers.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/file_error.h"
#include "core/formats/text_reader.h"
#include "core/formats/text_writer.h"
#include "temp_dir.h"

namespace corvalo::test {
namespace {

// A reader over `content`, through a real file.
class Source {
 public:
  explicit Source(const std::string& content) { EXPECT_TRUE(reader.open(dir_.write("in.txt", content))); }
  TextReader reader;

 private:
  TempDir dir_;
};

std::string rest(TextReader& in) {
  std::string s;
  for (int c = in.get(); c != TextReader::kEnd; c = in.get()) s.push_back(static_cast<char>(c));
  return s;
}

// ---- TextReader -------------------------------------------------------------------

TEST(TextReader, EndSetsEndAndFailUntilCleared) {
  Source src("ab");
  TextReader& in = src.reader;
  EXPECT_EQ(in.get(), 'a');
  EXPECT_EQ(in.peek(), 'b');
  EXPECT_EQ(in.get(), 'b');
  EXPECT_FALSE(in.eof());
  EXPECT_EQ(in.peek(), TextReader::kEnd);
  EXPECT_FALSE(in.eof()) << "peek does not change the state";
  EXPECT_EQ(in.get(), TextReader::kEnd);
  EXPECT_TRUE(in.eof());
  EXPECT_TRUE(in.fail());
  in.clear();
  EXPECT_FALSE(in.fail());
  EXPECT_TRUE(in.rewind());
  EXPECT_EQ(rest(in), "ab");
}

TEST(TextReader, FailedReaderReadsNothingUntilCleared) {
  Source src("xyz");
  TextReader& in = src.reader;
  in.setFail();
  EXPECT_EQ(in.get(), TextReader::kEnd);
  EXPECT_EQ(in.peek(), TextReader::kEnd);
  in.clear();
  EXPECT_EQ(in.get(), 'x');
}

TEST(TextReader, UngetAndPeekWorkAcrossBufferRefills) {
  // Three full buffers and a bit, with a distinct byte at every position.
  std::string content;
  for (size_t i = 0; i < 3 * TextReader::kBufferSize + 17; ++i) content.push_back(static_cast<char>('a' + i % 23));
  Source src(content);
  TextReader& in = src.reader;
  for (size_t i = 0; i < content.size(); ++i) {
    ASSERT_EQ(in.peek(), static_cast<unsigned char>(content[i])) << i;
    int c = in.get();
    ASSERT_EQ(c, static_cast<unsigned char>(content[i])) << i;
    if (i % 4099 == 0 || i % TextReader::kBufferSize == TextReader::kBufferSize - 1) {
      in.unget();
      ASSERT_EQ(in.get(), c) << "unget at " << i;
    }
  }
  EXPECT_EQ(in.get(), TextReader::kEnd);
  EXPECT_TRUE(in.rewind());
  EXPECT_EQ(rest(in), content);
}

// Notepad and Excel begin a UTF-8 file with a byte order mark: not part of the text,
// but counted by the offsets, which stay the file's.
TEST(TextReader, ALeadingByteOrderMarkIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string content, text;
    uint64_t start;  // position() after open
  } cases[] = {
      {mark + "[INPUTS] 2", "[INPUTS] 2", 3},
      {mark, "", 3},
      {"\xEF\xBB", "\xEF\xBB", 0},         // cut: no mark
      {"x" + mark, "x" + mark, 0},         // only at the start
      {mark + mark + "1", mark + "1", 3},  // once
      {mark + std::string(TextReader::kBufferSize, 'a'), std::string(TextReader::kBufferSize, 'a'), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 8));
    Source src(c.content);
    TextReader& in = src.reader;
    EXPECT_EQ(in.position(), c.start);
    EXPECT_EQ(rest(in), c.text);
    EXPECT_EQ(in.position(), c.content.size());
    ASSERT_TRUE(in.rewind());
    EXPECT_EQ(in.position(), c.start);
    EXPECT_EQ(rest(in), c.text) << "after a rewind too";
  }
  TempDir dir;
  const std::string path = dir.write("m.txt", mark + "a\nb\nc");
  EXPECT_EQ(lineAt(path, 3), 1u);
  EXPECT_EQ(lineAt(path, 5), 2u);
  EXPECT_EQ(lineAt(path, 6), 2u);
  EXPECT_EQ(lineAt(path, 7), 3u);
}

TEST(TextReader, MissingFileDoesNotOpen) {
  TempDir dir;
  TextReader in;
  EXPECT_FALSE(in.open(dir.path("none.trn")));
  EXPECT_FALSE(in.isOpen());
  EXPECT_EQ(in.get(), TextReader::kEnd);
  const auto& error = in.openError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, dir.path("none.trn"));
  EXPECT_EQ(error->reason, "No such file or directory");
}

// Sessions on other threads (trials side by side) each see their own failure: a failed
// open stays with its reader, and an open that succeeds clears it.
TEST(TextReader, AFailureStaysWithItsReader) {
  TempDir dir;
  TextReader in;
  ASSERT_FALSE(in.open(dir.path("mine.trn")));
  std::optional<FileError> seenByOther;
  std::thread other([&] {
    TextReader theirs;
    EXPECT_FALSE(theirs.open(dir.path("theirs.trn")));
    seenByOther = theirs.openError();
  });
  other.join();
  ASSERT_TRUE(seenByOther);
  EXPECT_EQ(seenByOther->path, dir.path("theirs.trn"));
  ASSERT_TRUE(in.openError());
  EXPECT_EQ(in.openError()->path, dir.path("mine.trn"));
  ASSERT_TRUE(in.open(dir.write("there.trn", "1")));
  EXPECT_FALSE(in.openError());
}

// A directory, a device that never ends and a FIFO without a writer are refused at
// once; before, the device made the readers spin and the FIFO blocked the open.
TEST(TextReader, OnlyRegularFilesOpen) {
  TempDir dir;
  const std::string fifo = dir.path("pipe.trn");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.dir().string(), "Is a directory"},
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
  };
  for (const auto& c : cases) {
    TextReader in;
    EXPECT_FALSE(in.open(c.path)) << c.path;
    EXPECT_FALSE(in.isOpen()) << c.path;
    const auto& error = in.openError();
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(error->reason, c.reason) << c.path;
  }
  TextReader in;
  EXPECT_TRUE(in.open(dir.write("plain.trn", "1 2")));
  EXPECT_FALSE(in.openError());
  EXPECT_EQ(rest(in), "1 2");
}

// ---- number tokens ----------------------------------------------------------------

float viaStrtod(const std::string& token) { return static_cast<float>(std::strtod(token.c_str(), nullptr)); }

// A decimal number by strtod's rule: it takes the whole token, which holds no letter but
// e (strtod also reads hexadecimal, "inf" and "nan").
bool strtodTakesAll(const std::string& token) {
  if (token.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  return !token.empty() && end == token.c_str() + token.size();
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ReadNumber, DecimalsConvertLikeStrtod) {
  struct Case {
    const char* text;
    float expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"0.5", 0.5f},      {"-3", -3.0f},     {"+2.25", 2.25f}, {".5", 0.5f},     {"5.", 5.0f},  {"1e3", 1000.0f},
      {"1E-2", 0.01f},    {"1e+2", 100.0f},  {"1e999", inf},   {"-1e999", -inf}, {"1e39", inf}, {"1e-999", 0.0f},
      {"-1e-999", -0.0f}, {"1e-40", 1e-40f}, {"00012", 12.0f}, {"0.1", 0.1f},    {"-0", -0.0f}, {"-.5e1", -5.0f},
  };
  for (const Case& c : cases) {
    Source src(c.text);
    float value = 123.0f;
    EXPECT_TRUE(readNumber(src.reader, value)) << c.text;
    EXPECT_TRUE(sameFloat(value, c.expected)) << c.text << " gave " << value;
    EXPECT_TRUE(sameFloat(value, viaStrtod(c.text))) << c.text;
    EXPECT_EQ(src.reader.badToken(), nullptr) << c.text;
  }
}

// Each of these once read as a number, as a separator or as part of one: "nan" and "inf"
// shifted the values after them, "1.2.3" gave 1.2, "x" vanished.
TEST(ReadNumber, TokensThatAreNoNumbersStopTheReader) {
  const char* tokens[] = {"nan",   "NaN", "inf",   "-inf",  "Infinity", "x",        "abc",   "1e",
                          "1e+",   "--1", "+-1",   "1.2.3", "e",        "-",        "+",     ".",
                          "3e2e1", "1-2", "0x1p3", "1_000", "+.e5",     "\xc3\xa9", "12abc", "_"};
  for (const char* token : tokens) {
    Source src(std::string("7 ") + token + " 8");
    float values[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(readNumbers(src.reader, values, 3), 1u) << token;
    EXPECT_EQ(values[0], 7.0f) << token;
    ASSERT_NE(src.reader.badToken(), nullptr) << token;
    EXPECT_EQ(src.reader.badToken()->text, token);
    EXPECT_EQ(src.reader.badToken()->offset, 2u) << token;
    EXPECT_FALSE(src.reader.badToken()->tooLong) << token;
    EXPECT_TRUE(src.reader.fail()) << token;
    float v = 0.0f;
    EXPECT_FALSE(readNumber(src.reader, v)) << token << ": nothing after it is read";
  }
}

TEST(ReadNumber, AgreesWithStrtodOnRandomTokens) {
  std::mt19937 gen(12345);
  const char alphabet[] = "0123456789.-+Ee000111999";
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  std::uniform_int_distribution<size_t> length(1, kMaxTokenLength);
  size_t numbers = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string token;
    size_t len = length(gen);
    for (size_t i = 0; i < len; ++i) token.push_back(alphabet[pick(gen)]);
    float got = -7.0f;
    const bool number = convertNumber(token.data(), token.size(), got);
    ASSERT_EQ(number, strtodTakesAll(token)) << token;
    if (number) {
      ASSERT_TRUE(sameFloat(got, viaStrtod(token))) << token;
      ++numbers;
    } else {
      ASSERT_EQ(got, -7.0f) << token << ": the target is left";
    }
  }
  EXPECT_GT(numbers, 1000u);
  // Plain decimals: digits with at most one point, of every length around the fast path.
  std::uniform_int_distribution<int> digit(0, 9);
  for (int n = 0; n < 50000; ++n) {
    std::string token = n % 3 == 0 ? "-" : "";
    int count = 1 + n % 20;
    int point = static_cast<int>(gen() % static_cast<unsigned>(count + 2)) - 1;  // -1: none
    for (int i = 0; i < count; ++i) {
      if (i == point) token += '.';
      token += static_cast<char>('0' + digit(gen));
    }
    if (point == count) token += '.';
    float got = 0.0f;
    ASSERT_TRUE(convertNumber(token.data(), token.size(), got)) << token;
    ASSERT_TRUE(sameFloat(got, viaStrtod(token))) << token;
  }
  // Decimals with an exponent, of every magnitude.
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-50, 50);
  for (int n = 0; n < 20000; ++n) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*ge%d", 1 + n % 17, mantissa(gen), exponent(gen));
    if (std::strchr(text, 'e') != std::strrchr(text, 'e')) continue;  // %g chose an exponent itself
    float got = 0.0f;
    ASSERT_TRUE(convertNumber(text, std::strlen(text), got)) << text;
    ASSERT_TRUE(sameFloat(got, viaStrtod(text))) << text;
  }
}

TEST(ReadNumber, SeparatorsAndLongTokens) {
  // White space and punctuation separate; a number of 49 characters is read, one of 50
  // is refused (it was cut in two).
  const std::string longest = "0." + std::string(46, '0') + "5";
  const std::string tooLong = "0." + std::string(47, '0') + "5";
  Source src(",1;\t2%3\n\n(4)/[5] " + longest + " " + tooLong + " 7");
  std::vector<float> values;
  float v;
  while (readNumber(src.reader, v)) values.push_back(v);
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 5, viaStrtod(longest)}));
  const TextReader::BadToken* bad = src.reader.badToken();
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(bad->tooLong);
  EXPECT_EQ(bad->text, tooLong.substr(0, kMaxTokenLength) + "...");
  EXPECT_EQ(bad->offset, 17u + longest.size() + 1);
}

TEST(ReadNumber, FailsOnlyAtTheEndAndKeepsTarget) {
  Source src("  12");
  float v = 0.0f;
  EXPECT_TRUE(readNumber(src.reader, v));
  EXPECT_EQ(v, 12.0f);
  EXPECT_FALSE(src.reader.fail()) << "a token that ends the file is complete";
  v = 5.0f;
  EXPECT_FALSE(readNumber(src.reader, v));
  EXPECT_EQ(v, 5.0f);
  EXPECT_TRUE(src.reader.fail());
  EXPECT_EQ(src.reader.badToken(), nullptr) << "the end is no bad token";
}

// The token rule byte by byte, as the reader documents it: runs of letters, digits,
// ". + - _" and bytes from 0x80 are tokens; everything else separates.
bool isTokenByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '-' || c == '+' || c == '_' || u >= 0x80;
}

struct Token {
  std::string text;
  size_t offset;
};

std::vector<Token> referenceTokens(const std::string& text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (!isTokenByte(text[i])) {
      ++i;
      continue;
    }
    Token token{"", i};
    while (i < text.size() && isTokenByte(text[i])) token.text += text[i++];
    tokens.push_back(token);
  }
  return tokens;
}

// Reads `text` three ways (readNumber, readNumbers in chunks of several sizes,
// countNumbers) and checks each against the reference rule with strtod narrowed to
// float: every token up to the first one that is no number of at most 49 characters,
// where both readers stop with that token noted. After each chunk both readers stand at
// the same place.
void expectReadLikeReference(const std::string& text, const std::string& what) {
  const std::vector<Token> tokens = referenceTokens(text);
  size_t good = 0;
  while (good < tokens.size() && tokens[good].text.size() <= kMaxTokenLength && strtodTakesAll(tokens[good].text))
    ++good;
  Source values(text), chunks(text), counted(text);
  const size_t sizes[] = {1, 7, 64, 3, 10, 200, 2};
  std::vector<float> chunk;
  size_t inChunk = 0, chunkIndex = 0;
  for (size_t i = 0; i < good; ++i) {
    float v = 0.0f;
    const std::string& token = tokens[i].text;
    ASSERT_TRUE(readNumber(values.reader, v)) << what << ": token " << i << " " << token;
    ASSERT_TRUE(sameFloat(v, viaStrtod(token))) << what << ": token " << i << " '" << token << "' gave " << v;
    if (inChunk == chunk.size()) {
      const size_t want = std::min(sizes[chunkIndex++ % std::size(sizes)], good - i);
      chunk.assign(want, -1.0f);
      ASSERT_EQ(readNumbers(chunks.reader, chunk.data(), want), want) << what << ": token " << i;
      inChunk = 0;
    }
    ASSERT_TRUE(sameFloat(chunk[inChunk], v))
        << what << ": token " << i << " '" << token << "' in a chunk gave " << chunk[inChunk];
    if (++inChunk == chunk.size()) {
      ASSERT_EQ(chunks.reader.position(), values.reader.position()) << what << ": token " << i;
    }
  }
  float v = 0.0f;
  EXPECT_FALSE(readNumber(values.reader, v)) << what;
  EXPECT_EQ(readNumbers(chunks.reader, &v, 1), 0u) << what;
  for (TextReader* reader : {&values.reader, &chunks.reader}) {
    const TextReader::BadToken* bad = reader->badToken();
    if (good == tokens.size()) {
      EXPECT_EQ(bad, nullptr) << what;
      continue;
    }
    ASSERT_NE(bad, nullptr) << what;
    const Token& expected = tokens[good];
    const bool tooLong = expected.text.size() > kMaxTokenLength;
    EXPECT_EQ(bad->offset, expected.offset) << what;
    EXPECT_EQ(bad->tooLong, tooLong) << what;
    EXPECT_EQ(bad->text, tooLong ? expected.text.substr(0, kMaxTokenLength) + "..." : expected.text) << what;
  }
  EXPECT_EQ(countNumbers(counted.reader), tokens.size()) << what;
  EXPECT_TRUE(counted.reader.fail()) << what << ": the count leaves the reader at the end";
}

// Number forms where a conversion can go wrong, each checked at every offset from a
// buffer refill: in place, and split by the refill.
TEST(ReadNumber, HardFormsAgreeWithStrtodAnywhereInTheBuffer) {
  const char* numbers[] = {
      // subnormals and the float range's ends
      "1.4e-45",
      "7.006492321624085e-46",
      "7.006492321624086e-46",
      "1e-45",
      "1.17549435e-38",
      "1.1754942e-38",
      "3.4028235e38",
      "3.4028236e38",
      "3.40282357e38",
      "3.4028234664e38",
      "4.9406564584124654e-324",
      "2.2250738585072011e-308",
      "1e-310",
      // 9 to 17 digit mantissas
      "0.123456789",
      "1.23456789012",
      "9007199254740993",
      "0.30000000000000004",
      "123456789012345678",
      "1.00000005960464477",
      "0.999999999999999999",
      "33554431.5",
      // halfway between two floats, and just off it; 16777217.000000001 is the double
      // 16777217, which rounds to even as a float
      "16777217",
      "16777217.000000001",
      "16777219",
      "16777218.999999999",
      "0.50000001",
      "1.000000059604644775390625",
      "1.0000000596046448",
      "1.0000000596046447",
      // huge and tiny exponents, and exponents with many digits
      "1e38",
      "1e39",
      "-1e39",
      "1e400",
      "1e-400",
      "-1e-400",
      "1e9999999999999999999",
      "1e-9999999999999999999",
      "0.000000000000000000000000000000000001e36",
      "1E+10",
      // signs, points, leading zeros
      "+1.5",
      "-0",
      "+0",
      "-0.0",
      "0000000000000000000012.5",
      "-000.000",
      "007",
      ".5",
      "-.5",
      "+.5",
      "5.",
      "-5.",
      // plain decimals at the edge of the exact path: 15 and 16 digits
      "123456789012345",
      "1234567890123456",
      "0.12345678901234",
      "0.123456789012345",
      "-99999999999999.9",
      "999999999999999.",
      "0.000000000000001",
      // the longest numbers
      "1234567890123456789012345678901234567890123456789",
      "0.00000000000000000000000000000000000000000000001",
  };
  // Each stops the reader where it stands.
  const char* noNumbers[] = {
      "+-2",
      "--3",
      ".",
      "-.",
      "1..2",
      "1.2.3",
      "-1-2",
      "1+2",
      "1e",
      "1E",
      "1e+",
      "1e-",
      "e5",
      "-e",
      ".e1",
      "3e2e1",
      "1ee2",
      "x1.5",
      "1.5x",
      "abc2.5def",
      "0x1p3",
      "inf",
      "-inf",
      "nan",
      "infinity",
      "12345678901234567890123456789012345678901234567890",
      "-11111111111111111111111111111111111111111111111111111111111111111111111",
  };
  std::string all;
  for (const char* f : numbers) {
    all += f;
    all += ' ';
  }
  for (size_t offset = 0; offset < 60; ++offset) {
    // The buffer holds kBufferSize bytes: these tokens begin about 60 bytes before a refill.
    std::string text(TextReader::kBufferSize - 60 + offset, ' ');
    text += all;
    text += "\n";
    expectReadLikeReference(text, "offset " + std::to_string(offset));
  }
  expectReadLikeReference(all, "at the start");
  for (const char* bad : noNumbers)
    for (size_t offset : {size_t{0}, size_t{40}, size_t{59}, size_t{62}, size_t{63}, size_t{70}}) {
      std::string text(TextReader::kBufferSize - 64 + offset, ' ');
      expectReadLikeReference(text + "1 2 " + bad + " 3\n", std::string(bad) + " at " + std::to_string(offset));
    }
}

// Files of numbers in the program's format and others, each with one token that is no
// number somewhere (or none).
TEST(ReadNumber, RandomFilesAgreeWithStrtod) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const char separators[] = " ,;\n\r\t%[]/";
  const char* noNumbers[] = {"nan", "x", "1.2.3", "1e"};
  const std::string longRun(80, '7');
  for (int file = 0; file < 8; ++file) {
    std::string text = "\n\n";
    while (text.size() < 3 * TextReader::kBufferSize + 1000) {
      char buffer[64];
      switch (gen() % 5) {
        case 0:  // the program's own format
          text += formatGeneral(unit(gen));
          break;
        case 1: {  // any float, all digits
          uint32_t bits = static_cast<uint32_t>(gen());
          float v;
          std::memcpy(&v, &bits, sizeof v);
          std::snprintf(buffer, sizeof buffer, "%.9g", std::isfinite(v) ? static_cast<double>(v) : 1.5);
          text += buffer;
          break;
        }
        case 2:  // plain decimals of 1 to 20 digits
          std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(gen() % 12),
                        (gen() % 2 ? -1.0 : 1.0) * static_cast<double>(gen() % 100000000));
          text += buffer;
          break;
        default:  // small integers, like grey levels and classes
          text += std::to_string(gen() % 17);
          break;
      }
      size_t count = gen() % 3 == 0 ? 1 + gen() % 3 : 1;
      for (size_t i = 0; i < count; ++i) text += separators[gen() % (sizeof separators - 1)];
    }
    if (file > 0) {
      const size_t at = text.find(' ', gen() % text.size());
      if (at != std::string::npos) text.insert(at + 1, (file == 5 ? longRun : std::string(noNumbers[file % 4])) + " ");
    }
    expectReadLikeReference(text, "file " + std::to_string(file));
  }
}

// The fuzzers' inputs are the strangest files we have.
TEST(ReadNumber, FuzzCorporaAgreeWithStrtod) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CORVALO_FUZZ_CORPUS_DIR)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = readAll(entry.path().string());
    expectReadLikeReference(text, entry.path().string());
    // And from the values on, past the header.
    const size_t header = text.find("\n", text.find("]") == std::string::npos ? 0 : text.rfind("]"));
    if (header != std::string::npos) expectReadLikeReference(text.substr(header), entry.path().string() + " values");
    ++files;
  }
  EXPECT_GT(files, 0u);
}

TEST(ConvertInteger, DecimalDigitsOnly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t expected;
  };
  const Case cases[] = {
      {"42", true, 42},
      {"+7", true, 7},
      {"-5", true, -5},
      {"0100", true, 100},
      {"0", true, 0},
      {"99999999999", true, 99999999999},
      {"123456789012345678901234567890", true, int64_t{1} << 62},
      {"-123456789012345678901234567890", true, -(int64_t{1} << 62)},
      {"0x100", false, 0},
      {"1e3", false, 0},
      {"1.0", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(convertInteger(c.text, std::strlen(c.text), value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.expected) << c.text;
    }
  }
}

TEST(LineAt, CountsEveryKindOfLineEnd) {
  TempDir dir;
  const std::string path = dir.write("l.txt", "a\nb\r\nc\rd\n\ne");
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2},  {4, 2},
                                                 {5, 3}, {7, 4}, {9, 5}, {10, 6}, {99, 6}};
  for (auto [offset, line] : cases) EXPECT_EQ(lineAt(path, offset), line) << offset;
  EXPECT_EQ(lineAt(dir.path("none.txt"), 3), 0u);
}

// ---- integers and words -----------------------------------------------------------

// Header sizes are decimal whole numbers; anything else is refused with what stood there.
TEST(ReadSize, DecimalWholeNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    int32_t expected;  // 99: unchanged
    std::string found;
    uint64_t offset;
    int next;  // the character left in the reader
  };
  const Case cases[] = {
      {"42 ", true, 42, "", 0, ' '},
      {" \n\t 7,", true, 7, "", 0, ','},
      {"010", true, 10, "", 0, TextReader::kEnd},
      {"-5", true, -5, "", 0, TextReader::kEnd},
      {"+7%", true, 7, "", 0, '%'},
      {"99999999999", true, INT32_MAX, "", 0, TextReader::kEnd},
      {"-99999999999", true, INT32_MIN, "", 0, TextReader::kEnd},
      {"123456789012345678901234567890", true, INT32_MAX, "", 0, TextReader::kEnd},
      {"0x10", false, 99, "0x10", 0, TextReader::kEnd},
      {"  1e3 4", false, 99, "1e3", 2, ' '},
      {"1.5", false, 99, "1.5", 0, TextReader::kEnd},
      {"7x", false, 99, "7x", 0, TextReader::kEnd},
      {"abc\n", false, 99, "abc", 0, '\n'},
      {"-", false, 99, "-", 0, TextReader::kEnd},
      {"5-", false, 99, "5-", 0, TextReader::kEnd},
      {"#3 4", false, 99, "#3", 0, ' '},
      {"", false, 99, "", 0, TextReader::kEnd},
      {" \n ", false, 99, "", 0, TextReader::kEnd},
  };
  for (const Case& c : cases) {
    Source src(c.text);
    int32_t value = 99;
    SizeToken found;
    EXPECT_EQ(readSize(src.reader, value, &found), c.ok) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
    EXPECT_EQ(found.text, c.found) << c.text;
    if (!c.found.empty()) {
      EXPECT_EQ(found.offset, c.offset) << c.text;
    }
    EXPECT_EQ(src.reader.fail(), !c.ok) << c.text;
    src.reader.clear();
    EXPECT_EQ(src.reader.get(), c.next) << c.text;
  }
  Source longWord(std::string(500, 'w'));
  int32_t value = 0;
  SizeToken found;
  EXPECT_FALSE(readSize(longWord.reader, value, &found));
  EXPECT_EQ(found.text, std::string(kHeaderWordSize, 'w')) << "a long token is cut";
}

TEST(ReadWord, StopsBeforeWhiteSpaceAndBoundsLongWords) {
  Source src("  [INPUTS]xyz\n3 " + std::string(150, 'w') + "\tnext");
  char word[kHeaderWordSize];
  EXPECT_EQ(readWord(src.reader, word, sizeof word), 11u);
  EXPECT_STREQ(word, "[INPUTS]xyz");
  EXPECT_EQ(src.reader.peek(), '\n') << "the white space stays";
  int32_t n = 0;
  EXPECT_TRUE(readSize(src.reader, n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(readWord(src.reader, word, sizeof word), kHeaderWordSize - 1);
  EXPECT_EQ(std::string(word), std::string(kHeaderWordSize - 1, 'w'));
  EXPECT_EQ(src.reader.peek(), '\t') << "the rest of a long word is skipped";
  EXPECT_EQ(readWord(src.reader, word, sizeof word), 4u);
  EXPECT_STREQ(word, "next");
  EXPECT_FALSE(src.reader.fail());
  EXPECT_EQ(readWord(src.reader, word, sizeof word), 0u);
  EXPECT_STREQ(word, "");
  EXPECT_TRUE(src.reader.fail());
}

TEST(ValueFollows, LineEndsAndComments) {
  struct Case {
    const char* text;
    bool follows;
    int next;
  };
  const Case cases[] = {
      {"  3", true, '3'},
      {"\t \t3", true, '3'},
      {"\t%comment\n3", false, 'c'},
      {"\n3", false, '3'},
      {"\r\n3", false, '3'},
      {"\r3", false, '3'},
      {"  \r\n3", false, '3'},
      {"x", true, 'x'},
      {"", true, TextReader::kEnd},
      {"   ", true, TextReader::kEnd},
  };
  for (const Case& c : cases) {
    Source src(c.text);
    EXPECT_EQ(valueFollows(src.reader), c.follows) << c.text;
    src.reader.clear();
    EXPECT_EQ(src.reader.get(), c.next) << c.text;
  }
}

TEST(ReadRestOfLine, StopsAtLineEndOrLength) {
  Source src("a b %c  \r\nnext\rthird\n" + std::string(300, 'p') + "\nlast");
  TextReader& in = src.reader;
  std::string line;
  readRestOfLine(in, line, 259);
  EXPECT_EQ(line, "a b %c  ");
  readRestOfLine(in, line, 259);
  EXPECT_EQ(line, "next");
  readRestOfLine(in, line, 259);
  EXPECT_EQ(line, "third");
  readRestOfLine(in, line, 259);
  EXPECT_EQ(line, std::string(259, 'p'));
  readRestOfLine(in, line, 259);
  EXPECT_EQ(line, std::string(41, 'p')) << "the rest of a long line stays";
  readRestOfLine(in, line, 259);
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(in.fail());
}

TEST(StartsWithIgnoreCase, PrefixRule) {
  EXPECT_TRUE(startsWithIgnoreCase("[INPUTS]", "[INPUTS]"));
  EXPECT_TRUE(startsWithIgnoreCase("[inputs]", "[INPUTS]"));
  EXPECT_TRUE(startsWithIgnoreCase("[InPuTs]xyz", "[INPUTS]"));
  EXPECT_FALSE(startsWithIgnoreCase("[INPUTS", "[INPUTS]")) << "shorter than the prefix";
  EXPECT_FALSE(startsWithIgnoreCase("", "[INPUTS]"));
  EXPECT_FALSE(startsWithIgnoreCase("[OUTPUTS]", "[INPUTS]"));
  EXPECT_TRUE(startsWithIgnoreCase("anything", ""));
}

// ---- %g ---------------------------------------------------------------------------

std::string viaPrintf(float v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

TEST(FormatFloat, WritesLikePrintfG) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {-10.0f, "-10"},
      {0.01f, "0.01"},
      {0.1f, "0.1"},
      {0.0f, "0"},
      {1.2f, "1.2"},
      {0.000001f, "1e-06"},
      {0.0001f, "0.0001"},
      {0.00001f, "1e-05"},
      {100000.0f, "100000"},
      {1000000.0f, "1e+06"},
      {123456789.0f, "1.23457e+08"},
      {1.0f, "1"},
      {-0.0f, "-0"},
      {0.7f, "0.7"},
      {1.75f, "1.75"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {FLT_MAX, "3.40282e+38"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatGeneral(c.value), c.text);
    EXPECT_EQ(viaPrintf(c.value), c.text);
  }
  std::mt19937 gen(99);
  for (int n = 0; n < 200000; ++n) {
    uint32_t bits = static_cast<uint32_t>(gen());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(formatGeneral(v), viaPrintf(v)) << std::hex << bits;
  }
}

// ---- AtomicFileWriter ---------------------------------------------------------------

TEST(AtomicFileWriter, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  std::string target = dir.write("out.txt", "old");
  {
    AtomicFileWriter out;
    ASSERT_TRUE(out.open(target));
    out.write("line");
    out.endLine();
    out.writeFloat(0.5f);
    out.put(' ');
    out.writeInt(-3);
    out.put(' ');
    out.writeUnsigned(4000000000u);
    EXPECT_EQ(readAll(target), "old") << "nothing reaches the target before commit";
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(readAll(target), "line\r\n0.5 -3 4000000000");
  EXPECT_EQ(dir.entryCount(), 1u);
}

TEST(AtomicFileWriter, AbandonedWriteLeavesTheOldFile) {
  TempDir dir;
  std::string target = dir.write("out.txt", "old");
  {
    AtomicFileWriter out;
    ASSERT_TRUE(out.open(target));
    out.write("new");
  }
  EXPECT_EQ(readAll(target), "old");
  EXPECT_EQ(dir.entryCount(), 1u) << "the temporary file is removed";
}

TEST(AtomicFileWriter, LargeOutputAndNewFileMode) {
  TempDir dir;
  std::string target = dir.path("big.txt");
  std::string expected;
  AtomicFileWriter out;
  ASSERT_TRUE(out.open(target));
  for (int i = 0; i < 100000; ++i) {
    out.writeFloat(static_cast<float>(i) * 0.25f);
    out.put(' ');
    expected += viaPrintf(static_cast<float>(i) * 0.25f) + " ";
  }
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(readAll(target), expected);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a new file gets the usual permissions";
}

TEST(AtomicFileWriter, RefusesWhatCannotBeWritten) {
  TempDir dir;
  AtomicFileWriter out;
  EXPECT_FALSE(out.open(dir.path("no/such/dir/out.txt")));
  EXPECT_FALSE(out.commit());
  auto error = out.error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, dir.path("no/such/dir/out.txt"));
  EXPECT_EQ(error->reason, "No such file or directory");
  // A read-only file is not replaced (root may write anything, so skip the check there).
  std::string readOnly = dir.write("ro.txt", "keep");
  chmod(readOnly.c_str(), 0444);
  if (access(readOnly.c_str(), W_OK) != 0) {
    EXPECT_FALSE(out.open(readOnly));
    EXPECT_EQ(readAll(readOnly), "keep");
    error = out.error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, "Permission denied");
  }
  EXPECT_FALSE(out.open(dir.dir().string())) << "a directory is no file";
  error = out.error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->reason, "Is a directory");
}

// The names in the directory, sorted.
std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFileWriter, TheTemporaryIsHiddenBesideTheTarget) {
  TempDir dir;
  AtomicFileWriter out;
  ASSERT_TRUE(out.open(dir.path("w.wts")));
  EXPECT_EQ(entries(dir), std::vector<std::string>{".w.wts.corvalo.tmp"});
  EXPECT_TRUE(out.commit());
  EXPECT_EQ(entries(dir), std::vector<std::string>{"w.wts"});
}

// A target whose name is legal but within 13 characters of the longest one could not be
// saved at all ("File name too long"): its hidden temporary took that name plus 13.
// Such names get a shortened temporary, one per target, so that the next save still
// finds a stale one.
TEST(AtomicFileWriter, ALongNameCanBeSaved) {
  TempDir dir;
  for (const size_t length : {size_t{242}, size_t{243}, size_t{255}}) {
    const std::string name = std::string(length - 4, 'w') + ".wts";
    const std::string target = dir.path(name);
    AtomicFileWriter out;
    ASSERT_TRUE(out.open(target)) << length << ": " << out.error().value_or(FileError{}).reason;
    const std::vector<std::string> during = entries(dir);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0][0], '.');
    EXPECT_LE(during[0].size(), 255u);
    out.write("saved");
    ASSERT_TRUE(out.commit()) << length;
    EXPECT_EQ(readAll(target), "saved");
    EXPECT_EQ(entries(dir), std::vector<std::string>{name});
    // Another long name with the same beginning gets a temporary of its own.
    const std::string other = dir.path(std::string(length - 4, 'w').substr(0, length - 5) + "x.wts");
    AtomicFileWriter a, b;
    ASSERT_TRUE(a.open(target));
    ASSERT_TRUE(b.open(other)) << length;
    std::filesystem::remove(target);
  }
}

// A save killed part-way left its temporary for ever ("w.wts.GfA6kn"); the next save of
// the same target takes it over. A save still writing (it holds the lock) is not
// disturbed: the second save of the same target fails instead.
TEST(AtomicFileWriter, TheNextSaveTakesOverAStaleTemporary) {
  TempDir dir;
  const std::string target = dir.write("w.wts", "previous");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFileWriter out;
    if (!out.open(target)) _exit(2);
    out.write(std::string(100000, 'h'));
    _exit(0);  // killed: no destructor, no commit
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(entries(dir), (std::vector<std::string>{".w.wts.corvalo.tmp", "w.wts"}))
      << "the killed save left its temporary";
  {
    AtomicFileWriter out;
    ASSERT_TRUE(out.open(target));
    out.write("new");
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(readAll(target), "new") << "nothing of the stale contents is left";
  EXPECT_EQ(entries(dir), std::vector<std::string>{"w.wts"});

  AtomicFileWriter first;
  ASSERT_TRUE(first.open(target));
  first.write("first");
  AtomicFileWriter second;
  EXPECT_FALSE(second.open(target));
  const auto& error = second.error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->reason, "another save of it is in progress");
  EXPECT_TRUE(first.commit());
  EXPECT_EQ(readAll(target), "first");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"w.wts"});
}

TEST(AtomicFileWriter, ExistingModeIsKept) {
  TempDir dir;
  std::string target = dir.write("m.txt", "x");
  chmod(target.c_str(), 0640);
  AtomicFileWriter out;
  ASSERT_TRUE(out.open(target));
  out.write("y");
  ASSERT_TRUE(out.commit());
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicFileWriter, WriteErrorFailsTheCommitAndKeepsTheOldFile) {
  // A full disk, played by a file size limit in a child process.
  TempDir dir;
  std::string target = dir.write("full.txt", "previous contents");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    AtomicFileWriter out;
    if (!out.open(target)) _exit(2);
    for (int i = 0; i < 100000; ++i) out.write("0.123456 ");
    _exit(out.commit() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "commit must report the failed write";
  EXPECT_EQ(readAll(target), "previous contents");
  EXPECT_EQ(dir.entryCount(), 1u);
}

}  // namespace
}  // namespace corvalo::test
