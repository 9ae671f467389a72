#include "core/formats/text_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/formats/file_error.h"

namespace corvalo {

size_t formatGeneral(float value, char (&out)[32]) {
  // to_chars with a precision is defined as printf's conversion, without the locale.
  auto result = std::to_chars(out, out + sizeof out - 1, static_cast<double>(value), std::chars_format::general, 6);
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

// A save's temporary file is hidden beside its target and named after it: a save that
// was killed part-way leaves it behind, and the next save of the same target takes it over.
// A name too long for the two additions keeps its beginning and takes a hash of the
// whole name instead of its end, so that it still stands for this target only.
std::string tempNameOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = target.substr(nameStart);
  static constexpr std::string_view kSuffix = ".corvalo.tmp";
  if (1 + name.size() + kSuffix.size() <= NAME_MAX)
    return target.substr(0, nameStart) + "." + name + std::string(kSuffix);
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const size_t kept = NAME_MAX - 1 - 1 - 16 - kSuffix.size();
  return target.substr(0, nameStart) + "." + name.substr(0, kept) + "." + hex + std::string(kSuffix);
}

// Opens the temporary under its lock, emptied; -1 with errno set when it cannot be
// created or another save of the same target holds it. A save holds the lock until its
// temporary has become the target or is removed, so an unlocked one is left over.
int openTemporary(const std::string& temp, mode_t mode) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      errno = EBUSY;
      return -1;
    }
    // The lock is on the file that was opened: the name must still lead to it (the save
    // that held it may have renamed or removed it meanwhile).
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && lstat(temp.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev) {
      if (ftruncate(fd, 0) == 0) return fd;
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

// The temporaries of the saves in progress, where a signal handler can find them: a slot
// is claimed (1), filled, then published (2); the handler unlinks published ones only.
struct PendingTemporary {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
PendingTemporary pending[16];
static_assert(std::atomic<int>::is_always_lock_free);

int publishTemporary(const std::string& temp) {
  if (temp.size() >= PATH_MAX) return -1;
  for (int i = 0; i < 16; ++i) {
    int free = 0;
    if (!pending[i].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(pending[i].path, temp.c_str(), temp.size() + 1);
    pending[i].state.store(2);
    return i;
  }
  return -1;  // more saves at once than slots: that one is not cleaned up on a kill
}

void withdrawTemporary(int& slot) {
  if (slot >= 0) pending[slot].state.store(0);
  slot = -1;
}

}  // namespace

void removeUnfinishedTemporaries() {
  for (PendingTemporary& p : pending)
    if (p.state.load() == 2) ::unlink(p.path);
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

bool AtomicFileWriter::open(const std::string& target) {
  discard();
  failed_ = false;
  error_.reset();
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
        error_ = FileError{target, notRegularReason(S_ISDIR(st.st_mode))};
        return false;
      }
      if (access(target_.c_str(), W_OK) != 0) {
        error_ = fileError(target, errno);
        return false;
      }
    }
  }
  temp_ = tempNameOf(target_);
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
  pendingSlot_ = publishTemporary(temp_);  // before it exists, so that no signal misses it
  fd_ = openTemporary(temp_, 0600);
  if (fd_ < 0) {
    withdrawTemporary(pendingSlot_);
    error_ = FileError{
        target, errno == EBUSY ? std::string("another save of it is in progress") : std::string(std::strerror(errno))};
    temp_.clear();
    return false;
  }
  if (fchmod(fd_, mode) != 0) fail();
  return true;
}

void AtomicFileWriter::fail() {
  if (!failed_) error_ = fileError(target_, errno);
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

bool AtomicFileWriter::finish() {
  if (fd_ < 0) return false;
  flush();
  if (!failed_ && fsync(fd_) != 0) fail();
  // The copy keeps the lock until the rename, so that a save starting meanwhile never
  // takes the temporary for a stale one.
  lock_ = dup(fd_);
  if (::close(fd_) != 0) fail();
  fd_ = -1;
  if (failed_) {
    discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool AtomicFileWriter::publish() {
  if (!finished_) return false;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail();
  if (!failed_) {
    withdrawTemporary(pendingSlot_);
    temp_.clear();
  }
  discard();
  return !failed_;
}

void AtomicFileWriter::discard() {
  // Removed while still locked, so that no other save has taken it over yet.
  withdrawTemporary(pendingSlot_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  finished_ = false;
  used_ = 0;
}

}  // namespace corvalo
