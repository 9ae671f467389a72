/*
 * Holds the one back end in use and keeps the last written folder in its preferences, where the
 * choice of a save folder finds it again. Both folder functions can reach platform(), which aborts
 * when no back end is set, so setPlatform must come first. The two text checks need no back end.
 */
#include "ui/platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace corvalo {

namespace {
Platform* current = nullptr;
constexpr const char* kWrittenFolderKey = "Folders/written";
}  // namespace

Platform& platform() {
  if (current == nullptr) {
    std::fputs("corvalo: no platform back end was set\n", stderr);
    std::abort();
  }
  return *current;
}

void setPlatform(Platform* p) { current = p; }

std::string outputFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string written = platform().preference(kWrittenFolderKey);
  // With ec, a failed lookup yields false instead of throwing, so a folder deleted since falls
  // back to HOME.
  if (!written.empty() && fs::is_directory(written, ec)) return written;
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) : std::string();
}

void noteFileWritten(std::string_view fileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path full = fs::absolute(fs::path(fileName), ec);
  if (ec) return;
  const std::string folder = full.lexically_normal().parent_path().string();
  if (!folder.empty()) platform().setPreference(kWrittenFolderKey, folder);
}

// Matches whole entries only: in "ab;cd", "cd" is found but "c" is not.
bool keysInclude(const char* keys, std::string_view key) {
  if (keys == nullptr || key.empty()) return false;
  std::string_view rest = keys;
  while (!rest.empty()) {
    const size_t cut = rest.find(';');
    if (rest.substr(0, cut) == key) return true;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return false;
}

// Accepts unfinished numbers too: "", "-", "." and "1e-" pass, while ".e5" fails because no digit
// precedes the exponent.
bool canFormNumber(std::string_view text) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    if (mantissa == 0) return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    digits();
  }
  return i == text.size();
}

}  // namespace corvalo
