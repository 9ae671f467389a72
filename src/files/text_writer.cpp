#include "files/text_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/file_error.h"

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

// A save's temporary file is hidden beside its target: ".NAME.corvalo-XXXXXX.tmp".
constexpr const char* kTempInfix = ".corvalo-";
constexpr const char* kTempSuffix = ".tmp";
constexpr size_t kTempRandom = 6;  // the X's of mkstemps

struct TempName {
  std::string directory;  // with its trailing slash, or empty for the working folder
  std::string prefix;     // "." + target's name + kTempInfix
};

TempName tempNameOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  return TempName{target.substr(0, nameStart), "." + target.substr(nameStart) + kTempInfix};
}

// Removes the temporaries of earlier saves of `target` that were never renamed (a killed
// process). A save holds a lock on its temporary while it writes, so one that is
// locked belongs to a save still in progress and stays.
void removeStaleTemporaries(const std::string& target) {
  const TempName name = tempNameOf(target);
  std::error_code ec;
  const std::filesystem::path folder = name.directory.empty() ? "." : name.directory;
  std::filesystem::directory_iterator it(folder, ec);
  const size_t length = name.prefix.size() + kTempRandom + std::strlen(kTempSuffix);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() != length || entry.compare(0, name.prefix.size(), name.prefix) != 0 ||
        entry.compare(length - std::strlen(kTempSuffix), std::string::npos, kTempSuffix) != 0)
      continue;
    const std::string path = name.directory + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Unlinked by name: make sure the name still is the file that was found unlocked.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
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
      if (!S_ISREG(st.st_mode)) {
        noteFileError(target, notRegularReason(S_ISDIR(st.st_mode)));
        return false;
      }
      if (access(target_.c_str(), W_OK) != 0) {
        noteFileError(target, errno);
        return false;
      }
    }
  }
  removeStaleTemporaries(target_);
  const TempName name = tempNameOf(target_);
  temp_ = name.directory + name.prefix + std::string(kTempRandom, 'X') + kTempSuffix;
  fd_ = mkostemps(temp_.data(), static_cast<int>(std::strlen(kTempSuffix)), O_CLOEXEC);
  if (fd_ < 0) {
    noteFileError(target, errno);
    temp_.clear();
    return false;
  }
  // Held until the temporary has become the target or is removed.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) fail();
  mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  if (fchmod(fd_, mode) != 0) fail();
  return true;
}

void AtomicFileWriter::fail() {
  if (!failed_) noteFileError(target_, errno);
  failed_ = true;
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
      fail();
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
  if (!failed_ && fsync(fd_) != 0) fail();
  // The copy keeps the lock until the rename, so that a save starting meanwhile never
  // takes the temporary for a stale one.
  const int lock = dup(fd_);
  if (::close(fd_) != 0) fail();
  fd_ = -1;
  if (!failed_ && std::rename(temp_.c_str(), target_.c_str()) != 0) fail();
  if (!failed_) temp_.clear();
  if (lock >= 0) ::close(lock);
  if (failed_) {
    discard();
    return false;
  }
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
