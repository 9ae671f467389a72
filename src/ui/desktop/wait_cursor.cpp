#include "ui/desktop/wait_cursor.h"

#include "ui/platform/platform.h"

namespace corvalo {

namespace {
// Wait cursors shown and not yet gone; only the user-interface thread shows them.
int shownCount = 0;
}  // namespace

WaitCursor::WaitCursor(bool shown) : shown_(shown) {
  if (!shown_) return;
  if (shownCount++ == 0) platform().setCursor(Cursor::Wait);
}

WaitCursor::~WaitCursor() {
  if (!shown_) return;
  if (--shownCount == 0) platform().setCursor(Cursor::Arrow);
}

bool WaitCursor::shown() { return shownCount > 0; }

ArrowMeanwhile::ArrowMeanwhile() : waiting_(WaitCursor::shown()) {
  if (waiting_) platform().setCursor(Cursor::Arrow);
}

ArrowMeanwhile::~ArrowMeanwhile() {
  if (waiting_) platform().setCursor(Cursor::Wait);
}

}  // namespace corvalo
