#include "core/formats/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fast_float/fast_float.h>

#include "core/formats/file_error.h"
#include "core/settings/ascii.h"

namespace corvalo {

namespace {

constexpr std::array<bool, 256> makeTokenTable() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['.'] = t['-'] = t['+'] = t['_'] = true;
  return t;
}
// The characters of tokens: a word such as "nan" or "x" is one token (and no number),
// never a separator that would shift the values after it.
constexpr std::array<bool, 256> kTokenChar = makeTokenTable();

// Bit i of each mask tells what byte i of a 64-byte block is.
struct Classes {
  uint64_t token = 0;  // a token character
  uint64_t digit = 0;
  uint64_t point = 0;
};

#if defined(__SSE2__)
[[gnu::always_inline]] inline Classes classify(const unsigned char* p) {
  Classes k;
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // '+' to '9' is + , - . / 0-9: all but the comma and the slash are token characters.
    const __m128i offset = _mm_sub_epi8(c, _mm_set1_epi8('+'));
    const __m128i inSpan = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8('9' - '+')), offset);
    const __m128i neither = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter);
    // Bytes from 0x80 are negative as signed bytes.
    const __m128i other = _mm_or_si128(_mm_cmplt_epi8(c, _mm_setzero_si128()), _mm_cmpeq_epi8(c, _mm_set1_epi8('_')));
    const __m128i token = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(neither, inSpan), isLetter), other);
    const __m128i value = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
    const __m128i point = _mm_cmpeq_epi8(c, _mm_set1_epi8('.'));
    auto bits = [i](__m128i m) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * i);
    };
    k.token |= bits(token);
    k.digit |= bits(digit);
    k.point |= bits(point);
  }
  return k;
}
#else
[[gnu::always_inline]] inline Classes classify(const unsigned char* p) {
  Classes k;
  for (int i = 0; i < 64; ++i) {
    k.token |= static_cast<uint64_t>(kTokenChar[p[i]]) << i;
    k.digit |= static_cast<uint64_t>(p[i] >= '0' && p[i] <= '9') << i;
    k.point |= static_cast<uint64_t>(p[i] == '.') << i;
  }
  return k;
}
#endif

// Set bits; std::popcount is a library call on plain x86-64.
uint32_t bitCount(uint64_t m) {
  m -= (m >> 1) & 0x5555555555555555ull;
  m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((m * 0x0101010101010101ull) >> 56);
}

}  // namespace

// ---- TextReader --------------------------------------------------------------------

bool TextReader::open(const std::string& path) {
  close();
  openError_.reset();
  // Only regular files are data files: a device such as /dev/zero never ends, and the
  // open of a FIFO would wait for a writer (hence O_NONBLOCK until the check is done).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openError_ = fileError(path, errno);
    return false;
  }
  struct stat st {};
  const bool statFailed = fstat(fd, &st) != 0;
  if (statFailed || !S_ISREG(st.st_mode)) {
    openError_ = statFailed ? fileError(path, errno) : FileError{path, notRegularReason(S_ISDIR(st.st_mode))};
    ::close(fd);
    return false;
  }
  const int mode = fcntl(fd, F_GETFL);
  if (mode >= 0) fcntl(fd, F_SETFL, mode & ~O_NONBLOCK);
  file_ = fdopen(fd, "rb");
  if (!file_) {
    openError_ = fileError(path, errno);
    ::close(fd);
    return false;
  }
  // Our own buffer is the only one.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pos_ = end_ = 0;
  filled_ = 0;
  limit_ = UINT64_MAX;
  bad_ = false;
  clear();
  skipByteOrderMark();
  return true;
}

bool TextReader::openText(std::string text) {
  close();
  text_ = std::move(text);
  if (text_.empty()) text_.push_back('\n');  // fmemopen takes no empty buffer
  file_ = fmemopen(text_.data(), text_.size(), "r");
  if (!file_) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pos_ = end_ = 0;
  filled_ = 0;
  bad_ = false;
  clear();
  skipByteOrderMark();
  return true;
}

void TextReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  pos_ = end_ = 0;
}

bool TextReader::refill() {
  if (!file_) return false;
  // Keep the last byte in front so that one unget() after the refill still works.
  if (end_ > 0) buffer_[0] = buffer_[end_ - 1];
  const uint64_t room = limit_ > filled_ ? limit_ - filled_ : 0;
  const size_t n =
      room == 0 ? 0 : std::fread(buffer_ + 1, 1, static_cast<size_t>(std::min<uint64_t>(kBufferSize, room)), file_);
  pos_ = 1;
  end_ = 1 + n;
  filled_ += n;
  return n > 0;
}

int TextReader::getSlow() {
  if (fail_) return kEnd;
  if (pos_ >= end_ && !refill()) {
    eof_ = fail_ = true;
    return kEnd;
  }
  return buffer_[pos_++];
}

int TextReader::peekSlow() {
  if (fail_) return kEnd;
  if (pos_ >= end_ && !refill()) return kEnd;
  return buffer_[pos_];
}

bool TextReader::rewind() {
  clear();
  bad_ = false;
  pos_ = end_ = 0;
  filled_ = 0;
  limit_ = UINT64_MAX;
  if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) {
    fail_ = true;
    return false;
  }
  skipByteOrderMark();
  return true;
}

bool TextReader::seek(uint64_t offset) {
  clear();
  bad_ = false;
  pos_ = end_ = 0;
  filled_ = offset;
  buffer_[0] = 0;
  if (!file_ || offset > static_cast<uint64_t>(LONG_MAX) ||
      std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
    fail_ = true;
    return false;
  }
  return true;
}

void TextReader::skipByteOrderMark() {
  buffer_[0] = 0;  // what unget() would see before the first byte
  if (refill() && end_ - pos_ >= 3 && std::memcmp(buffer_ + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
}

namespace {

#if defined(__SSE2__)
__extension__ typedef unsigned __int128 Bytes16;

// The value of eight digits, one a byte, the first in the lowest byte: neighbours
// combine into pairs, pairs into fours, fours into the whole.
uint64_t eightDigits(uint64_t v) {
  v = v * 10 + (v >> 8);
  const uint64_t pairs = 0x000000FF000000FFull;
  return ((v & pairs) * (100 + (1000000ull << 32)) + ((v >> 16) & pairs) * (1 + (10000ull << 32))) >> 32;
}

// The token of `length` characters at p, when it is a plain decimal ("-0.125", "3",
// "7.") of at most 15 digits, read without a branch per character: its digits as a
// whole number and the power of ten are exact in a double, so one division gives the
// correctly rounded double, strtod's. `digits` and `points` mark the token's digits and
// points. Reads 16 bytes at p. False, leaving `target`, for any other form.
[[gnu::always_inline]] inline bool convertPlainDecimal(const unsigned char* p, uint32_t length, uint32_t digits,
                                                       uint32_t points, float& target) {
  if (length >= 16) return false;
  const uint32_t negative = p[0] == '-';
  const uint32_t body = ((1u << length) - 1) & ~negative;
  const uint32_t point = points & body;
  if (((digits | points) & body) != body || (point & (point - 1)) != 0 || (digits & body) == 0) return false;
  // The digits alone, the first in byte 0, then moved up so that they end in the last byte;
  // what follows the token falls out.
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i value = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i kept = _mm_and_si128(value, _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
  const uint32_t at = point ? static_cast<uint32_t>(std::countr_zero(point)) : 16;
  const uint32_t count = length - negative - (point != 0);
  uint64_t mantissa;
  if (length <= 8) {
    // The common short token: eight bytes are enough.
    auto x = static_cast<uint64_t>(_mm_cvtsi128_si64(kept));
    const uint64_t below = at < 8 ? (uint64_t{1} << (8 * at)) - 1 : ~uint64_t{0};
    x = (x & below) | ((x >> 8) & ~below);  // drops the point
    x >>= 8 * negative;                     // and the sign
    mantissa = eightDigits(x << (8 * (8 - count)));
  } else {
    Bytes16 x;
    std::memcpy(&x, &kept, sizeof x);
    const Bytes16 below = at < 16 ? (Bytes16{1} << (8 * at)) - 1 : ~Bytes16{0};
    x = (x & below) | ((x >> 8) & ~below);
    x >>= 8 * negative;
    x <<= 8 * (16 - count);
    mantissa = eightDigits(static_cast<uint64_t>(x)) * 100000000 + eightDigits(static_cast<uint64_t>(x >> 64));
  }
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  const uint32_t fraction = point ? length - 1 - at : 0;
  const double v = static_cast<double>(mantissa) / kPowers[fraction];
  // The sign without a branch (v is not negative; "-0" gives -0).
  const uint64_t bits = std::bit_cast<uint64_t>(v) | (uint64_t{negative} << 63);
  target = static_cast<float>(std::bit_cast<double>(bits));
  return true;
}
#else
bool convertPlainDecimal(const unsigned char*, uint32_t, uint32_t, uint32_t, float&) { return false; }
#endif

// The bits [from, from + length) of m, moved down to bit 0 (length below 64).
uint32_t bitsAt(uint64_t m, uint32_t from, uint32_t length) {
  return static_cast<uint32_t>((m >> from) & ((uint64_t{1} << length) - 1));
}

}  // namespace

void TextReader::noteBad(uint64_t offset, const char* text, size_t length, bool tooLong) {
  bad_ = true;
  badToken_.offset = offset;
  badToken_.text.assign(text, std::min(length, kMaxTokenLength));
  if (tooLong) badToken_.text += "...";
  badToken_.tooLong = tooLong;
  fail_ = true;
}

size_t TextReader::readNumbers(float* out, size_t count) {
  size_t n = 0;
  while (n < count && !fail_) {
    // Whole blocks of 64 bytes, with room for a 16-byte read at any of their tokens:
    // the tokens and their characters' classes found at once, then each token that ends
    // inside the block converted in place. A token that reaches past the block starts
    // the next one; a long token goes to readNumber.
    const unsigned char* p = buffer_ + pos_;
    if (end_ - pos_ < 64 + 16) {
      if (!readNumber(out[n])) break;
      ++n;
      continue;
    }
    const Classes k = classify(p);
    uint64_t rest = k.token;  // the tokens not yet taken
    uint32_t next = 64;       // where the work on this block ends
    while (rest != 0) {
      const auto start = static_cast<uint32_t>(std::countr_zero(rest));
      const uint32_t end = start + static_cast<uint32_t>(std::countr_one(k.token >> start));
      if (end >= 64 || end - start > kMaxTokenLength) {
        next = start;
        break;
      }
      const uint32_t length = end - start;
      const unsigned char* token = p + start;
      if (length == 1 && (k.digit >> start & 1)) {
        out[n] = static_cast<float>(token[0] - '0');  // "0" and "1" are common
      } else if (!convertPlainDecimal(token, length, bitsAt(k.digit, start, length), bitsAt(k.point, start, length),
                                      out[n]) &&
                 !convertNumber(reinterpret_cast<const char*>(token), length, out[n])) {
        pos_ += start;
        noteBad(offsetOf(pos_), reinterpret_cast<const char*>(token), length, false);
        return n;
      }
      // The separator goes with the token.
      rest = end + 1 < 64 ? rest & (~uint64_t{0} << (end + 1)) : 0;
      if (++n == count) {
        next = end + 1;
        break;
      }
    }
    pos_ += next;
    if (next == 0 && n < count) {
      // A token too long for the block at its start.
      if (!readNumber(out[n])) break;
      ++n;
    }
  }
  return n;
}

bool TextReader::readNumber(float& target) {
  // Most tokens lie inside the buffer with the character after them: take them in place.
  if (!fail_ && end_ - pos_ > kMaxTokenLength) {
    const unsigned char* p = buffer_ + pos_;
    const unsigned char* limit = buffer_ + end_ - kMaxTokenLength;
    while (p < limit && !kTokenChar[*p]) ++p;
    if (p < limit) {
      const unsigned char* start = p;
      const unsigned char* stop = start + kMaxTokenLength;
      while (p < stop && kTokenChar[*p]) ++p;
      const auto length = static_cast<uint32_t>(p - start);
      const auto* text = reinterpret_cast<const char*>(start);
      if (p == stop && kTokenChar[*p]) {
        pos_ = static_cast<size_t>(start - buffer_);
        noteBad(offsetOf(pos_), text, length, true);
        return false;
      }
      uint32_t digits = 0, points = 0;
      for (uint32_t i = 0; i < length && i < 16; ++i) {
        digits |= static_cast<uint32_t>(start[i] >= '0' && start[i] <= '9') << i;
        points |= static_cast<uint32_t>(start[i] == '.') << i;
      }
      if (!convertPlainDecimal(start, length, digits, points, target) && !convertNumber(text, length, target)) {
        pos_ = static_cast<size_t>(start - buffer_);
        noteBad(offsetOf(pos_), text, length, false);
        return false;
      }
      // The separator goes with it.
      pos_ = static_cast<size_t>(p + 1 - buffer_);
      return true;
    }
    pos_ = static_cast<size_t>(p - buffer_);
  }
  const size_t n = scanToken();
  if (n == 0) return false;
  if (!convertNumber(token_, n, target)) {
    noteBad(tokenStart_, token_, n, false);
    return false;
  }
  return true;
}

uint64_t TextReader::nextTokenOffset() {
  int c = peek();
  while (c != kEnd && !kTokenChar[c]) {
    get();
    c = peek();
  }
  return position();
}

bool TextReader::countTokens(TokenCount& count) {
  if (fail_) return false;
  if (pos_ >= end_ && !refill()) {
    eof_ = fail_ = true;
    return false;
  }
  // A token is a run of token characters: count the runs that start here.
  uint64_t tokens = count.tokens;
  bool inToken = count.inToken;
  const unsigned char* p = buffer_ + pos_;
  const unsigned char* e = buffer_ + end_;
  for (; e - p >= 64; p += 64) {
    const uint64_t mask = classify(p).token;
    tokens += bitCount(mask & ~((mask << 1) | (inToken ? 1u : 0u)));
    inToken = (mask >> 63) != 0;
  }
  for (; p < e; ++p) {
    const bool t = kTokenChar[*p];
    if (t && !inToken) ++tokens;
    inToken = t;
  }
  pos_ = end_;
  count.tokens = tokens;
  count.inToken = inToken;
  return true;
}

size_t TextReader::scanToken() {
  if (fail_) return 0;
  for (;;) {
    if (pos_ >= end_ && !refill()) {
      eof_ = fail_ = true;
      return 0;
    }
    const unsigned char* p = buffer_ + pos_;
    const unsigned char* e = buffer_ + end_;
    while (p < e && !kTokenChar[*p]) ++p;
    pos_ = static_cast<size_t>(p - buffer_);
    if (p < e) break;
  }
  tokenStart_ = offsetOf(pos_);
  size_t n = 0;
  for (;;) {
    const unsigned char* p = buffer_ + pos_;
    const unsigned char* e = buffer_ + end_;
    while (p < e && kTokenChar[*p]) {
      if (n == kMaxTokenLength) {
        pos_ = static_cast<size_t>(p - buffer_);
        noteBad(tokenStart_, token_, n, true);
        return 0;
      }
      token_[n++] = static_cast<char>(*p++);
    }
    pos_ = static_cast<size_t>(p - buffer_);
    if (p < e) {
      ++pos_;  // the separator
      return n;
    }
    // The end of the file finishes the token and leaves the reader good.
    if (!refill()) return n;
  }
}

// ---- token rules --------------------------------------------------------------------

size_t readWord(TextReader& in, char* buffer, size_t size) {
  size_t n = 0;
  int c = in.get();
  while (isWhiteSpace(c)) c = in.get();
  while (c != TextReader::kEnd && !isWhiteSpace(c)) {
    if (n + 1 < size) buffer[n++] = static_cast<char>(c);
    c = in.get();
  }
  if (size > 0) buffer[n] = '\0';
  if (c == TextReader::kEnd) {
    if (n > 0) in.clear();
  } else {
    in.unget();
  }
  return n;
}

bool readSize(TextReader& in, int32_t& target, SizeToken* found) {
  SizeToken unused;
  SizeToken& token = found ? *found : unused;
  token = SizeToken{};
  int c = in.get();
  while (isWhiteSpace(c)) c = in.get();
  if (c == TextReader::kEnd) return false;
  token.offset = in.position() - 1;
  // A token that begins with a separator (",3", "#") is shown up to white space.
  const bool separatorFirst = !isTokenChar(c);
  constexpr int64_t kLimit = int64_t{1} << 62;
  int64_t v = 0;
  bool negative = false, digits = false, whole = !separatorFirst;
  for (size_t n = 0; c != TextReader::kEnd && !isWhiteSpace(c) && (separatorFirst || isTokenChar(c)); ++n) {
    if (token.text.size() < kHeaderWordSize) token.text.push_back(static_cast<char>(c));
    if (n == 0 && (c == '+' || c == '-')) {
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      const int d = c - '0';
      v = v > (kLimit - d) / 10 ? kLimit : v * 10 + d;
      digits = true;
    } else {
      whole = false;
    }
    c = in.get();
  }
  if (c == TextReader::kEnd)
    in.clear();  // the size ends the file; the next read meets the end again
  else
    in.unget();
  if (!whole || !digits) {
    in.setFail();
    return false;
  }
  if (negative) v = -v;
  target = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  token.text.clear();
  return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when [p, last) is [+-] digits [. digits] [e [+-] digits], or the same with
// digits after the point only.
bool isDecimal(const char* p, const char* last) {
  if (p < last && (*p == '+' || *p == '-')) ++p;
  bool digits = false;
  while (p < last && isDigit(*p)) ++p, digits = true;
  if (p < last && *p == '.') {
    ++p;
    while (p < last && isDigit(*p)) ++p, digits = true;
  }
  if (!digits) return false;
  if (p < last && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < last && (*p == '+' || *p == '-')) ++p;
    if (p == last || !isDigit(*p)) return false;
    while (p < last && isDigit(*p)) ++p;
  }
  return p == last;
}

}  // namespace

bool convertNumber(const char* token, size_t length, float& target) {
  const char* first = token;
  const char* last = token + length;
  if (!isDecimal(first, last)) return false;
  // fast_float reads a decimal as strtod does (correctly rounded, HUGE_VAL on overflow,
  // the rounded subnormal or zero on underflow), all but the "+" strtod takes in front.
  if (*first == '+') ++first;
  double value = 0.0;
  const auto result = fast_float::from_chars(first, last, value);
  if (result.ec != std::errc{} || result.ptr != last) return false;
  target = static_cast<float>(value);
  return true;
}

bool convertInteger(const char* token, size_t length, int64_t& target) {
  const char* p = token;
  const char* last = token + length;
  bool negative = false;
  if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == last) return false;
  constexpr int64_t kLimit = int64_t{1} << 62;
  int64_t v = 0;
  for (; p < last; ++p) {
    if (!isDigit(*p)) return false;
    const int d = *p - '0';
    v = v > (kLimit - d) / 10 ? kLimit : v * 10 + d;
  }
  target = negative ? -v : v;
  return true;
}

bool isTokenChar(int c) { return c >= 0 && c < 256 && kTokenChar[static_cast<size_t>(c)]; }

uint64_t lineAt(const std::string& path, uint64_t offset) {
  TextReader in;
  if (!in.open(path)) return 0;
  uint64_t line = 1;
  while (in.position() < offset) {
    const int c = in.get();
    if (c == TextReader::kEnd) break;
    if (c == '\n' || (c == '\r' && in.peek() != '\n')) ++line;
  }
  return line;
}

uint64_t countNumbers(TextReader& in) {
  TextReader::TokenCount count;
  while (in.countTokens(count)) {
  }
  return count.tokens;
}

bool valueFollows(TextReader& in) {
  int c = in.get();
  while (c == ' ' || c == '\t') c = in.get();
  if (c == '%' || c == '\n') return false;
  if (c == '\r') {
    if (in.peek() == '\n') in.get();
    return false;
  }
  if (c != TextReader::kEnd) in.unget();
  return true;
}

void readRestOfLine(TextReader& in, std::string& out, size_t maxLength) {
  out.clear();
  while (out.size() < maxLength) {
    int c = in.get();
    if (c == TextReader::kEnd) {
      in.clear();
      return;
    }
    if (c == '\n') return;
    if (c == '\r') {
      if (in.peek() == '\n') in.get();
      return;
    }
    out.push_back(static_cast<char>(c));
  }
  // Exactly maxLength characters: a line end right here still belongs to this line.
  int c = in.peek();
  if (c == '\n') {
    in.get();
  } else if (c == '\r') {
    in.get();
    if (in.peek() == '\n') in.get();
  }
}

bool startsWithIgnoreCase(const char* word, const char* prefix) {
  for (; *prefix; ++word, ++prefix) {
    if (*word == '\0') return false;
    if (lowerAscii(*word) != lowerAscii(*prefix)) return false;
  }
  return true;
}

std::string placeOf(const std::string& text, size_t position) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i + 1 < position && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace corvalo
