#include "ui/platform/platform.h"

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
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  return std::string(path);
}

std::string outputFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string written = platform().preference(kWrittenFolderKey);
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

void nameFilesByPath(bool on) { byPath = on; }

std::string messageFileName(std::string_view path) {
  if (!byPath || path.empty()) return textForMessage(fileTitle(path));
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
  return textForMessage(ec ? std::string(path) : full.lexically_normal().string());
}

namespace {

bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      out += code;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string textForMessage(std::string_view text, size_t limit) {
  if (text.size() <= limit) return escapeControls(text);
  // The cuts never split a UTF-8 character.
  const size_t kept = limit > 3 ? limit - 3 : 0;
  size_t head = kept / 2;
  size_t tail = text.size() - (kept - head);
  while (head > 0 && continuesCharacter(text[head])) --head;
  while (tail < text.size() && continuesCharacter(text[tail])) ++tail;
  return escapeControls(text.substr(0, head)) + "..." + escapeControls(text.substr(tail));
}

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
