#pragma once
// The desktop back end on Qt 6 Widgets. Construct it after the QApplication:
//   QApplication app(argc, argv);
//   QtPlatform qt(helpHtml());
//   setPlatform(&qt);
#include <QString>
#include <memory>
#include <set>
#include <string>

#include "ui/platform/platform.h"

class QTextBrowser;

namespace corvalo {

class QtWindow;

class QtPlatform final : public Platform {
 public:
  // `helpPage` is the HTML the help viewer shows; without one it shows a page that says
  // the help is not available.
  explicit QtPlatform(std::string helpPage = {});
  ~QtPlatform() override;
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  // A POSIX desktop passes the start-up check as NT (2).
  std::optional<int> platformId() override { return 2; }
  std::unique_ptr<Window> createDialogWindow(const DialogTemplate& dialog, WindowProc proc,
                                             Window* owner = nullptr) override;
  std::unique_ptr<Window> createWindow(const WindowSpec& spec, WindowProc proc) override;
  int runModal(const DialogTemplate& dialog, Window* owner, WindowProc proc) override;
  void endDialog(Window& dialog, int result) override;
  Answer messageBox(Window* owner, std::string_view text, std::string_view caption, MessageIcon icon,
                    MessageButtons buttons) override;
  std::optional<std::string> openFileDialog(Window* owner, const FileDialogSpec& spec) override;
  std::optional<std::string> saveFileDialog(Window* owner, const FileDialogSpec& spec) override;
  bool fileExists(const std::string& path) override;
  std::unique_ptr<ImageCanvas> createImage(int32_t width, int32_t height) override;
  // QSettings of the application's organisation and name.
  std::string preference(std::string_view key) override;
  void setPreference(std::string_view key, std::string_view value) override;
  void setCursor(Cursor cursor) override;
  void setClassicAppearance(bool on) override;
  bool classicAppearance() const override { return classic_; }
  // The primary screen's available geometry.
  Rect workArea() override;
  std::unique_ptr<ProgressDialog> createProgressDialog(Window* owner, std::string_view caption) override;
  void help(Window* owner, HelpCommand command, std::string_view keyword = {}) override;
  void setClipboardText(std::string_view text) override;
  int run() override;
  void postQuit(int code) override;
  void processEventsUntil(const std::function<bool()>& done) override;
  void callOnUiThread(const std::function<void()>& fn) override;
  [[noreturn]] void exitProcess(int status) override;

  bool onUiThread() const;
  bool isLive(const QtWindow* w) const { return windows_.count(w) != 0; }
  // The help viewer's browser once help was opened (for tests), else nullptr.
  QTextBrowser* helpBrowser() const;

 private:
  friend class QtWindow;
  void registerWindow(const QtWindow* w) { windows_.insert(w); }
  void unregisterWindow(const QtWindow* w) { windows_.erase(w); }

  std::set<const QtWindow*> windows_;
  std::string helpPage_;
  std::unique_ptr<QTextBrowser> help_;
  bool waiting_ = false;  // the wait cursor is up
  bool classic_ = false;
  QString desktopStyle_;
  bool quitPending_ = false;
  int quitCode_ = 0;
};

}  // namespace corvalo
