#pragma once
// What the file readers do to the control panel: every call goes through the session's
// window, and does nothing while there is none.
#include <cstdarg>
#include <string>
#include <string_view>

#include "core/formats/state.h"
#include "core/formats/text_reader.h"

namespace corvalo::files_ui {

inline void setText(Session& session, int id, std::string_view text) {
  if (session.window) session.window->setText(id, text);
}
inline void enable(Session& session, int id, bool on) {
  if (session.window) session.window->enable(id, on);
}
inline void toolbarEnable(Session& session, int command, bool on) {
  if (session.window) session.window->toolbarEnable(command, on);
}

// printf into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Tells the session's person `text` (plain, as an OK box).
void message(Session& session, const std::string& text, const char* caption);

// Reads a header size (see readSize); when it is no whole number, where and what:
// "Line 1: the value '0x10' of [INPUTS] is not a whole number". Empty when it is one,
// and at the end of the file, where the size stays 0 for the range check to tell.
std::string sizeFault(TextReader& in, const std::string& fileName, const char* header, int32_t& target);

// Weights and testing data that no longer fit the topology: the flag, the display, the
// file name and the button that uses them.
void clearWeightsState(Session& session);
void clearTestingState(Session& session);

// Shows the wait cursor for its lifetime when the session has a window; the arrow
// comes back on every way out.
class WaitCursor {
 public:
  explicit WaitCursor(const Session& session) : shown_(session.window != nullptr) {
    if (shown_) platform().setCursor(Cursor::Wait);
  }
  ~WaitCursor() {
    if (shown_) platform().setCursor(Cursor::Arrow);
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool shown_;
};

}  // namespace corvalo::files_ui
