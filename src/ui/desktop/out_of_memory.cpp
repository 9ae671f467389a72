/*
 * Keeps one replaceable callback in a function-local static and runs it between the error box and
 * the process exit; with no callback installed, the box leads straight to the exit.
 */
#include "ui/desktop/out_of_memory.h"

#include <cstdlib>
#include <utility>

#include "core/formats/messages.h"
#include "ui/platform/platform.h"

namespace corvalo {

namespace {
std::function<void()>& outOfMemoryPrompts() {
  static std::function<void()> prompts;
  return prompts;
}
}  // namespace

void setOutOfMemoryPrompts(std::function<void()> prompts) { outOfMemoryPrompts() = std::move(prompts); }

void outOfMemoryExit(Window* owner) {
  platform().messageBox(owner, messages::kOutOfMemory, "ERROR", MessageIcon::Error, MessageButtons::Ok);
  if (outOfMemoryPrompts()) outOfMemoryPrompts()();
  platform().exitProcess(-1);
  std::abort();  // exitProcess does not return
}

}  // namespace corvalo
