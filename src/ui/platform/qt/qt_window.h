#pragma once
// A window of the Qt back end: a top-level widget with an optional menu bar, a client
// surface (grey with the template's controls and toolbar, or white for a plain window)
// and the procedure that receives its messages.
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "ui/platform/platform.h"
#include "ui/platform/qt/controls.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QTimer;
class QDialog;

namespace corvalo {

class QtPlatform;
class Surface;
class WindowFrame;

class QtWindow final : public Window {
 public:
  enum class Style { Panel, Dialog, ModalDialog };
  // A window built from a dialog template: Panel is an ordinary top-level window (the
  // main window), Dialog a modeless dialog above its owner, ModalDialog one for runModal.
  QtWindow(QtPlatform& platform, const DialogTemplate& dialog, WindowProc proc, QtWindow* owner, Style style);
  // A plain top-level window with a white client area.
  QtWindow(QtPlatform& platform, const WindowSpec& spec, WindowProc proc);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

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
  void enableMenuItem(int command, bool on) override;
  bool isMenuItemEnabled(int command) const override;
  bool isMenuItemChecked(int command) const override;
  void setMenuList(int firstCommand, const std::vector<std::string>& texts) override;
  // "screen x,y,w,h,maximised" in the screen's pixels (also Qt's base64 form of an
  // earlier version, when restoring).
  std::string placement() const override;
  bool restorePlacement(std::string_view placement) override;
  void toolbarEnable(int command, bool on) override;
  bool toolbarIsEnabled(int command) const override;
  void toolbarCheck(int command, bool pressed) override;
  bool toolbarIsChecked(int command) const override;
  Canvas& canvas() override;
  Canvas& controlCanvas(int id) override;
  Rect controlClient(int id) const override;
  void startTimer(int id, int milliseconds) override;
  void stopTimer(int id) override;
  int popupMenu(std::span<const MenuItem> items, Point at) override;
  void setToolTip(std::string_view text) override;

  // --- For the platform and tests ---
  QWidget* widget() const;
  QDialog* dialog() const;  // nullptr unless a dialog
  Surface* clientSurface() const { return client_; }
  QWidget* controlWidget(int id) const;
  QAction* toolbarAction(int command) const;
  QAction* menuAction(int command) const;
  QToolBar* toolbar() const { return toolbar_; }
  const DialogMetrics& metrics() const { return metrics_; }
  std::optional<int> dialogResult() const { return dialogResult_; }
  void endDialog(int result);
  // Delivers to the procedure, each handler with a fresh canvas state.
  intptr_t deliver(const Message& message);

  // Takes the platform's look (classic or the desktop's) and fits the window to it.
  void applyAppearance();

  friend class WindowFrame;
  // Events from the widgets.
  void closeRequested();
  void editLostFocus(QWidget* edit);

 private:
  struct Control {
    ControlTemplate spec;
    QWidget* widget;
    size_t groupFirst = 0;  // radio group [groupFirst, groupEnd)
    size_t groupEnd = 0;
  };
  struct Tool {
    ToolbarButton spec;
    QAction* action;
    bool pressed = false;
  };

  template <class F>
  auto onUi(F&& f) const;
  const Control* find(int id) const;
  Tool* tool(int command);
  const Tool* tool(int command) const;
  void buildMenu(std::span<const Menu> menu);
  void addMenuItems(QMenu* menu, std::span<const MenuItem> items);
  void addCloseKey();
  void buildControls(const DialogTemplate& dialog);
  void buildToolbar(std::span<const ToolbarButton> buttons);
  void buildAccelerators(std::span<const Accelerator> accelerators);
  void wireControl(size_t index);
  void userClickedRadio(size_t index);
  void userClickedTool(Tool& t);
  void clientResized();
  void schedulePaint();
  void paintNow();
  void applyPressed();

  QtPlatform& platform_;
  WindowProc proc_;
  Style style_ = Style::Panel;
  bool plain_ = false;
  QWidget* top_ = nullptr;  // owned; a WindowFrame
  WindowFrame* frame_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  Surface* client_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  DialogMetrics metrics_;
  std::vector<Control> controls_;
  std::map<int, size_t> byId_;
  std::map<int, QAction*> menuActions_;
  std::map<int, bool> menuChecks_;
  struct MenuList {
    QAction* separator;
    std::vector<QAction*> items;
  };
  std::map<int, MenuList> menuLists_;  // by first command
  std::vector<Tool> tools_;
  std::map<int, QTimer*> timers_;
  bool destroyed_ = false;
  bool paintPending_ = false;
  bool shownOnce_ = false;
  int depth_ = 0;
  QWidget* lostFocusSeen_ = nullptr;  // the edit whose focus-out was just delivered
  QPointer<QWidget> selectOnFocus_;   // selects all of its text when it next has the focus
  std::optional<int> dialogResult_;
};

}  // namespace corvalo
