#pragma once
// The About box: the program's name, version and release date, its licence and its icon.
#include <string>

#include "ui/platform/platform.h"

namespace corvalo {

inline constexpr int kAboutTextId = 67;
inline constexpr int kAboutLicenceId = 68;
inline constexpr const char* kAboutLicence = "Free software under\nthe MIT licence.";

// Runs the modal About box owned by `owner`.
void runAboutBox(Window* owner);

// "Corvalo32 Version 1.0\nAugust 1996" (the name follows the build profile).
std::string aboutText();

}  // namespace corvalo
