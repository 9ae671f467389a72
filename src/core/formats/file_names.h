#pragma once
// How files are named to a person: by their title, or by their path for the
// command-line programs.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvalo {

// The file's name without its directory.
std::string fileTitle(std::string_view path);

// A file as messages name it: by its title on the desktop, by its absolute path once
// nameFilesByPath(true) was called (the command-line trainer, whose user must know
// which file of which folder is meant); shortened as textForMessage does.
std::string messageFileName(std::string_view path);
void nameFilesByPath(bool on);

// Text from a file or a name as a message shows it: control characters as \xNN (a NUL
// or a line end must not cut or break the message), and a text longer than `limit`
// characters cut in the middle, keeping its start and its end ("start...end").
inline constexpr size_t kMessageTextLimit = 240;
std::string textForMessage(std::string_view text, size_t limit = kMessageTextLimit);

}  // namespace corvalo
