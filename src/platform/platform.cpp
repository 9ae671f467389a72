/*
 * Keeps the process-wide back end pointer and the file-name helpers around it. setPlatform must
 * run before anything that reaches platform(), as outputFolder and noteFileWritten do. Those two
 * share one preference: noteFileWritten stores the folder of a written file and outputFolder reads
 * it back.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace corvalo {

namespace {
Platform* current = nullptr;
bool byPath = false;
constexpr const char* kWrittenFolderKey = "Folders/written";
}  // namespace

Platform& platform() {
  // Ends the process here, since the returned reference must not come from a null pointer.
  if (current == nullptr) {
    std::fputs("corvalo: no platform back end was set\n", stderr);
    std::abort();
  }
  return *current;
}

void setPlatform(Platform* p) { current = p; }

std::string fileTitle(std::string_view path) {
  // Names read from network files may come from DOS or Windows: accept both separators
  // and a drive prefix ("C:name").
  const size_t cut = path.find_last_of("/\\");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  // Runs after the separator cut, so "C:\data\a.net" is already "a.net" here, while "C:a.net"
  // still loses its drive.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  return std::string(path);
}

std::string outputFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string written = platform().preference(kWrittenFolderKey);
  // A remembered folder that has since gone falls through to HOME; with ec the test reports errors
  // without throwing.
  if (!written.empty() && fs::is_directory(written, ec)) return written;
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) : std::string();
}

void noteFileWritten(std::string_view fileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path full = fs::absolute(fs::path(fileName), ec);
  if (ec) return;
  // Normalized before the parent is taken, so "/a/b/../x.net" stores "/a".
  const std::string folder = full.lexically_normal().parent_path().string();
  if (!folder.empty()) platform().setPreference(kWrittenFolderKey, folder);
}

void nameFilesByPath(bool on) { byPath = on; }

std::string messageFileName(std::string_view path) {
  if (!byPath || path.empty()) return fileTitle(path);
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
  return ec ? std::string(path) : full.lexically_normal().string();
}

bool keysInclude(const char* keys, std::string_view key) {
  if (keys == nullptr || key.empty()) return false;
  std::string_view rest = keys;
  while (!rest.empty()) {
    const size_t cut = rest.find(';');
    // For the last key cut is npos and substr takes the whole rest, so "a;b" matches "b" without a
    // closing semicolon.
    if (rest.substr(0, cut) == key) return true;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return false;
}

}  // namespace corvalo
