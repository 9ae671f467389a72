#pragma once
// The wait cursor of a step that reads or writes files, and the arrow for the boxes and
// dialogs that come up in the middle of it.
namespace corvalo {

// Shows the wait cursor for its lifetime (unless not `shown`); the arrow comes back on
// every way out.
class WaitCursor {
 public:
  explicit WaitCursor(bool shown = true);
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  // True while one is shown (the user-interface thread's).
  static bool shown();

 private:
  bool shown_;
};

// The arrow for its lifetime when a wait cursor is shown, the wait cursor again after.
class ArrowMeanwhile {
 public:
  ArrowMeanwhile();
  ~ArrowMeanwhile();
  ArrowMeanwhile(const ArrowMeanwhile&) = delete;
  ArrowMeanwhile& operator=(const ArrowMeanwhile&) = delete;

 private:
  bool waiting_;
};

}  // namespace corvalo
