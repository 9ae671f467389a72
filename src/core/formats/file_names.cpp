#include "core/formats/file_names.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace corvalo {

namespace {
// Set once at start-up by the command-line trainer, read by every reader after.
std::atomic<bool> byPath{false};
}  // namespace

std::string fileTitle(std::string_view path) {
  // Names read from network files may come from DOS or Windows: accept both separators
  // and a drive prefix ("C:name").
  const size_t cut = path.find_last_of("/\\");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  return std::string(path);
}

void nameFilesByPath(bool on) { byPath.store(on, std::memory_order_relaxed); }

std::string messageFileName(std::string_view path) {
  if (!byPath.load(std::memory_order_relaxed) || path.empty()) return textForMessage(fileTitle(path));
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

}  // namespace corvalo
