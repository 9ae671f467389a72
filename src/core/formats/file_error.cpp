#include "core/formats/file_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corvalo {

namespace {

// Per thread, as errno: a reader or writer and the code that tells its failure run on one
// thread, and sessions on other threads (trials side by side) must not take each other's.
thread_local std::optional<FileError> last;

}  // namespace

void noteFileError(const std::string& path, int error) { noteFileError(path, std::string(std::strerror(error))); }

void noteFileError(const std::string& path, std::string reason) { last = FileError{path, std::move(reason)}; }

std::optional<FileError> takeFileError() { return std::exchange(last, std::nullopt); }

std::string notRegularReason(bool isDirectory) {
  return isDirectory ? std::string(std::strerror(EISDIR)) : std::string("not a regular file");
}

bool fileIsMissing(const std::string& path) {
  struct stat st {};
  if (path.empty()) return true;
  if (stat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace corvalo
