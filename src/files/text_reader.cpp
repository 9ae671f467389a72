#include "files/text_reader.h"

#include <locale.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

}  // namespace

// ---- TextReader --------------------------------------------------------------------

bool TextReader::open(const std::string& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  // Our own buffer is the only one.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  pos_ = end_ = 0;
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
  if (!file_ || std::fseek(file_, 0, SEEK_SET) != 0) {
    fail_ = true;
    return false;
  }
  return true;
}

size_t TextReader::scanToken(char* out) {
  return out ? scan<true>(out) : scan<false>(nullptr);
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

namespace {

// Plain decimals of at most 15 digits (the common "0.123456"): the digits as a whole
// number are exact in a double, and so is the power of ten, so one division gives the
// correctly rounded double, the same as strtod's. False for anything else.
bool convertPlainDecimal(const char* token, size_t length, double& value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = token;
  const char* end = token + length;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  uint64_t mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point; -1 before a point
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      ++digits;
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 15) return false;
  double v = static_cast<double>(mantissa);
  if (fraction > 0) v /= kPowers[fraction];
  value = negative ? -v : v;
  return true;
}

}  // namespace

float convertToken(const char* token, size_t length) {
  // from_chars is exact like strtod but takes no "+" and reports out-of-range values
  // instead of giving HUGE_VAL or the underflowed value: those few go to strtod, in the
  // "C" locale so that a decimal comma of the user's locale never applies.
  double value = 0.0;
  if (convertPlainDecimal(token, length, value)) return static_cast<float>(value);
  const char* first = token;
  if (length > 0 && token[0] != '+') {
    auto result = std::from_chars(first, token + length, value);
    if (result.ec == std::errc{}) return static_cast<float>(value);
    if (result.ec == std::errc::invalid_argument) return 0.0f;
  }
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char copy[kMaxTokenLength + 1];
  size_t n = length < kMaxTokenLength ? length : kMaxTokenLength;
  std::memcpy(copy, token, n);
  copy[n] = '\0';
  value = cLocale ? strtod_l(copy, nullptr, cLocale) : std::strtod(copy, nullptr);
  return static_cast<float>(value);
}

bool readNumber(TextReader& in, float& target) {
  char token[kMaxTokenLength];
  size_t n = in.scanToken(token);
  if (n == 0) return false;
  target = convertToken(token, n);
  return true;
}

bool skipNumber(TextReader& in) { return in.scanToken(nullptr) > 0; }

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
