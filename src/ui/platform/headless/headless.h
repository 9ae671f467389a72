#pragma once
// The platform without a screen: control state kept in memory, message boxes and file
// dialogs answered from a script, drawing recorded. Tests and the command-line trainer
// run on it. Standard library only, so ThreadSanitizer runs through it are clean.
//
// Geometry is deterministic: dialog base units are 6 x 13 pixels, a window frame adds a
// 4-pixel border on every side, a 19-pixel caption and, with a menu, a 19-pixel menu bar.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/platform/headless/recording_canvas.h"
#include "ui/platform/platform.h"

namespace corvalo {

// Thrown by exitProcess when HeadlessPlatform::throwOnExit is set.
struct HeadlessExit {
  int status;
};

// One update of a progress dialog.
struct ProgressUpdate {
  std::string caption;
  std::string text;
  int percent;
};

// One message box as shown, with the answer it gave.
struct ShownMessage {
  Window* owner;
  std::string text;
  std::string caption;
  MessageIcon icon;
  MessageButtons buttons;
  Answer answer;
};

struct HelpCall {
  Window* owner;
  HelpCommand command;
  std::string keyword;
};

class HeadlessPlatform;

class HeadlessWindow final : public Window {
 public:
  static constexpr int kBaseX = 6;  // dialog base units in pixels
  static constexpr int kBaseY = 13;
  static constexpr int kBorder = 4;
  static constexpr int kCaption = 19;
  static constexpr int kMenuBar = 19;
  static constexpr Color kDialogBackground{192, 192, 192};
  static constexpr Color kWindowBackground{255, 255, 255};

  HeadlessWindow(HeadlessPlatform& platform, const DialogTemplate& dialog, WindowProc proc, Window* owner);
  HeadlessWindow(HeadlessPlatform& platform, const WindowSpec& spec, WindowProc proc);
  ~HeadlessWindow() override;
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  // --- Window ---
  void setText(int id, std::string_view text) override;
  std::string text(int id) const override;
  void enable(int id, bool on) override;
  bool isEnabled(int id) const override;
  void setChecked(int id, bool on) override;
  bool isChecked(int id) const override;
  void setFocus(int id) override;
  int focus() const override;
  void selectAll(int id) override;
  void setItems(int id, const std::vector<std::string>& items) override;
  void setRows(int id, const std::vector<std::vector<std::string>>& rows) override;
  void setSelection(int id, int index) override;
  int selection(int id) const override;
  void setTitle(std::string_view title) override;
  std::string title() const override;
  void show() override;
  void hide() override;
  bool isVisible() const override;
  Rect frame() const override;
  void moveTo(Point topLeft) override;
  Rect client() const override;
  void repaint() override;
  void destroy() override;
  intptr_t send(const Message& message) override;
  void checkMenuItem(int command, bool on) override;
  bool isMenuItemChecked(int command) const override;
  void setMenuList(int firstCommand, const std::vector<std::string>& texts) override;
  // "left,top,right,bottom" of the frame.
  std::string placement() const override;
  bool restorePlacement(std::string_view placement) override;
  void enableMenuItem(int command, bool on) override;
  bool isMenuItemEnabled(int command) const override;
  void toolbarEnable(int command, bool on) override;
  bool toolbarIsEnabled(int command) const override;
  void toolbarCheck(int command, bool pressed) override;
  bool toolbarIsChecked(int command) const override;
  Canvas& canvas() override { return canvas_; }
  Canvas& controlCanvas(int id) override;
  Rect controlClient(int id) const override;
  void startTimer(int id, int milliseconds) override;
  void stopTimer(int id) override;
  int popupMenu(std::span<const MenuItem> items, Point at) override;
  void setToolTip(std::string_view text) override { toolTip = std::string(text); }

  // --- The simulated user (UI thread). Each returns false when the control could not
  // take the action (disabled, hidden window, or the focus was pulled back). ---

  // A mouse click: the control takes the focus (the edit that had it is told first);
  // automatic radio buttons tick and untick the others of their group, check boxes
  // toggle; then Command{id, kButtonClicked}. Push buttons, radio buttons and check
  // boxes only. If the focus change is refused (a validator took the focus back), the
  // click is lost.
  bool click(int id);
  // The edit takes the focus and its text becomes `text`: Command{id, kEditChanged}.
  bool type(int id, std::string_view text);
  // The combo box or table takes the focus and item (column) `index` is chosen:
  // Command{id, kSelectionChanged} when it was not chosen already. False for an index
  // beyond its items.
  bool choose(int id, int index);
  // The focus moves to edit id (if elsewhere) and then away to the window itself:
  // Command{id, kEditLostFocus}.
  void leave(int id);
  // A menu command: Command{command, 0}. False (nothing delivered) when the menu item
  // is disabled; an item with a control's id is disabled with that control.
  bool command(int command);
  // A key press ("Ctrl+N", "F5"): the menu item with that key sends its command (unless
  // it is disabled), else the accelerator's control is clicked when it is enabled. False
  // when nothing took it. Ctrl+W closes a window that is neither the main one nor modal.
  bool press(std::string_view key);
  // A toolbar button: presses a check-group button, then Command{command, 0}. False if
  // the button is disabled or absent.
  bool toolbarClick(int command);
  // The close box: a Close message.
  void closeBox();
  // The user resizes the window: Size, then (when visible) erase and Paint.
  void setClientSize(int width, int height);

  // --- Queries for tests ---
  RecordingCanvas& recording() { return canvas_; }
  RecordingCanvas& recording(int controlId);
  bool isAllSelected(int id) const;
  // A combo box's choices or a table's headings, and a table's cells.
  const std::vector<std::string>& items(int id) const { return control(id).items; }
  const std::vector<std::vector<std::string>>& rows(int id) const { return control(id).rows; }
  // A control's rectangle in client pixels.
  Rect controlRect(int id) const;
  // The template name ("NetProps") or the window class name ("ORVErrorPlot").
  const std::string& name() const { return name_; }
  Window* owner() const { return owner_; }
  bool isDestroyed() const { return destroyed_; }
  bool hasTimer(int id) const { return timers_.count(id) != 0; }
  // The texts of the menu list starting at firstCommand, as the program last set them.
  std::vector<std::string> menuList(int firstCommand) const;
  // The result given to endDialog, once it was called.
  std::optional<int> dialogResult() const { return dialogResult_; }
  // Every message delivered to the procedure, in order.
  std::vector<Message> received;
  // The last pop-up menu shown (its items as text and check mark) and the tooltip.
  std::vector<MenuItem> lastPopup;
  std::string toolTip;

 private:
  friend class HeadlessPlatform;

  struct Control {
    ControlTemplate spec;
    std::string text;
    bool enabled;
    bool checked = false;
    bool allSelected = false;
    std::optional<RecordingCanvas> canvas{};
    std::vector<std::string> items{};
    std::vector<std::vector<std::string>> rows{};
    int selection = -1;
  };
  struct ToolButton {
    ToolbarButton spec;
    bool enabled;
    bool pressed = false;
  };
  struct Timer {
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
  };

  // Delivers to the procedure on the UI thread, each handler with fresh canvas state.
  intptr_t deliver(const Message& message);
  // Runs f on the UI thread (directly when already there) and returns its result.
  template <class F>
  auto onUi(F&& f) const;
  Control* find(int id);
  const Control* find(int id) const;
  Control& control(int id);
  const Control& control(int id) const;
  ToolButton* tool(int command);
  const ToolButton* tool(int command) const;
  void initMenu(std::span<const Menu> menu);
  bool itemEnabled(int command) const;
  void updateFrame();
  void erase();

  HeadlessPlatform& platform_;
  WindowProc proc_;
  Window* owner_ = nullptr;
  std::string name_;
  std::string title_;
  bool dialog_ = false;
  bool modal_ = false;  // run by runModal
  bool hasMenu_ = false;
  bool visible_ = false;
  bool destroyed_ = false;
  Rect frame_{};
  Rect client_{};
  int focus_ = kNoId;
  std::vector<Control> controls_;
  std::map<int, bool> menuChecks_;
  std::span<const Menu> menu_;
  std::span<const Accelerator> accelerators_;
  std::map<int, std::vector<std::string>> menuLists_;
  std::map<int, bool> menuEnabled_;
  std::vector<ToolButton> toolbar_;
  std::map<int, Timer> timers_;
  RecordingCanvas canvas_;
  std::optional<int> dialogResult_;
};

class HeadlessPlatform final : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

  // --- Platform ---
  std::optional<int> platformId() override { return platformIdValue; }
  std::unique_ptr<Window> createDialogWindow(const DialogTemplate& dialog, WindowProc proc,
                                             Window* owner = nullptr) override;
  std::unique_ptr<Window> createWindow(const WindowSpec& spec, WindowProc proc) override;
  // Runs the next script queued with queueModal on the dialog; when the script leaves
  // the dialog open (or none is queued) the close box is used. A dialog that does not
  // end even then is a fault: std::logic_error.
  int runModal(const DialogTemplate& dialog, Window* owner, WindowProc proc) override;
  void endDialog(Window& dialog, int result) override;
  // OK boxes answer Ok and leave the script alone; Yes/No/Cancel boxes take the next
  // queued answer, or defaultAnswer.
  Answer messageBox(Window* owner, std::string_view text, std::string_view caption, MessageIcon icon,
                    MessageButtons buttons) override;
  // The next queued name is returned as it is (nullopt or an empty queue: cancelled).
  std::optional<std::string> openFileDialog(Window* owner, const FileDialogSpec& spec) override;
  std::optional<std::string> saveFileDialog(Window* owner, const FileDialogSpec& spec) override;
  bool fileExists(const std::string& path) override;
  std::unique_ptr<ImageCanvas> createImage(int32_t width, int32_t height) override;
  std::string preference(std::string_view key) override;
  void setPreference(std::string_view key, std::string_view value) override;
  void setCursor(Cursor c) override;
  void setClassicAppearance(bool on) override { classic = on; }
  bool classicAppearance() const override { return classic; }
  Rect workArea() override { return screenArea; }
  // Records every update in progressUpdates; from the update numbered cancelProgressAt
  // in that record on (0 is the first), Cancel has been pressed. With progressLines, a
  // dialog that has been up for a second writes its updates on standard error as a
  // ProgressLine.
  std::unique_ptr<ProgressDialog> createProgressDialog(Window* owner, std::string_view caption) override;
  void setClipboardText(std::string_view text) override { clipboard = std::string(text); }
  void help(Window* owner, HelpCommand command, std::string_view keyword = {}) override;
  // Handles blocking sends and due timers until postQuit; returns its code.
  int run() override;
  void postQuit(int code) override;
  // Handles blocking sends and due timers until done(); done() is polled at least every
  // millisecond, so it may watch state that another thread changes.
  void processEventsUntil(const std::function<bool()>& done) override;
  void callOnUiThread(const std::function<void()>& fn) override;
  [[noreturn]] void exitProcess(int status) override;

  // --- Script and record ---
  std::string clipboard;  // the last setClipboardText
  void queueAnswer(Answer answer) { answers_.push_back(answer); }
  // A file dialog's answer (nullopt: cancel). With a kind, the default extension of the
  // dialog it is meant for ("wts", "out", ...), only a dialog of that kind takes it, so
  // that a name can never reach a dialog for another kind of file; without one, the next
  // dialog takes it. A dialog that finds no answer for it is cancelled.
  void queueOpenFile(std::optional<std::string> name, std::string kind = {});
  void queueSaveFile(std::optional<std::string> name, std::string kind = {});
  // Answers that no dialog has taken yet, and their removal.
  size_t queuedFileAnswers() const { return openFiles_.size() + saveFiles_.size(); }
  void clearFileAnswers() {
    openFiles_.clear();
    saveFiles_.clear();
  }
  // A script that plays the user of the next modal dialog.
  void queueModal(std::function<void(HeadlessWindow&)> script) { modalScripts_.push_back(std::move(script)); }
  // The command a pop-up menu answers next (0 dismisses it); empty: dismissed.
  void queuePopup(int command) { popups_.push_back(command); }
  // Delivers Timer{id} to the window if that timer is running; false otherwise.
  bool fireTimer(Window& window, int id);
  // Live (created and not destroyed) windows, oldest first.
  std::vector<HeadlessWindow*> windows() const;
  // The newest live window with this template or class name, or nullptr.
  HeadlessWindow* find(std::string_view name) const;
  // Handles what is pending once, without waiting.
  void processPending();
  bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

  std::vector<ShownMessage> messages;
  Answer defaultAnswer = Answer::No;
  // Called with every box as it is shown (the command-line trainer prints them).
  std::function<void(const ShownMessage&)> onMessage;
  std::vector<FileDialogSpec> openDialogs;
  std::vector<FileDialogSpec> saveDialogs;
  // Runs while a file dialog is open, before it answers (a test acting meanwhile).
  std::function<void()> whileFileDialogOpen;
  std::optional<int> platformIdValue = 2;
  bool classic = false;               // setClassicAppearance
  Rect screenArea{0, 0, 1280, 1024};  // workArea's answer
  Cursor cursor = Cursor::Arrow;
  std::vector<Cursor> cursorHistory;
  std::vector<ProgressUpdate> progressUpdates;
  std::optional<size_t> cancelProgressAt;
  bool progressLines = false;
  std::vector<HelpCall> helpCalls;
  bool helpOpen = false;  // Contents or Keyword opened it, Quit closed it
  bool throwOnExit = true;
  std::optional<int> quitCode;            // the last postQuit
  std::vector<std::string> modalDialogs;  // names of the modal dialogs run, in order
  // Images "written" by savePng: the path, the size and what was drawn. Nothing is
  // written to disk; imageSaveSucceeds is savePng's answer.
  struct SavedImage {
    std::string path;
    int32_t width;
    int32_t height;
    std::vector<CanvasOp> ops;
  };
  std::vector<SavedImage> savedImages;
  bool imageSaveSucceeds = true;
  std::map<std::string, std::string, std::less<>> preferences;

 private:
  friend class HeadlessWindow;

  struct Call {
    const std::function<void()>* fn;
    bool done = false;
  };

  void registerWindow(HeadlessWindow* w) { windows_.push_back(w); }
  void unregisterWindow(HeadlessWindow* w);
  bool isLive(const HeadlessWindow* w) const;
  // One pass of the event pump; waits up to `wait` for a call to arrive.
  void pump(std::chrono::milliseconds wait);
  void fireDueTimers();

  std::thread::id uiThread_;
  std::vector<HeadlessWindow*> windows_;
  std::deque<Answer> answers_;
  struct FileAnswer {
    std::optional<std::string> name;
    std::string kind;  // a default extension, or empty for any dialog
  };
  static std::optional<std::string> takeAnswer(std::deque<FileAnswer>& queue, const FileDialogSpec& spec);

  std::deque<FileAnswer> openFiles_;
  std::deque<FileAnswer> saveFiles_;
  std::deque<std::function<void(HeadlessWindow&)>> modalScripts_;
  std::deque<int> popups_;
  bool quitPending_ = false;

  std::mutex mutex_;
  std::condition_variable arrived_;   // a call was queued
  std::condition_variable finished_;  // a call was handled
  std::deque<Call*> calls_;
  bool closed_ = false;
};

template <class F>
auto HeadlessWindow::onUi(F&& f) const {
  using R = decltype(f());
  if (platform_.onUiThread()) return f();
  if constexpr (std::is_void_v<R>) {
    platform_.callOnUiThread([&] { f(); });
  } else {
    std::optional<R> result;
    platform_.callOnUiThread([&] { result.emplace(f()); });
    return result ? std::move(*result) : R{};
  }
}

}  // namespace corvalo
