#pragma once
// Writing the program's text files: the %g number format and a writer that replaces the
// target file only when the whole file was written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/file_error.h"

namespace corvalo {

// A float as printf("%g") writes it after widening to double: 6 significant digits,
// trailing zeros dropped, exponent form below 1e-4 and from 1e6. Returns the length
// written to `out` (at most 15 characters plus a terminator).
size_t formatGeneral(float value, char (&out)[32]);
std::string formatGeneral(float value);

// Writes to a temporary file beside the target and renames it over the target in
// commit(), which succeeds only when every write, the flush and the close succeeded.
// Until then (and whenever anything fails) the previous file stays as it was. The
// temporary file is hidden (".NAME.corvalo.tmp") and removed when the writer is destroyed
// without a successful commit; one left by a killed process is taken over by the next
// save of the same target. Two saves of one target at a time: the second fails. The
// first failure is kept (error()) with the target's name. Lines end with CR LF.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file; false when the target cannot be written (no such
  // directory, no permission, an existing target that is read-only).
  bool open(const std::string& target);

  void write(std::string_view text);
  void put(char c) {
    if (used_ == kBufferSize) flush();
    buffer_[used_++] = c;
  }
  void writeFloat(float value);  // %g
  void writeInt(int64_t value);
  void writeUnsigned(uint64_t value);
  void endLine() { write("\r\n"); }

  // Flushes, syncs, closes and renames over the target. False when any step of the
  // whole file failed; the target is then unchanged.
  bool commit() { return finish() && publish(); }
  // commit() in two steps, for files that must change together: finish() flushes, syncs
  // and closes the temporary, which stays (and stays locked) until publish() renames it
  // over the target. Finish every file of the set before publishing the first.
  bool finish();
  bool publish();
  bool failed() const { return failed_; }
  // Why the open, a write or the commit failed (the first failure); none while all went well.
  const std::optional<FileError>& error() const { return error_; }
  // commit() as a writer's status.
  FileStatus commitStatus() {
    const bool ok = commit();
    return {ok, ok ? std::nullopt : error_};
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  void flush();
  void fail();  // notes errno once and marks the whole file failed
  void discard();

  int fd_ = -1;
  int lock_ = -1;  // a copy of the finished temporary's descriptor, holding its lock
  bool finished_ = false;
  bool failed_ = false;
  std::string target_;
  std::string temp_;
  std::optional<FileError> error_;
  size_t used_ = 0;
  int pendingSlot_ = -1;  // where a signal handler finds the temporary
  char buffer_[kBufferSize];
};

// Removes the temporaries of the saves in progress, for a program that ends at once
// (a second stop signal); safe in a signal handler.
void removeUnfinishedTemporaries();

}  // namespace corvalo
