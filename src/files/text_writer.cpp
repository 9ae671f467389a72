#include "files/text_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvalo {

size_t formatGeneral(float value, char (&out)[32]) {
  // to_chars with a precision is defined as printf's conversion, without the locale.
  auto result = std::to_chars(out, out + sizeof out - 1, static_cast<double>(value),
                              std::chars_format::general, 6);
  *result.ptr = '\0';
  return static_cast<size_t>(result.ptr - out);
}

std::string formatGeneral(float value) {
  char buffer[32];
  size_t n = formatGeneral(value, buffer);
  return std::string(buffer, n);
}

namespace {

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { discard(); }

bool AtomicFileWriter::open(const std::string& target) {
  discard();
  failed_ = false;
  used_ = 0;
  target_ = target;
  // Write beside the file a link points to, so that the link stays a link.
  struct stat st;
  bool exists = false;
  if (lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(target.c_str(), resolved)) target_ = resolved;
    }
    if (stat(target_.c_str(), &st) == 0) {
      exists = true;
      // A read-only file is not replaced, as it could not be overwritten either.
      if (!S_ISREG(st.st_mode) || access(target_.c_str(), W_OK) != 0) return false;
    }
  }
  temp_ = target_ + ".XXXXXX";
  fd_ = mkstemp(temp_.data());
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  if (fchmod(fd_, mode) != 0) failed_ = true;
  return true;
}

void AtomicFileWriter::flush() {
  const char* p = buffer_;
  size_t left = used_;
  used_ = 0;
  if (fd_ < 0 || failed_) return;
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void AtomicFileWriter::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) flush();
    size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void AtomicFileWriter::writeFloat(float value) {
  if (kBufferSize - used_ < 32) flush();
  char text[32];
  size_t n = formatGeneral(value, text);
  std::memcpy(buffer_ + used_, text, n);
  used_ += n;
}

void AtomicFileWriter::writeInt(int64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  write(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

void AtomicFileWriter::writeUnsigned(uint64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  write(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

bool AtomicFileWriter::commit() {
  if (fd_ < 0) return false;
  flush();
  if (!failed_ && fsync(fd_) != 0) failed_ = true;
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  if (!failed_ && std::rename(temp_.c_str(), target_.c_str()) != 0) failed_ = true;
  if (failed_) {
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  used_ = 0;
}

}  // namespace corvalo
