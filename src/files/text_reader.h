#pragma once
// Reading the program's text files: a buffered reader with the stream semantics the
// file readers rely on, and the token rules built on it (words, integers, number
// tokens, "does a value follow on this line").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corvalo {

// Reads a file through a fixed buffer. Behaves like an input stream: get() returns the
// next byte or kEnd; reaching the end sets both the end and the failed state, and a
// failed reader returns kEnd from every read until clear(). One character can be put
// back after any get().
// Longest number token: longer tokens are cut after this many characters.
inline constexpr size_t kMaxTokenLength = 49;

class TextReader {
 public:
  static constexpr int kEnd = -1;
  static constexpr size_t kBufferSize = 64 * 1024;

  TextReader() = default;
  ~TextReader() { close(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool open(const std::string& path);  // false when the file cannot be opened
  void close();
  bool isOpen() const { return file_ != nullptr; }

  int get() {
    if (pos_ < end_ && !fail_) return buffer_[pos_++];
    return getSlow();
  }
  // Puts back the character the last get() returned (not after kEnd).
  void unget() {
    if (pos_ > 0) --pos_;
  }
  // The next character without taking it; kEnd at the end (the state is not changed).
  int peek() {
    if (pos_ < end_ && !fail_) return buffer_[pos_];
    return peekSlow();
  }

  bool eof() const { return eof_; }
  bool fail() const { return fail_; }
  void setFail() { fail_ = true; }
  void clear() { eof_ = fail_ = false; }
  // Clears the state and starts again at the first byte; false when the seek fails.
  bool rewind();

  // Bytes taken from the file so far.
  uint64_t position() const { return filled_ - (end_ - pos_); }

  // The number token rule on the buffer (see readNumber) with the conversion.
  bool readNumber(float& target);
  // `count` numbers into out, as many readNumber calls would; fewer only at the end.
  size_t readNumbers(float* out, size_t count);
  // The same tokenising without the conversion; false, with the reader failed, at the end.
  bool skipNumber();
  // The same tokenising with the token's text copied into `out` (room for
  // kMaxTokenLength characters, not terminated): its length, 0 at the end.
  size_t readToken(char* out);

  // The counting pass (see countNumbers): counts the tokens in the rest of the buffer
  // and takes all of it, refilling first when it is empty. False, with the reader at
  // the end and failed, when the file has nothing more (or the reader had failed).
  struct TokenCount {
    uint64_t tokens = 0;
    uint32_t taken = 0;  // characters of the token in progress
  };
  bool countTokens(TokenCount& count);

 private:
  template <bool kCopy>
  size_t scan(char* out);
  int getSlow();
  int peekSlow();
  bool refill();

  std::FILE* file_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t filled_ = 0;  // bytes read from the file
  bool eof_ = false;
  bool fail_ = false;
  char token_[kMaxTokenLength];  // a token that crosses a refill
  // Byte 0 keeps the last byte of the previous fill so that unget() works across a refill.
  unsigned char buffer_[1 + kBufferSize];
};

// Buffer of a header word, terminator included.
inline constexpr size_t kHeaderWordSize = 100;

// White space of the word and integer rules: space, tab, LF, VT, FF, CR.
inline bool isWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Word rule: skips white space and reads up to the next white space, which stays in the
// reader. At most size - 1 characters are stored (terminated); the rest of a longer word
// is read and dropped, so the reader always ends up behind the whole word. Returns the
// number of characters stored; 0 (and a failed reader) at the end of the file.
size_t readWord(TextReader& in, char* buffer, size_t size);

// Integer rule, as strtol with base 0: white space, an optional sign, then "0x"/"0X" for
// hexadecimal, a leading 0 for octal, else decimal. Without digits `target` keeps its
// value and the reader fails. Values beyond the target's range are clamped to it (a
// negative value read as unsigned gives 0).
bool readInteger(TextReader& in, int32_t& target);
bool readUnsigned(TextReader& in, uint32_t& target);

// Number token rule: skips everything that is not a digit or one of . - + E e, then
// takes at most kMaxTokenLength such characters (the separator after the token, or the
// character after a full-length token, is consumed) and converts them like strtod,
// narrowed to float. Fails, leaving `target`, only when the file ends before a token.
inline bool readNumber(TextReader& in, float& target) { return in.readNumber(target); }
// `count` numbers, as many readNumber calls would; returns how many were read (fewer
// only at the end of the file). Much faster than one at a time.
inline size_t readNumbers(TextReader& in, float* out, size_t count) {
  return in.readNumbers(out, count);
}
// The same tokenising without conversion.
inline bool skipNumber(TextReader& in) { return in.skipNumber(); }
// The number of tokens skipNumber would take from here to the end of the file (the
// counting pass of the pattern readers); the reader is then at the end and failed.
uint64_t countNumbers(TextReader& in);

// True when something other than "%" or a line end follows on this line after spaces
// and tabs. A line end is LF, CR LF or a lone CR; the "%" or line end is consumed. At the
// end of the file it returns true (the read that follows fails).
bool valueFollows(TextReader& in);

// Rest of the line, at most maxLength characters, into `out`; the line end is consumed
// (a longer line leaves its rest in the reader).
void readRestOfLine(TextReader& in, std::string& out, size_t maxLength);

// True when the first strlen(prefix) characters of word equal prefix, case ignored.
bool startsWithIgnoreCase(const char* word, const char* prefix);

// Converts a number token as strtod does in the "C" locale (which reads its longest
// prefix that is a number, and 0 when there is none), narrowed to float.
float convertToken(const char* token, size_t length);

}  // namespace corvalo
