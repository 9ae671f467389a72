#pragma once
// Where the rows of CSV text end, found ahead of the parser so that the text can be cut
// into blocks that each parse on their own (on several threads): after a line end that
// is outside quotes, as the strict parser reads quotes (a quote opens a field only at its
// start; after the closing quote come spaces, then a delimiter or a line end). CR LF is
// one line end: a row never ends between the two. Text is scanned as it arrives.
#include <cstddef>
#include <string_view>

namespace corvalo::apply {

class RowEnds {
 public:
  explicit RowEnds(char delimiter) : delimiter_(delimiter) {}

  // Scans `text`, which begins where a row begins, from where the last scan stopped up to
  // `to` (at most text.size()). The text may have grown since.
  void scan(std::string_view text, size_t to);
  size_t scanned() const { return scanned_; }
  // Where the last row seen ends (past its line end); 0 while none has.
  size_t lastEnd() const { return lastEnd_; }
  // A quote that the parser refuses was seen: the parser stops there, and no row ends
  // after it.
  bool broken() const { return broken_; }
  // The first `n` bytes of the text were taken away (n <= lastEnd()).
  void drop(size_t n) {
    scanned_ -= n;
    lastEnd_ -= n;
  }

 private:
  enum class State { FieldStart, InField, Quoted, AfterQuote };

  // A line end at `p` that ends a row.
  void rowEndAt(std::string_view text, size_t p);
  // From `p` to the next quote before `to` (there is no quote in between): the rows that
  // end there and the state at the quote; returns where scanning goes on.
  size_t plain(std::string_view text, size_t p, size_t to);

  char delimiter_;
  State state_ = State::FieldStart;
  bool spaced_ = false;     // spaces after a closing quote
  bool crPending_ = false;  // the text scanned ends with a CR that ends a row, maybe of a CR LF
  bool broken_ = false;
  size_t scanned_ = 0, lastEnd_ = 0;
};

}  // namespace corvalo::apply
