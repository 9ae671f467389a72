#pragma once
// Why a file could not be opened or written, in the system's words. The reader or writer
// that failed holds it, and what the readers and writers return carries it: the messages
// a user sees name the file, and the command-line programs add the reason.
#include <optional>
#include <string>

namespace corvalo {

struct FileError {
  std::string path;    // the name the reader or writer was given
  std::string reason;  // "Permission denied", "not a regular file", ...
};

// A failure of `path` with an errno value: its strerror text.
FileError fileError(const std::string& path, int error);

// How a read or a write went; `error` says why when the file could not be opened or
// written (none when it failed for another reason: a refused content, a cancelled load,
// answers that do not fit the network).
struct FileStatus {
  bool ok = false;
  std::optional<FileError> error;
  explicit operator bool() const { return ok; }
};

// The reason for refusing a file that exists but is no regular file.
std::string notRegularReason(bool isDirectory);

// True when there is no file of that name (no such file, or a part of its folder is
// missing or no folder); false also for a name that cannot be reached for another
// reason, such as a loop of symbolic links or a folder without permission.
bool fileIsMissing(const std::string& path);

}  // namespace corvalo
