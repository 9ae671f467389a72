/*
 * Puts file failures into words taken from errno values and tells a missing file from one that
 * cannot be reached.
 */
#include "core/formats/file_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corvalo {

FileError fileError(const std::string& path, int error) { return FileError{path, std::string(std::strerror(error))}; }

std::string notRegularReason(bool isDirectory) {
  return isDirectory ? std::string(std::strerror(EISDIR)) : std::string("not a regular file");
}

bool fileIsMissing(const std::string& path) {
  struct stat st {};
  if (path.empty()) return true;
  if (stat(path.c_str(), &st) == 0) return false;
  // ENOTDIR covers a path such as a.txt/b where a.txt is a plain file.
  return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace corvalo
