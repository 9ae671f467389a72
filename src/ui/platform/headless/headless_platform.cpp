/*
 * Answers what a program asks of a desktop from queues filled beforehand, and records each request
 * for later inspection. Another thread reaches a window by queuing a function in callOnUiThread
 * and sleeping; the UI thread runs it from pump, which run, processEventsUntil and processPending
 * drive, and which then fires the due timers. The mutex covers the queued calls and the closed
 * flag alone; windows, scripts and records are used without it and so belong to the UI thread.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ui/platform/headless/headless.h"
#include "ui/platform/image_canvas.h"
#include "ui/terminal/progress_line.h"

namespace corvalo {

// The constructing thread becomes the UI thread. Calls from other threads wait until this one
// pumps.
HeadlessPlatform::HeadlessPlatform() : uiThread_(std::this_thread::get_id()) {}

HeadlessPlatform::~HeadlessPlatform() {
  // A thread still waiting in a send gets its answer 0 rather than hanging.
  std::lock_guard lock(mutex_);
  closed_ = true;
  // The queued functions are dropped, not run; marking them done is what lets their senders wake
  // and return.
  for (Call* c : calls_) c->done = true;
  calls_.clear();
  finished_.notify_all();
}

// --- Windows ---

std::unique_ptr<Window> HeadlessPlatform::createDialogWindow(const DialogTemplate& dialog, WindowProc proc,
                                                             Window* owner) {
  auto w = std::make_unique<HeadlessWindow>(*this, dialog, std::move(proc), owner);
  // Create goes out after the constructor has finished, so its handler finds the controls, the
  // menu and the registration in place.
  w->deliver(Message{MessageType::Create});
  return w;
}

std::unique_ptr<Window> HeadlessPlatform::createWindow(const WindowSpec& spec, WindowProc proc) {
  auto w = std::make_unique<HeadlessWindow>(*this, spec, std::move(proc));
  w->deliver(Message{MessageType::Create});
  return w;
}

int HeadlessPlatform::runModal(const DialogTemplate& dialog, Window* owner, WindowProc proc) {
  modalDialogs.emplace_back(dialog.name ? dialog.name : "");
  HeadlessWindow w(*this, dialog, std::move(proc), owner);
  // Set before Create, so that even a key pressed from the Create handler finds the dialog modal
  // and Ctrl+W leaves it open.
  w.modal_ = true;
  w.deliver(Message{MessageType::Create});
  // A Create handler may already have ended the dialog; the script then stays queued for the next
  // modal dialog.
  if (!w.dialogResult_ && !modalScripts_.empty()) {
    auto script = std::move(modalScripts_.front());
    // Removed before it runs, so that a modal dialog opened from inside the script takes the
    // following script and not this one again.
    modalScripts_.pop_front();
    script(w);
  }
  if (!w.dialogResult_) w.deliver(Message{MessageType::Close});
  if (!w.dialogResult_) throw std::logic_error(std::string("modal dialog ") + w.name() + " did not end on Close");
  w.deliver(Message{MessageType::Destroy});
  w.destroyed_ = true;
  return *w.dialogResult_;
}

// Stores the result and hides the dialog, nothing more: the handler that called it runs to its
// end, and runModal looks at the result once control is back there. A second call replaces the
// first result.
void HeadlessPlatform::endDialog(Window& dialog, int result) {
  auto& w = static_cast<HeadlessWindow&>(dialog);
  w.dialogResult_ = result;
  w.visible_ = false;
}

void HeadlessPlatform::unregisterWindow(HeadlessWindow* w) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
}

bool HeadlessPlatform::isLive(const HeadlessWindow* w) const {
  // The pointer is looked up before it is followed, so a window that has already been freed yields
  // false without being touched.
  return std::find(windows_.begin(), windows_.end(), w) != windows_.end() && !w->destroyed_;
}

std::vector<HeadlessWindow*> HeadlessPlatform::windows() const {
  std::vector<HeadlessWindow*> live;
  for (HeadlessWindow* w : windows_)
    if (!w->destroyed_) live.push_back(w);
  return live;
}

HeadlessWindow* HeadlessPlatform::find(std::string_view name) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if (!(*it)->destroyed_ && (*it)->name() == name) return *it;
  return nullptr;
}

// --- Boxes and dialogs ---

Answer HeadlessPlatform::messageBox(Window* owner, std::string_view text, std::string_view caption, MessageIcon icon,
                                    MessageButtons buttons) {
  Answer answer = Answer::Ok;
  if (buttons == MessageButtons::YesNoCancel) {
    answer = defaultAnswer;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  // Stored before the callback runs, so that onMessage sees the complete entry, its answer
  // included.
  messages.push_back(ShownMessage{owner, std::string(text), std::string(caption), icon, buttons, answer});
  if (onMessage) onMessage(messages.back());
  return answer;
}

void HeadlessPlatform::queueOpenFile(std::optional<std::string> name, std::string kind) {
  openFiles_.push_back(FileAnswer{std::move(name), std::move(kind)});
}

void HeadlessPlatform::queueSaveFile(std::optional<std::string> name, std::string kind) {
  saveFiles_.push_back(FileAnswer{std::move(name), std::move(kind)});
}

// Takes the oldest entry that fits and leaves those it skips in place. With ("a.out", kind "out")
// and then ("b", no kind) queued, a "wts" dialog passes over the first and gets "b". An entry
// without a name is used up too and looks to the caller like an empty queue.
std::optional<std::string> HeadlessPlatform::takeAnswer(std::deque<FileAnswer>& queue, const FileDialogSpec& spec) {
  const std::string_view kind = spec.defaultExtension ? spec.defaultExtension : "";
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!it->kind.empty() && it->kind != kind) continue;
    std::optional<std::string> name = std::move(it->name);
    queue.erase(it);
    return name;
  }
  return std::nullopt;
}

std::optional<std::string> HeadlessPlatform::openFileDialog(Window*, const FileDialogSpec& spec) {
  openDialogs.push_back(spec);
  // Runs before the queue is read, so the hook can still queue the answer for this very dialog.
  if (whileFileDialogOpen) whileFileDialogOpen();
  return takeAnswer(openFiles_, spec);
}

std::optional<std::string> HeadlessPlatform::saveFileDialog(Window*, const FileDialogSpec& spec) {
  saveDialogs.push_back(spec);
  if (whileFileDialogOpen) whileFileDialogOpen();
  return takeAnswer(saveFiles_, spec);
}

bool HeadlessPlatform::fileExists(const std::string& path) {
  // With an error code, a path that cannot be examined counts as absent and nothing is thrown.
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

namespace {

// Records what is drawn; "saving" hands the drawing to the platform's list.
class RecordingImage final : public ForwardingImage {
 public:
  RecordingImage(HeadlessPlatform& platform, int32_t width, int32_t height)
      : platform_(platform), width_(width), height_(height) {}
  bool savePng(const std::string& path) override {
    if (!platform_.imageSaveSucceeds) return false;
    // The operations are copied, so drawing on the image after this leaves the saved record as it
    // was.
    platform_.savedImages.push_back({path, width_, height_, rec_.ops});
    return true;
  }

 private:
  HeadlessPlatform& platform_;
  int32_t width_;
  int32_t height_;
  RecordingCanvas rec_;

  Canvas& target() override { return rec_; }
};

}  // namespace

std::unique_ptr<ImageCanvas> HeadlessPlatform::createImage(int32_t width, int32_t height) {
  return std::make_unique<RecordingImage>(*this, width, height);
}

std::string HeadlessPlatform::preference(std::string_view key) {
  // An unknown key and a key stored with an empty value give the same answer.
  auto it = preferences.find(key);
  return it == preferences.end() ? std::string() : it->second;
}

void HeadlessPlatform::setPreference(std::string_view key, std::string_view value) {
  preferences.insert_or_assign(std::string(key), std::string(value));
}

void HeadlessPlatform::setCursor(Cursor c) {
  cursor = c;
  cursorHistory.push_back(c);
}

namespace {

class HeadlessProgress final : public ProgressDialog {
 public:
  HeadlessProgress(HeadlessPlatform& platform, std::string_view caption)
      : platform_(platform), caption_(caption), start_(std::chrono::steady_clock::now()) {}
  ~HeadlessProgress() override { line_.finish(); }

  bool update(std::string_view text, int percent) override {
    HeadlessPlatform& hp = platform_;
    // The size before the push is this update's number. The record is shared by the platform's
    // progress dialogs, so the count runs on from one dialog to the next. Once set, the cancelled
    // flag stays set for this dialog.
    if (hp.cancelProgressAt && hp.progressUpdates.size() >= *hp.cancelProgressAt) cancelled_ = true;
    hp.progressUpdates.push_back(ProgressUpdate{caption_, std::string(text), percent});
    const auto now = std::chrono::steady_clock::now();
    if (hp.progressLines && now - start_ >= std::chrono::seconds(1))
      line_.update(caption_ + ": " + std::string(text) + " (" + std::to_string(percent) + " %)", now);
    return !cancelled_;
  }

 private:
  HeadlessPlatform& platform_;
  std::string caption_;
  std::chrono::steady_clock::time_point start_;
  ProgressLine line_{stderr};
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<ProgressDialog> HeadlessPlatform::createProgressDialog(Window*, std::string_view caption) {
  return std::make_unique<HeadlessProgress>(*this, caption);
}

void HeadlessPlatform::help(Window* owner, HelpCommand command, std::string_view keyword) {
  helpCalls.push_back(HelpCall{owner, command, std::string(keyword)});
  helpOpen = command != HelpCommand::Quit;
}

// --- The event pump ---

void HeadlessPlatform::callOnUiThread(const std::function<void()>& fn) {
  // Queuing from the UI thread would make it wait for itself.
  if (onUiThread()) {
    fn();
    return;
  }
  // The entry lives on the sender's stack; the queue may point to it because this function does
  // not return before it is marked done.
  Call call{&fn};
  std::unique_lock lock(mutex_);
  if (closed_) return;
  calls_.push_back(&call);
  arrived_.notify_all();
  finished_.wait(lock, [&] { return call.done; });
}

void HeadlessPlatform::pump(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (calls_.empty() && wait.count() > 0) arrived_.wait_for(lock, wait, [&] { return !calls_.empty(); });
  while (!calls_.empty()) {
    Call* call = calls_.front();
    calls_.pop_front();
    // Unlocked while the function runs, so that other threads can queue meanwhile and the function
    // may itself pump. The entry has left the queue by then, so a nested pump cannot run it twice.
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*call->fn)();
    } catch (...) {
      // Held back until the sender is released, which would otherwise sleep on. Rethrowing then
      // leaves later calls queued for the next pump and skips this pass's timers.
      failure = std::current_exception();
    }
    lock.lock();
    // Once the lock is released after this, the sender may return and its entry is gone, so the
    // pointer must not be used again.
    call->done = true;
    finished_.notify_all();
    // The sender has its answer; the failure (an exit, a test assertion) belongs to
    // the UI thread.
    if (failure) std::rethrow_exception(failure);
  }
  lock.unlock();
  fireDueTimers();
}

void HeadlessPlatform::fireDueTimers() {
  const auto now = std::chrono::steady_clock::now();
  // Copy first: a handler may create, stop or destroy windows and timers.
  std::vector<std::pair<HeadlessWindow*, int>> due;
  for (HeadlessWindow* w : windows_)
    for (auto& [id, timer] : w->timers_)
      if (timer.due <= now) {
        // Counted from now, not from the missed time, so a late pump does not cause a burst: a 10
        // ms timer due at 100 and seen at 135 fires once and is next due at 145.
        timer.due = now + timer.period;
        due.emplace_back(w, id);
      }
  // An earlier handler in this loop may have destroyed a window or stopped a timer, so each pair
  // is checked again, the window first.
  for (auto [w, id] : due)
    if (isLive(w) && w->timers_.count(id)) w->deliver(Message{MessageType::Timer, id});
}

void HeadlessPlatform::processPending() { pump(std::chrono::milliseconds(0)); }

void HeadlessPlatform::processEventsUntil(const std::function<bool()>& done) {
  while (!done()) pump(std::chrono::milliseconds(1));
}

int HeadlessPlatform::run() {
  while (!quitPending_) pump(std::chrono::milliseconds(1));
  // Cleared so that run can be called again; quitCode keeps its value. A postQuit made before run
  // ends it without a single pump.
  quitPending_ = false;
  return quitCode.value_or(0);
}

void HeadlessPlatform::postQuit(int code) {
  quitCode = code;
  quitPending_ = true;
}

bool HeadlessPlatform::fireTimer(Window& window, int id) {
  auto& w = static_cast<HeadlessWindow&>(window);
  if (!isLive(&w) || !w.timers_.count(id)) return false;
  // The due time is left alone, so the timer still fires on its own schedule as well.
  w.deliver(Message{MessageType::Timer, id});
  return true;
}

void HeadlessPlatform::exitProcess(int status) {
  // The exception unwinds the stack and destroys local windows on the way; std::exit does not
  // unwind it.
  if (throwOnExit) throw HeadlessExit{status};
  std::exit(status);
}

}  // namespace corvalo
