#pragma once
// The desktop's one reaction to memory that ran out in the middle of a step.
#include <functional>

namespace corvalo {

class Window;

// Shows the out-of-memory box (owner `owner`, or none), runs the save prompts the panel
// installed, and ends the process with status -1.
[[noreturn]] void outOfMemoryExit(Window* owner);
// The panel's save prompts (network file, weights file) for outOfMemoryExit.
void setOutOfMemoryPrompts(std::function<void()> prompts);

}  // namespace corvalo
