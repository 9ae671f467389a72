#pragma once
// What corvalo-train (corvalo-train16) says on standard error: "corvalo-train: error: ..."
// or "corvalo-train: warning: ...", one line each.
#include <string>

#include "platform/headless/headless.h"

namespace corvalo {

// A box of the desktop program: a warning when it carries the program title as its
// caption (questions and warnings about files), an error otherwise. A file the box
// names that could not be opened or written gets the system's reason added.
void reportMessage(const ShownMessage& message);

// The trainer's own messages.
void reportError(const std::string& text);
void reportWarning(const std::string& text);

}  // namespace corvalo
