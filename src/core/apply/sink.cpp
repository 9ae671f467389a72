/*
 * Text goes either to a file writer or, gathered in a buffer, to standard output, where a short
 * write is only remembered until commit sends the remainder and reports it.
 */
#include "core/apply/sink.h"

#include <charconv>
#include <cstdio>

namespace corvalo::apply {

namespace {
constexpr size_t kBlock = size_t{1} << 16;
}

// Without a name file_ stays null, which is what steers write and commit to standard output.
bool Sink::open(const std::optional<std::string>& file) {
  if (!file) return true;
  file_ = std::make_unique<AtomicFileWriter>();
  return file_->open(*file);
}

void Sink::write(std::string_view text) {
  if (file_) {
    file_->write(text);
    return;
  }
  buffer_ += text;
  if (buffer_.size() >= kBlock) {
    failed_ |= std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size();
    buffer_.clear();
  }
}

void appendExact(std::string& text, float value) {
  char digits[32];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  // to_chars writes no terminator, so the length comes from end.
  text.append(digits, ec == std::errc() ? static_cast<size_t>(end - digits) : 0);
}

void appendGeneral(std::string& text, float value) {
  char digits[32];
  text.append(digits, formatGeneral(value, digits));
}

void Sink::writeExact(float value) {
  std::string text;
  appendExact(text, value);
  write(text);
}

void Sink::writeGeneral(float value) {
  std::string text;
  appendGeneral(text, value);
  write(text);
}

bool Sink::commit() {
  if (file_) return file_->commit();
  // With nothing left over, fwrite returns 0, which equals the size and counts as success.
  failed_ |= std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size();
  buffer_.clear();
  return !failed_ && std::fflush(stdout) == 0;
}

}  // namespace corvalo::apply
