#include "core/apply/row_ends.h"

#include <cstring>

namespace corvalo::apply {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void RowEnds::rowEndAt(std::string_view text, size_t p) {
  if (text[p] == '\r') {
    if (p + 1 == text.size()) {  // the next byte decides
      crPending_ = true;
      return;
    }
    if (text[p + 1] == '\n') return;  // the row ends past the LF
  }
  lastEnd_ = p + 1;
}

size_t RowEnds::plain(std::string_view text, size_t p, size_t to) {
  const char* data = text.data();
  const void* quote = std::memchr(data + p, '"', to - p);
  const size_t end = quote ? static_cast<size_t>(static_cast<const char*>(quote) - data) : to;
  // Only the last line end in between matters (a CR of a CR LF hands on to the LF).
  for (size_t i = end; i > p; --i) {
    if (!isLineEnd(data[i - 1])) continue;
    rowEndAt(text, i - 1);
    if (lastEnd_ == i) break;
  }
  // The state at `end`: spaces keep it; a delimiter or a line end start a field; any
  // other character is within an unquoted field.
  size_t k = end;
  while (k > p && isSpace(data[k - 1])) --k;
  if (k > p) state_ = data[k - 1] == delimiter_ || isLineEnd(data[k - 1]) ? State::FieldStart : State::InField;
  if (!quote) return end;
  if (state_ == State::InField) {  // a quote within an unquoted field
    broken_ = true;
    return end + 1;
  }
  state_ = State::Quoted;
  return end + 1;
}

void RowEnds::scan(std::string_view text, size_t to) {
  size_t p = scanned_;
  if (crPending_ && p < text.size()) {
    crPending_ = false;
    if (text[p] != '\n') lastEnd_ = p;
  }
  while (p < to && !broken_) {
    switch (state_) {
      case State::Quoted: {
        const void* quote = std::memchr(text.data() + p, '"', to - p);
        if (!quote) {
          p = to;
          break;
        }
        p = static_cast<size_t>(static_cast<const char*>(quote) - text.data()) + 1;
        state_ = State::AfterQuote;
        spaced_ = false;
        break;
      }
      case State::AfterQuote: {
        // The closing quote, or the first of two quotes that stand for one.
        const char c = text[p];
        if (c == delimiter_) {
          state_ = State::FieldStart;
        } else if (isLineEnd(c)) {
          state_ = State::FieldStart;
          rowEndAt(text, p);
        } else if (isSpace(c)) {
          spaced_ = true;
        } else if (c == '"' && !spaced_) {
          state_ = State::Quoted;
        } else {
          broken_ = true;
        }
        ++p;
        break;
      }
      case State::FieldStart:
      case State::InField: p = plain(text, p, to); break;
    }
  }
  scanned_ = p;
}

}  // namespace corvalo::apply
