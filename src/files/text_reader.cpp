#include "files/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fast_float/fast_float.h>

#include "files/file_error.h"
#include "settings/ascii.h"

namespace corvalo {

namespace {

constexpr std::array<bool, 256> makeTokenTable() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['.'] = t['-'] = t['+'] = t['E'] = t['e'] = true;
  return t;
}
// The characters of number tokens: digits and . - + E e.
constexpr std::array<bool, 256> kTokenChar = makeTokenTable();

// Bit i of each mask tells what byte i of a 64-byte block is.
struct Classes {
  uint64_t token = 0;  // a token character
  uint64_t digit = 0;
  uint64_t point = 0;
};

#if defined(__SSE2__)
Classes classify(const unsigned char* p) {
  Classes k;
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // '+' to '9' is + , - . / 0-9: all but the comma and the slash are token characters.
    const __m128i offset = _mm_sub_epi8(c, _mm_set1_epi8('+'));
    const __m128i inSpan =
        _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8('9' - '+')), offset);
    const __m128i neither = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')),
                                         _mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    const __m128i isE =
        _mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
    const __m128i token = _mm_or_si128(_mm_andnot_si128(neither, inSpan), isE);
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
Classes classify(const unsigned char* p) {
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

// True when the mask holds a run of kMaxTokenLength + 1 or more set bits.
bool hasLongRun(uint64_t m) {
  static_assert(kMaxTokenLength + 1 == 50);
  m &= m >> 1;   // runs of 2
  m &= m >> 2;   // 4
  m &= m >> 4;   // 8
  m &= m >> 8;   // 16
  m &= m >> 16;  // 32
  m &= m >> 16;  // 48
  m &= m >> 2;   // 50
  return m != 0;
}

}  // namespace

// ---- TextReader --------------------------------------------------------------------

bool TextReader::open(const std::string& path) {
  close();
  // Only regular files are data files: a device such as /dev/zero never ends, and the
  // open of a FIFO would wait for a writer (hence O_NONBLOCK until the check is done).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    noteFileError(path, errno);
    return false;
  }
  struct stat st {};
  const bool statFailed = fstat(fd, &st) != 0;
  if (statFailed || !S_ISREG(st.st_mode)) {
    if (statFailed)
      noteFileError(path, errno);
    else
      noteFileError(path, notRegularReason(S_ISDIR(st.st_mode)));
    ::close(fd);
    return false;
  }
  const int mode = fcntl(fd, F_GETFL);
  if (mode >= 0) fcntl(fd, F_SETFL, mode & ~O_NONBLOCK);
  file_ = fdopen(fd, "rb");
  if (!file_) {
    noteFileError(path, errno);
    ::close(fd);
    return false;
  }
  // Our own buffer is the only one.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pos_ = end_ = 0;
  filled_ = 0;
  clear();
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
  size_t n = std::fread(buffer_ + 1, 1, kBufferSize, file_);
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
  pos_ = end_ = 0;
  filled_ = 0;
  if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) {
    fail_ = true;
    return false;
  }
  return true;
}

namespace {

#if defined(__SSE2__)
__extension__ typedef unsigned __int128 Bytes16;

// The value of eight digits, one a byte, the first in the lowest byte: neighbours
// combine into pairs, pairs into fours, fours into the whole.
uint64_t eightDigits(uint64_t v) {
  v = v * 10 + (v >> 8);
  const uint64_t pairs = 0x000000FF000000FFull;
  return ((v & pairs) * (100 + (1000000ull << 32)) +
          ((v >> 16) & pairs) * (1 + (10000ull << 32))) >> 32;
}

// The token of `length` characters at p, when it is a plain decimal ("-0.125", "3",
// "7.") of at most 15 digits, read without a branch per character: its digits as a
// whole number and the power of ten are exact in a double, so one division gives the
// correctly rounded double, strtod's. `digits` and `points` mark the token's digits and
// points. Reads 16 bytes at p. False, leaving `target`, for any other form.
[[gnu::always_inline]] inline bool convertPlainDecimal(const unsigned char* p, uint32_t length,
                                                      uint32_t digits, uint32_t points,
                                                      float& target) {
  if (length >= 16) return false;
  const uint32_t negative = p[0] == '-';
  const uint32_t body = ((1u << length) - 1) & ~negative;
  const uint32_t point = points & body;
  if (((digits | points) & body) != body || (point & (point - 1)) != 0 || (digits & body) == 0)
    return false;
  // The digits alone, the first in byte 0, then moved up so that they end in the last byte;
  // what follows the token falls out.
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i value = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i kept =
      _mm_and_si128(value, _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value));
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
    mantissa = eightDigits(static_cast<uint64_t>(x)) * 100000000 +
               eightDigits(static_cast<uint64_t>(x >> 64));
  }
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  const uint32_t fraction = point ? length - 1 - at : 0;
  const double v = static_cast<double>(mantissa) / kPowers[fraction];
  // The sign without a branch (v is not negative; "-0" gives -0).
  const uint64_t bits = std::bit_cast<uint64_t>(v) | (uint64_t{negative} << 63);
  target = static_cast<float>(std::bit_cast<double>(bits));
  return true;
}
#else
bool convertPlainDecimal(const unsigned char*, uint32_t, uint32_t, uint32_t, float&) {
  return false;
}
#endif

// The bits [from, from + length) of m, moved down to bit 0 (length below 64).
uint32_t bitsAt(uint64_t m, uint32_t from, uint32_t length) {
  return static_cast<uint32_t>((m >> from) & ((uint64_t{1} << length) - 1));
}

}  // namespace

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
    uint32_t next = 64;        // where the work on this block ends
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
      } else if (!convertPlainDecimal(token, length, bitsAt(k.digit, start, length),
                                      bitsAt(k.point, start, length), out[n])) {
        out[n] = convertToken(reinterpret_cast<const char*>(token), length);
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
      uint32_t digits = 0, points = 0;
      for (uint32_t i = 0; i < length && i < 16; ++i) {
        digits |= static_cast<uint32_t>(start[i] >= '0' && start[i] <= '9') << i;
        points |= static_cast<uint32_t>(start[i] == '.') << i;
      }
      if (!convertPlainDecimal(start, length, digits, points, target))
        target = convertToken(reinterpret_cast<const char*>(start), length);
      // The separator, or the character after a full-length token, goes with it.
      pos_ = static_cast<size_t>(p + 1 - buffer_);
      return true;
    }
    pos_ = static_cast<size_t>(p - buffer_);
  }
  const size_t n = scan<true>(token_);
  if (n == 0) return false;
  target = convertToken(token_, n);
  return true;
}

bool TextReader::skipNumber() { return scan<false>(nullptr) > 0; }

size_t TextReader::readToken(char* out) { return scan<true>(out); }

bool TextReader::countTokens(TokenCount& count) {
  if (fail_) return false;
  if (pos_ >= end_ && !refill()) {
    eof_ = fail_ = true;
    return false;
  }
  // The rule byte by byte: a token character starts a token or adds to it, anything
  // else ends it, and the character after kMaxTokenLength of them is taken unseen.
  uint64_t tokens = count.tokens;
  uint32_t taken = count.taken;
  auto step = [&](unsigned char c) {
    if (taken == kMaxTokenLength) {
      taken = 0;
    } else if (kTokenChar[c]) {
      if (taken++ == 0) ++tokens;
    } else {
      taken = 0;
    }
  };
  const unsigned char* p = buffer_ + pos_;
  const unsigned char* e = buffer_ + end_;
  for (; e - p >= 64; p += 64) {
    const uint64_t mask = classify(p).token;
    // Without a run that reaches the length limit, a token is a run of token characters:
    // count the runs that start in these 64 bytes.
    const uint32_t leading = static_cast<uint32_t>(std::countr_one(mask));
    if (taken + leading <= kMaxTokenLength && !hasLongRun(mask)) {
      const uint64_t starts = mask & ~((mask << 1) | (taken > 0 ? 1u : 0u));
      tokens += bitCount(starts);
      taken = static_cast<uint32_t>(std::countl_one(mask));
    } else {
      for (int i = 0; i < 64; ++i) step(p[i]);
    }
  }
  for (; p < e; ++p) step(*p);
  pos_ = end_;
  count.tokens = tokens;
  count.taken = taken;
  return true;
}

template <bool kCopy>
size_t TextReader::scan(char* out) {
  if (fail_) return 0;
  // Works on local pointers: stores into `out` may alias the members.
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
  size_t n = 0;
  for (;;) {
    const unsigned char* p = buffer_ + pos_;
    const unsigned char* e = buffer_ + end_;
    while (p < e && n < kMaxTokenLength && kTokenChar[*p]) {
      if constexpr (kCopy) out[n] = static_cast<char>(*p);
      ++n;
      ++p;
    }
    pos_ = static_cast<size_t>(p - buffer_);
    if (p < e) {
      ++pos_;  // the separator, or the character after a full-length token
      return n;
    }
    // The end of the file finishes the token and leaves the reader good.
    if (!refill()) return n;
    if (n == kMaxTokenLength) {
      ++pos_;
      return n;
    }
  }
}

// ---- token rules --------------------------------------------------------------------

namespace {

int digitValue(int c, int base) {
  int v;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'z')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z')
    v = c - 'A' + 10;
  else
    return -1;
  return v < base ? v : -1;
}

// strtol base 0 on the reader; the value is clamped to [-2^62, 2^62], which is far
// beyond every target's range.
bool readLong(TextReader& in, long long& value) {
  int c = in.get();
  while (isWhiteSpace(c)) c = in.get();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = in.get();
  }
  int base = 10;
  long long v = 0;
  bool digits = false;
  if (c == '0') {
    digits = true;
    int next = in.peek();
    if (next == 'x' || next == 'X') {
      in.get();
      if (digitValue(in.peek(), 16) >= 0) {
        base = 16;
        c = in.get();
      } else {
        // "0x" without a hexadecimal digit is the number 0 followed by the "x".
        in.unget();
        value = 0;
        return true;
      }
    } else {
      base = 8;
      c = in.get();
    }
  }
  constexpr long long kLimit = 1LL << 62;
  int d;
  while (c != TextReader::kEnd && (d = digitValue(c, base)) >= 0) {
    digits = true;
    v = v > (kLimit - d) / base ? kLimit : v * base + d;
    c = in.get();
  }
  if (c == TextReader::kEnd) {
    // A number that ends the file is complete; the next read meets the end again.
    if (digits) in.clear();
  } else {
    in.unget();
  }
  if (!digits) {
    in.setFail();
    return false;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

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

bool readInteger(TextReader& in, int32_t& target) {
  long long v;
  if (!readLong(in, v)) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  target = static_cast<int32_t>(v);
  return true;
}

bool readUnsigned(TextReader& in, uint32_t& target) {
  long long v;
  if (!readLong(in, v)) return false;
  if (v > static_cast<long long>(UINT32_MAX)) v = UINT32_MAX;
  if (v < 0) v = 0;
  target = static_cast<uint32_t>(v);
  return true;
}

float convertToken(const char* token, size_t length) {
  // Tokens hold only digits and . - + E e, so neither hexadecimal nor inf and nan can
  // occur. fast_float reads the rest as strtod does (correctly rounded, HUGE_VAL on
  // overflow, the rounded subnormal or zero on underflow, the longest number prefix)
  // except for the one "+" strtod takes in front: that is dropped here.
  const char* first = token;
  const char* last = token + length;
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '+' || *first == '-')) return 0.0f;
  }
  double value = 0.0;
  if (fast_float::from_chars(first, last, value).ec != std::errc{}) return 0.0f;
  return static_cast<float>(value);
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

}  // namespace corvalo
