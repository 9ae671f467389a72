#pragma once
// Where the answers go: standard output, or a file that appears only when complete
// (written to a temporary beside it and renamed, as every saver of the program does).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/text_writer.h"

namespace corvalo::apply {

// A float that reads back as the same float (the shortest such text), appended.
void appendExact(std::string& text, float value);
// A float as the output file writes it ("%g"), appended.
void appendGeneral(std::string& text, float value);

class Sink {
 public:
  // False when the file cannot be written (error() says why).
  bool open(const std::optional<std::string>& file);
  void write(std::string_view text);
  void put(char c) { write(std::string_view(&c, 1)); }
  // A float that reads back as the same float (the shortest such text).
  void writeExact(float value);
  // As the output file writes it ("%g").
  void writeGeneral(float value);
  void endLine() { write("\r\n"); }
  // Publishes the file, or flushes standard output; false when anything failed.
  bool commit();
  // Why the file could not be written; none for standard output.
  std::optional<FileError> error() const { return file_ ? file_->error() : std::nullopt; }

 private:
  std::unique_ptr<AtomicFileWriter> file_;
  std::string buffer_;  // standard output, written in blocks
  bool failed_ = false;
};

}  // namespace corvalo::apply
