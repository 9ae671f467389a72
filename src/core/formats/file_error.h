#pragma once
// Why the last file that could not be opened or written failed, in the system's words.
// The readers and writers note it; the messages a user sees name the file, and the
// command-line trainer adds the reason to the message that follows.
#include <optional>
#include <string>

namespace corvalo {

struct FileError {
  std::string path;    // the name the reader or writer was given
  std::string reason;  // "Permission denied", "not a regular file", ...
};

// Notes a failure of `path`: with an errno value (its strerror text) or a reason.
void noteFileError(const std::string& path, int error);
void noteFileError(const std::string& path, std::string reason);
// The failure this thread noted since its last call, if any; each note is taken once.
std::optional<FileError> takeFileError();

// The reason for refusing a file that exists but is no regular file.
std::string notRegularReason(bool isDirectory);

// True when there is no file of that name (no such file, or a part of its folder is
// missing or no folder); false also for a name that cannot be reached for another
// reason, such as a loop of symbolic links or a folder without permission.
bool fileIsMissing(const std::string& path);

}  // namespace corvalo
