#pragma once
// Reading the program's text files: a buffered reader with the stream semantics the
// file readers rely on, and the token rules built on it (words, integers, number
// tokens, "does a value follow on this line").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/formats/file_error.h"

namespace corvalo {

// Longest number: a longer token is refused.
inline constexpr size_t kMaxTokenLength = 49;

// Reads a file through a fixed buffer. Behaves like an input stream: get() returns the
// next byte or kEnd; reaching the end sets both the end and the failed state, and a
// failed reader returns kEnd from every read until clear(). One character can be put
// back after any get(). A UTF-8 byte order mark at the start (Notepad and Excel write
// one) is no part of the text: open and rewind step over it, and position() and the
// offsets still count its bytes, so that they stay offsets in the file.
class TextReader {
 public:
  static constexpr int kEnd = -1;
  static constexpr size_t kBufferSize = 64 * 1024;

  TextReader() = default;
  ~TextReader() { close(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool open(const std::string& path);  // false when the file cannot be opened
  // Why the last open failed; none after one that succeeded.
  const std::optional<FileError>& openError() const { return openError_; }
  // Reads `text` as if it were a file's content (keys that come from a command line).
  bool openText(std::string text);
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
  // Clears the state and goes on from byte `offset` of the file (a byte order mark there
  // is text); false when the seek fails. For a reader of one part of a file.
  bool seek(uint64_t offset);
  // The reader ends at byte `offset` as if the file ended there (until open or rewind).
  void endAt(uint64_t offset) { limit_ = offset; }

  // Bytes taken from the file so far.
  uint64_t position() const { return filled_ - (end_ - pos_); }

  // The number rule on the buffer (see readNumber).
  bool readNumber(float& target);
  // `count` numbers into out, as many readNumber calls would; fewer at the end of the
  // file or at a bad token.
  size_t readNumbers(float* out, size_t count);

  // The token that stopped the last read: not a decimal number, or longer than
  // kMaxTokenLength characters. The reader has failed at it; open and rewind forget it.
  struct BadToken {
    uint64_t offset = 0;  // of its first character in the file
    std::string text;     // at most kMaxTokenLength characters, "..." after a longer one
    bool tooLong = false;
  };
  const BadToken* badToken() const { return bad_ ? &badToken_ : nullptr; }

  // Skips what separates tokens and returns the file offset of the next token's first
  // character (the end of the file when there is none).
  uint64_t nextTokenOffset();

  // Where a counting pass stands between calls.
  struct TokenCount {
    uint64_t tokens = 0;
    bool inToken = false;  // the last character taken belongs to a token
  };
  // The counting pass (see countNumbers): counts the tokens in the rest of the buffer
  // and takes all of it, refilling first when it is empty. False, with the reader at
  // the end and failed, when the file has nothing more (or the reader had failed).
  bool countTokens(TokenCount& count);

 private:
  // Takes the next token into token_ and returns its length; 0 at the end of the file
  // or at a token longer than kMaxTokenLength (then noted as bad).
  size_t scanToken();
  void noteBad(uint64_t offset, const char* text, size_t length, bool tooLong);
  int getSlow();
  int peekSlow();
  bool refill();
  void skipByteOrderMark();
  uint64_t offsetOf(size_t index) const { return filled_ - (end_ - index); }

  std::FILE* file_ = nullptr;
  std::string text_;  // what openText reads
  std::optional<FileError> openError_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t filled_ = 0;          // bytes read from the file
  uint64_t limit_ = UINT64_MAX;  // where the reader ends (see endAt)
  bool eof_ = false;
  bool fail_ = false;
  bool bad_ = false;
  BadToken badToken_;
  uint64_t tokenStart_ = 0;      // file offset of the token in token_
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

// What stood where a size was expected and was none.
struct SizeToken {
  uint64_t offset = 0;  // of its first character in the file
  std::string text;     // at most kHeaderWordSize characters
};

// Size rule of the file headers: skips white space and reads a token (a run of token
// characters, see readNumber) that must be a decimal whole number: an optional sign
// and digits (010 is ten; no octal, no hexadecimal, no exponent). The value is clamped
// to the range of int32_t. Otherwise false, `target` unchanged and the reader failed;
// `found` gets the token (up to white space when it begins with a separator), or empty
// text at the end of the file. The character after the token stays in the reader.
bool readSize(TextReader& in, int32_t& target, SizeToken* found = nullptr);

// Number rule of the data files. A token is a run of letters, digits, ". + - _" and
// bytes from 0x80; everything else (white space, commas, semicolons, ...) separates
// tokens. Each token must be a decimal number of at most kMaxTokenLength characters
// ([+-] digits [. digits] [e [+-] digits], or with the digits after the point only),
// converted like strtod, narrowed to float: "nan", "inf", "0x1p3", "1.2.3" and words
// are no numbers. False at the end of the file (`target` unchanged), or at a
// bad token, which stops the reader (see TextReader::badToken).
inline bool readNumber(TextReader& in, float& target) { return in.readNumber(target); }
// `count` numbers, as many readNumber calls would; returns how many were read (fewer
// only at the end of the file or at a bad token). Much faster than one at a time.
inline size_t readNumbers(TextReader& in, float* out, size_t count) { return in.readNumbers(out, count); }
// The number of tokens from here to the end of the file, numbers or not (the counting
// pass of the pattern readers); the reader is then at the end and failed.
uint64_t countNumbers(TextReader& in);
// True for the characters of tokens.
bool isTokenChar(int c);

// The line (from 1) that holds the byte at `offset` of the file: LF, CR LF and a lone
// CR each end a line. 0 when the file cannot be read.
uint64_t lineAt(const std::string& path, uint64_t offset);

// "line L, column C" of the byte at 1-based `position` of `text` (a parser's fault place).
std::string placeOf(const std::string& text, size_t position);

// True when something other than "%" or a line end follows on this line after spaces
// and tabs. A line end is LF, CR LF or a lone CR; the "%" or line end is consumed. At the
// end of the file it returns true (the read that follows fails).
bool valueFollows(TextReader& in);

// Rest of the line, at most maxLength characters, into `out`; the line end is consumed
// (a longer line leaves its rest in the reader).
void readRestOfLine(TextReader& in, std::string& out, size_t maxLength);

// True when the first strlen(prefix) characters of word equal prefix, case ignored.
bool startsWithIgnoreCase(const char* word, const char* prefix);

// A whole token as a decimal number (see readNumber) converted like strtod in the "C"
// locale, narrowed to float; false, leaving `target`, when it is none.
bool convertNumber(const char* token, size_t length, float& target);
// A whole token as a decimal integer: an optional sign and digits only (no octal, no
// hexadecimal, no exponent); the value is clamped to [-2^62, 2^62].
bool convertInteger(const char* token, size_t length, int64_t& target);

}  // namespace corvalo
