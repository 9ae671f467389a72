#pragma once
// Our stand-in for the desktop services the program uses: windows and dialogs built
// from templates, controls addressed by id, messages delivered to a window procedure,
// message boxes, file dialogs, help, cursors, timers and the hand-over from the
// training worker to the UI thread. Back ends: qt/ (the desktop) and headless/ (tests
// and the command-line trainer).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/file_names.h"
#include "ui/platform/canvas.h"
#include "ui/platform/templates.h"

namespace corvalo {

// Notification codes carried by a Command message.
inline constexpr int kButtonClicked = 0;      // a user click (never a programmatic tick)
inline constexpr int kEditLostFocus = 0x200;  // 512
inline constexpr int kEditChanged = 0x300;    // typed text and text the program writes
inline constexpr int kSelectionChanged = 1;   // the user chose another item or column

enum class MessageType {
  Create,
  Destroy,
  Close,            // the close box, or a close request sent by the program
  Paint,            // draw the whole client area on canvas()
  Command,          // id = control or menu/toolbar command, code = notification
  Size,             // the client area changed size (also a move)
  Timer,            // id = timer id
  User,             // WM_USER (1024)
  User1,            // WM_USER + 1 (1025)
  QueryEndSession,  // the session is ending; answer 0 to refuse
  ContextMenu,      // a right click at point (client pixels)
  MouseMove,        // the pointer moved over the client area to point
  MouseDown,        // the left button went down at point
  MouseUp,          // the left button came up at point
  DoubleClick,      // a double click of the left button at point
  Wheel,            // the wheel turned at point; code = steps of 120 per notch, > 0 away from the user
};

struct Message {
  MessageType type;
  int id = 0;
  int code = 0;
  Point point{};  // the mouse messages
};

class Window;
// Receives every message of a window; the result is the message's answer.
using WindowProc = std::function<intptr_t(Window&, const Message&)>;

enum class MessageIcon { None, Warning, Question, Error };
enum class MessageButtons { Ok, YesNoCancel };
enum class Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
enum class Cursor { Arrow, Wait };
enum class HelpCommand { Contents, Keyword, Quit };

// What a file dialog offers: filter pairs, default extension and its rules.
struct FileDialogSpec {
  struct Filter {
    const char* description;  // "Training Files (*.trn)"
    const char* pattern;      // "*.trn"
  };
  std::span<const Filter> filters{};
  const char* defaultExtension = nullptr;  // without the dot
  const char* title = nullptr;             // nullptr: the platform's title
  bool fileMustExist = false;
  bool pathMustExist = false;
  bool createPrompt = false;
  bool overwritePrompt = false;  // save dialogs
  std::string initialName{};
  // Where the dialog opens when initialName names no folder; empty: the current folder.
  std::string folder{};
};

// Every operation of a Window may also be called from the training worker: it then runs
// on the UI thread while the worker waits, as a cross-thread send would.
class Window {
 public:
  virtual ~Window() = default;

  // Controls by id. setText on an edit raises kEditChanged, as typing does.
  virtual void setText(int id, std::string_view text) = 0;
  virtual std::string text(int id) const = 0;
  virtual void enable(int id, bool on) = 0;
  virtual bool isEnabled(int id) const = 0;
  virtual void setChecked(int id, bool on) = 0;  // no click notification
  virtual bool isChecked(int id) const = 0;
  // Moves the keyboard focus to control id, or to the window itself for kNoId; the edit
  // that loses it receives kEditLostFocus first.
  virtual void setFocus(int id) = 0;
  virtual int focus() const = 0;
  virtual void selectAll(int id) = 0;
  // The choices of a combo box, or the column headings of a table.
  virtual void setItems(int id, const std::vector<std::string>& items) = 0;
  // The cells of a table, row by row, as many per row as it has headings.
  virtual void setRows(int id, const std::vector<std::vector<std::string>>& rows) = 0;
  // The chosen item of a combo box, or the current column of a table; -1 for none. The
  // program's choice raises no notification; the user's raises kSelectionChanged.
  virtual void setSelection(int id, int index) = 0;
  virtual int selection(int id) const = 0;

  virtual void setTitle(std::string_view title) = 0;
  virtual std::string title() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
  virtual Rect frame() const = 0;  // outer rectangle on the screen
  // Moves the window so that its frame's top left corner is at `topLeft` (as frame() has it).
  virtual void moveTo(Point topLeft) = 0;
  virtual Rect client() const = 0;  // client area, origin (0, 0)
  // Invalidates the whole client area, erasing it, and delivers Paint at once.
  virtual void repaint() = 0;
  virtual void destroy() = 0;

  // Delivers a message to the window procedure and returns its answer. From the UI
  // thread it calls directly; from another thread it blocks until the UI thread has
  // handled it.
  virtual intptr_t send(const Message& message) = 0;

  virtual void checkMenuItem(int command, bool on) = 0;
  virtual bool isMenuItemChecked(int command) const = 0;
  // Menu items start enabled; a disabled item cannot be chosen.
  virtual void enableMenuItem(int command, bool on) = 0;
  virtual bool isMenuItemEnabled(int command) const = 0;
  // Fills the menu list that starts at firstCommand (MenuItem::listLength) with these
  // texts, "&" marking mnemonics; texts beyond its length are dropped. An empty list
  // hides it.
  virtual void setMenuList(int firstCommand, const std::vector<std::string>& texts) = 0;

  // The window's place and size, as text that restorePlacement takes at a later start
  // of the program; false for a text it cannot use (the window then stays as it is).
  virtual std::string placement() const = 0;
  virtual bool restorePlacement(std::string_view placement) = 0;

  virtual void toolbarEnable(int command, bool on) = 0;
  virtual bool toolbarIsEnabled(int command) const = 0;
  virtual void toolbarCheck(int command, bool pressed) = 0;  // pressing one of a group releases the other
  virtual bool toolbarIsChecked(int command) const = 0;

  // The window's drawing surface: during Paint and outside it alike. Every message
  // handler starts with the default state (black pen, white brush, left/top alignment,
  // no clip), as a fresh device context would.
  virtual Canvas& canvas() = 0;
  // The surface of an owner-drawn control (ControlKind::Preview), origin at its top-left;
  // the window receives Paint when the control needs drawing.
  virtual Canvas& controlCanvas(int id) = 0;
  // The client size of a control in pixels, origin (0, 0).
  virtual Rect controlClient(int id) const = 0;

  virtual void startTimer(int id, int milliseconds) = 0;
  virtual void stopTimer(int id) = 0;

  // A pop-up menu of `items` at client point `at`; the chosen command, or 0 when the
  // menu was dismissed. The window receives no Command for it: the caller acts on it.
  virtual int popupMenu(std::span<const MenuItem> items, Point at) = 0;
  // The tooltip shown at the pointer; an empty text hides it.
  virtual void setToolTip(std::string_view text) = 0;
};

// The progress of a long task over its owner: a line of text, a bar and a Cancel
// button. It appears only once the task has gone on for a while (the back end decides
// how long) and goes when destroyed. While it is up the other windows take no input but
// keep repainting.
class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  // Shows `text` and `percent` (0 to 100) and handles the events that are due. False
  // once the user has pressed Cancel.
  virtual bool update(std::string_view text, int percent) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The operating system's platform id for the start-up check; nullopt when the query fails.
  virtual std::optional<int> platformId() = 0;

  // A window built from a dialog template; Create is delivered before it returns.
  // A modeless dialog stays above its owner.
  virtual std::unique_ptr<Window> createDialogWindow(const DialogTemplate& dialog, WindowProc proc,
                                                     Window* owner = nullptr) = 0;
  virtual std::unique_ptr<Window> createWindow(const WindowSpec& spec, WindowProc proc) = 0;
  // A modal dialog; returns the code given to endDialog. `proc` receives Create first.
  virtual int runModal(const DialogTemplate& dialog, Window* owner, WindowProc proc) = 0;
  virtual void endDialog(Window& dialog, int result) = 0;

  virtual Answer messageBox(Window* owner, std::string_view text, std::string_view caption, MessageIcon icon,
                            MessageButtons buttons) = 0;
  virtual std::optional<std::string> openFileDialog(Window* owner, const FileDialogSpec& spec) = 0;
  virtual std::optional<std::string> saveFileDialog(Window* owner, const FileDialogSpec& spec) = 0;
  virtual bool fileExists(const std::string& path) = 0;
  // An off-screen drawing surface of width x height pixels, erased to white, that can be
  // written as a PNG file.
  virtual std::unique_ptr<ImageCanvas> createImage(int32_t width, int32_t height) = 0;

  // Values kept from one start of the program to the next (the desktop's settings;
  // memory in the headless back end); empty when never set. UI thread.
  virtual std::string preference(std::string_view key) = 0;
  virtual void setPreference(std::string_view key, std::string_view value) = 0;

  virtual void setCursor(Cursor cursor) = 0;
  // The look of every window: the desktop's own style and palette (light or dark, as
  // the user's desktop has it), or the classic grey, bevelled look the panel was first
  // laid out for. Windows already open change at once. UI thread.
  virtual void setClassicAppearance(bool on) = 0;
  virtual bool classicAppearance() const = 0;
  // The part of the screen that windows may take (without the desktop's panels), in the
  // coordinates of Window::frame().
  virtual Rect workArea() = 0;
  // A progress dialog for a task on the UI thread that calls update() often.
  virtual std::unique_ptr<ProgressDialog> createProgressDialog(Window* owner, std::string_view caption) = 0;
  // Puts `text` on the clipboard for other programs to paste.
  virtual void setClipboardText(std::string_view text) = 0;
  virtual void help(Window* owner, HelpCommand command, std::string_view keyword = {}) = 0;

  // The message loop: runs until postQuit, returns its code.
  virtual int run() = 0;
  virtual void postQuit(int code) = 0;
  // Handles events (and blocking sends from the worker) until done() is true.
  virtual void processEventsUntil(const std::function<bool()>& done) = 0;
  // Runs fn on the UI thread and waits for it; calls it directly on the UI thread.
  virtual void callOnUiThread(const std::function<void()>& fn) = 0;
  // Ends the process at once.
  [[noreturn]] virtual void exitProcess(int status) = 0;
};

// The back end in use; set once at start-up (tests set the headless one).
Platform& platform();
void setPlatform(Platform* p);

// Where a save dialog opens: the folder of the file last written (kept in the
// preferences), else the home folder; never where the program only read, such as the
// installed examples, which a user may not write to.
std::string outputFolder();
// A file was written: its folder is where the next save dialog opens.
void noteFileWritten(std::string_view fileName);

}  // namespace corvalo
