/*
 * Builds native Qt widgets from dialog templates and window specs and turns what the user does in
 * them into Message values for one window procedure. The constructors make the menu, client
 * surface, controls, toolbar and shortcuts and connect their signals to deliver, the one place
 * that calls the procedure. In the other direction the program's calls mostly go through onUi,
 * which runs them on the UI thread and drops those from other threads once the window is gone.
 * Painting starts with a queued or direct paintNow, which erases the canvases and sends one Paint
 * message. Teardown has two steps: destroy sends Destroy and hides the window, while the
 * destructor cuts the connections and deletes the widgets.
 */
#include "ui/platform/qt/qt_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "ui/platform/qt/images.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/surface.h"

namespace corvalo {

// Watches the top-level widget and the edits: the close box and focus changes become
// messages. Cleared when the window goes, so late events reach nothing.
class WindowFrame final : public QObject {
 public:
  explicit WindowFrame(QtWindow* w) : window(w) {}
  QtWindow* window;

 protected:
  // Returns true for the close event only, so Qt does not hide the widget itself. Focus events
  // return false, which lets the widget handle them as usual once the message has gone out.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!window) return false;
    if (event->type() == QEvent::Close && object == window->widget()) {
      event->ignore();
      window->closeRequested();  // the procedure decides whether the window goes
      return true;
    }
    if (event->type() == QEvent::FocusIn && object == window->selectOnFocus_) {
      // Selected while its window was not active (a message box was up): the window
      // manager gives the window back its input later, and the edit its focus.
      window->selectOnFocus_ = nullptr;
      // The cast holds because selectAll stores nothing but a QLineEdit in selectOnFocus_. The
      // pointer was cleared first, so one selectAll call selects at most once.
      auto* edit = static_cast<QLineEdit*>(object);
      // Runs after the current focus event is finished, so the edit's own handling of that event
      // cannot undo the selection. With the edit as context, the call is dropped if the edit dies
      // first.
      QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
    if (event->type() == QEvent::FocusOut) {
      // Opening a menu does not move the focus on the original desktop.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // While a menu is open the edit still counts as focused, so no kEditLostFocus goes out. For
      // other reasons editLostFocus sorts out widgets that are not edits.
      if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
        window->editLostFocus(static_cast<QWidget*>(object));
    }
    return false;
  }
};

namespace {

// Escape and the close box of a dialog both become Close.
class DialogWidget final : public QDialog {
 public:
  DialogWidget(QWidget* parent, WindowFrame* frame) : QDialog(parent), frame_(frame) {}
  void reject() override {
    // QDialog::reject is deliberately not called: it would hide the dialog and end exec before the
    // procedure had a say. Once the window has cleared the frame's pointer, Escape does nothing.
    if (frame_->window) frame_->window->closeRequested();
  }

 private:
  WindowFrame* frame_;
};

// A window manager places a newly shown window and adds its frame only once it is
// mapped; until then the frame geometry is the one asked for. Waits a moment for that.
void waitUntilPlaced(QWidget* top) {
  QWindow* handle = top->windowHandle();
  // A hidden window will not be mapped and one without a native handle cannot be asked, so neither
  // is waited for.
  if (!top->isVisible() || !handle) return;
  QElapsedTimer waited;
  waited.start();
  // The limit of 2000 ms keeps a window that is never exposed, such as a minimised one, from
  // blocking the caller for good.
  while (!handle->isExposed() && waited.elapsed() < 2000) {
    // Mapping is reported through events, so they have to be handled here. That includes input and
    // timers: the procedure can receive messages while a caller waits for frame().
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The classic look's palette: the grey panel with black text and dark blue selections.
QPalette greyPanel() {
  QPalette p(QColor(192, 192, 192));
  p.setColor(QPalette::Window, QColor(192, 192, 192));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0, 0, 128));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // The calls above set a role in every colour group, the disabled one included. The disabled
  // shades therefore come last; set earlier, they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  p.setColor(QPalette::Disabled, QPalette::Base, QColor(192, 192, 192));
  return p;
}

// "F5;Ctrl+T": the key sequences of a table's keys, the first one shown in menus.
QList<QKeySequence> keySequences(const char* keys) {
  QList<QKeySequence> list;
  if (keys == nullptr) return list;
  // Empty parts are skipped, so a trailing semicolon adds nothing. PortableText reads the same key
  // names whatever the user's language.
  for (const QString& part : QString::fromLatin1(keys).split(';', Qt::SkipEmptyParts))
    list << QKeySequence::fromString(part, QKeySequence::PortableText);
  return list;
}

// Text the program passes at run time is UTF-8 and need not end in a null; the texts inside
// templates are read with fromLatin1 instead.
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Right and bottom lie one past the last pixel, whereas QRect::right() is the last pixel itself. A
// QRect at 10,5 of size 100x20 becomes 10,5,110,25.
Rect toRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

// Runs f on the UI thread and returns its result. From another thread the liveness test is made
// inside the callback, because the window may go while the call is waiting; the caller then gets a
// value-initialised result, such as false or an empty string. The locals are captured by reference
// and read straight afterwards, so callOnUiThread must not return before the callback has run.
template <class F>
auto QtWindow::onUi(F&& f) const {
  using R = decltype(f());
  if (platform_.onUiThread()) return f();
  if constexpr (std::is_void_v<R>) {
    platform_.callOnUiThread([&] {
      if (platform_.isLive(this)) f();
    });
  } else {
    std::optional<R> result;
    platform_.callOnUiThread([&] {
      if (platform_.isLive(this)) result.emplace(f());
    });
    return result ? std::move(*result) : R{};
  }
}

// --- Construction ---

QtWindow::QtWindow(QtPlatform& platform, const DialogTemplate& dialog, WindowProc proc, QtWindow* owner, Style style)
    : platform_(platform),
      proc_(std::move(proc)),
      style_(style),
      metrics_(dialogMetrics(dialog.fontFace, dialog.fontPoints)) {
  // Made before the top-level widget because DialogWidget takes it in its constructor. It has no
  // parent until setParent below hands it to top_, which then deletes it.
  frame_ = new WindowFrame(this);
  if (style == Style::Panel) {
    top_ = new QWidget(nullptr, Qt::Window);
  } else {
    auto* d = new DialogWidget(owner ? owner->widget() : nullptr, frame_);
    // A modal dialog disables its owner only: the help viewer and the other windows
    // stay usable, as on the desktop the panel comes from.
    if (style == Style::ModalDialog) d->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    top_ = d;
  }
  frame_->setParent(top_);
  top_->installEventFilter(frame_);
  top_->setFont(metrics_.font);
  top_->setWindowTitle(QString::fromLatin1(dialog.caption ? dialog.caption : ""));
  top_->setWindowIcon(programIcon());

  auto* layout = new QVBoxLayout(top_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Needs the layout above, as the menu bar is placed through it. It also has to precede
  // addCloseKey and the loop over the controls, which both look into menuActions_.
  buildMenu(dialog.menu);
  client_ = new Surface(top_, QColor(192, 192, 192));
  client_->followPalette();
  // The template's size in dialog units, converted to pixels by the font's metrics. buildToolbar
  // reads the width from here, so this must be set before it runs.
  client_->wanted = metrics_.rect(0, 0, dialog.w, dialog.h).size();
  layout->addWidget(client_);
  buildControls(dialog);
  buildToolbar(dialog.toolbar);
  buildAccelerators(dialog.accelerators);
  if (style == Style::Dialog) addCloseKey();
  // A menu item with a control's id does what the control does, and only while it can.
  for (const Control& c : controls_)
    if (QAction* a = menuAction(c.spec.id)) a->setEnabled(c.widget->isEnabled());
  // Connected after the controls and the toolbar exist, so a Size message finds them all in place.
  client_->onResized = [this] { clientResized(); };
  applyAppearance();

  // A negative x or y means no position was asked for, and the window manager chooses one.
  if (dialog.x >= 0 && dialog.y >= 0) {
    // Dialog positions count from the owner's client area, the main window's from the
    // screen.
    QPoint origin(0, 0);
    if (owner) origin = owner->client_->mapToGlobal(QPoint(0, 0));
    // Dialog units are quarters of baseX and eighths of baseY. With baseX 6 and baseY 13, position
    // 10,10 becomes 10 * 6 / 4 = 15 and 10 * 13 / 8 = 16 pixels, as the integer division drops the
    // rest.
    top_->move(origin + QPoint(dialog.x * metrics_.baseX / 4, dialog.y * metrics_.baseY / 8));
  }
  // Comes last: calls from other threads pass the isLive test only from here on, when the window
  // is fully built.
  platform_.registerWindow(this);
}

QtWindow::QtWindow(QtPlatform& platform, const WindowSpec& spec, WindowProc proc)
    : platform_(platform), proc_(std::move(proc)), plain_(true), metrics_(dialogMetrics(nullptr, 8)) {
  frame_ = new WindowFrame(this);
  top_ = new QWidget(nullptr, Qt::Window);
  frame_->setParent(top_);
  top_->installEventFilter(frame_);
  top_->setWindowTitle(QString::fromLatin1(spec.caption ? spec.caption : ""));
  top_->setWindowIcon(programIcon());
  auto* layout = new QVBoxLayout(top_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildMenu(spec.menu);
  client_ = new Surface(top_, Qt::white);
  // A bare surface has to accept clicks as focus, since this window has no controls that could
  // hold it.
  client_->setFocusPolicy(Qt::ClickFocus);
  client_->wanted = QSize(std::max(1, spec.width), std::max(1, spec.height));
  layout->addWidget(client_);
  client_->onResized = [this] { clientResized(); };
  // Without tracking Qt reports mouse moves only while a button is held down.
  client_->setMouseTracking(true);
  // The position is in client pixels, and the surface's code travels in the message unchanged. The
  // id is 0 because no control is involved.
  client_->onMouse = [this](MessageType type, QPoint at, int code) {
    deliver(Message{type, 0, code, Point{at.x(), at.y()}});
  };
  addCloseKey();
  top_->move(spec.x, spec.y);
  top_->resize(std::max(1, spec.width), std::max(1, spec.height));
  platform_.registerWindow(this);
}

QtWindow::~QtWindow() {
  // First of all, so that a call already queued by another thread finds the window no longer live
  // and skips its work.
  platform_.unregisterWindow(this);
  frame_->window = nullptr;
  for (auto& [id, timer] : timers_) timer->stop();
  // A repaint queued by schedulePaint captures this and is posted to top_. It has to be dropped,
  // because top_ may outlive this object when deleteLater is used below.
  QCoreApplication::removePostedEvents(top_, QEvent::MetaCall);
  // The connected lambdas capture this too. Cutting them here keeps signals sent by the widgets
  // during their own removal from reaching a window that is half gone.
  for (Control& c : controls_) c.widget->disconnect();
  for (auto& [id, a] : menuActions_) a->disconnect();
  for (Tool& t : tools_)
    if (t.action) t.action->disconnect();
  // Deleting or hiding the widgets can still cause resize and mouse events on the surface, and
  // these callbacks would lead back into deliver.
  client_->onResized = nullptr;
  client_->onMouse = nullptr;
  // A window deleted from inside one of its own handlers keeps its widgets until the
  // event that is running has returned.
  if (depth_ > 0) {
    top_->hide();
    top_->deleteLater();
  } else {
    delete top_;
  }
}

void QtWindow::applyAppearance() {
  if (plain_) return;  // white drawing areas in every look
  if (platform_.classicAppearance())
    top_->setPalette(greyPanel());
  else
    top_->setPalette(QPalette());  // the desktop's, light or dark
  // The main window and the modal dialogs are as large as their controls need:
  // nothing in them grows, so neither maximising nor a resize may leave a void around
  // them. The menu bar's height depends on the style.
  if (style_ == Style::Dialog) {
    // A window of this style stays resizable. It takes its preferred size only while hidden; a
    // visible one gets the new palette and keeps the size it has.
    if (!top_->isVisible()) top_->resize(top_->sizeHint());
    return;
  }
  // setFixedSize sets both limits, so a second call, after a change of look, begins by lifting
  // those of the first.
  top_->setMinimumSize(0, 0);
  top_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  top_->setFixedSize(top_->sizeHint());
}

void QtWindow::buildMenu(std::span<const Menu> menu) {
  if (menu.empty()) return;
  menuBar_ = new QMenuBar(top_);
  // The cast relies on both constructors having installed a QVBoxLayout before calling here. As
  // the layout's menu bar it sits above the client surface and takes no client coordinates.
  static_cast<QVBoxLayout*>(top_->layout())->setMenuBar(menuBar_);
  for (const Menu& m : menu) addMenuItems(menuBar_->addMenu(QString::fromLatin1(m.title)), m.items);
}

void QtWindow::addMenuItems(QMenu* sub, std::span<const MenuItem> items) {
  // An entry is one of four kinds, tested in this order: a list, a separator, a submenu, a plain
  // command. The list test leads because a list entry without text would otherwise pass for a
  // separator.
  for (const MenuItem& item : items) {
    if (item.listLength > 0) {
      // Hidden until the program fills it.
      MenuList& list = menuLists_[item.command];
      list.separator = sub->addSeparator();
      list.separator->setVisible(false);
      for (int k = 0; k < item.listLength; ++k) {
        QAction* a = sub->addAction(QString());
        a->setVisible(false);
        // A list takes consecutive commands: command 100 with a length of 4 uses 100 to 103. No
        // other item may use these, because menuActions_ holds one action for each command.
        const int command = item.command + k;
        // A list item takes a check mark as the other items do (checkMenuItem).
        menuActions_[command] = a;
        menuChecks_[command] = false;
        // Qt flips a checkable action before it emits triggered. Putting back the recorded state
        // first means the procedure sees the mark as the program left it.
        QObject::connect(a, &QAction::triggered, a, [this, a, command] {
          if (a->isCheckable()) a->setChecked(menuChecks_[command]);
          deliver(Message{MessageType::Command, command, 0});
        });
        list.items.push_back(a);
      }
      continue;
    }
    if (item.text == nullptr) {
      sub->addSeparator();
      continue;
    }
    if (item.submenu != nullptr) {
      addMenuItems(sub->addMenu(QString::fromLatin1(item.text)), item.submenu->items);
      continue;
    }
    QAction* a = sub->addAction(QString::fromLatin1(item.text));
    a->setShortcuts(keySequences(item.keys));
    const int command = item.command;
    // If two items share a command, the later one replaces the earlier here, and checkMenuItem and
    // enableMenuItem reach only that one.
    menuActions_[command] = a;
    menuChecks_[command] = item.checked;
    if (item.checked) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    QObject::connect(a, &QAction::triggered, a, [this, a, command] {
      // Choosing an item never moves its check mark; only the program does.
      if (a->isCheckable()) a->setChecked(menuChecks_[command]);
      deliver(Message{MessageType::Command, command, 0});
    });
  }
}

void QtWindow::addCloseKey() {
  // The desktop's key that closes a secondary window, unless its menu has it already.
  const QKeySequence close(QStringLiteral("Ctrl+W"));
  // Qt treats the same keys on two shortcuts of one window as ambiguous and emits activated for
  // neither. For this test to see the menu's keys, buildMenu must have run.
  for (const auto& [command, a] : menuActions_)
    if (a->shortcuts().contains(close)) return;
  auto* shortcut = new QShortcut(close, top_);
  QObject::connect(shortcut, &QShortcut::activated, top_, [this] { closeRequested(); });
}

void QtWindow::buildControls(const DialogTemplate& dialog) {
  controls_.reserve(dialog.controls.size());
  for (const ControlTemplate& c : dialog.controls) {
    QWidget* w = makeControl(c, client_, metrics_);
    controls_.push_back(Control{c, w});
    // Holds an index, not a pointer. With a repeated id emplace keeps the first control, and
    // controls with kNoId cannot be looked up at all.
    if (c.id != kNoId) byId_.emplace(c.id, controls_.size() - 1);
  }
  // A radio group runs from a group start to the next one.
  for (size_t i = 0; i < controls_.size(); ++i) {
    // The range is half open. With group starts at 0 and 3 among five controls, control 1 gets 0
    // to 3 and control 4 gets 3 to 5. Controls ahead of the first group start form a group from
    // index 0.
    size_t first = i;
    while (first > 0 && !controls_[first].spec.groupStart) --first;
    size_t end = i + 1;
    while (end < controls_.size() && !controls_[end].spec.groupStart) ++end;
    controls_[i].groupFirst = first;
    controls_[i].groupEnd = end;
  }
  for (size_t i = 0; i < controls_.size(); ++i) wireControl(i);
  // A label with a mnemonic ("&Role:") gives the keyboard focus to the field after it.
  for (size_t i = 0; i + 1 < controls_.size(); ++i) {
    const ControlTemplate& c = controls_[i].spec;
    // Only the control directly after the label counts; with a button in between, the label gets
    // no buddy.
    const ControlKind next = controls_[i + 1].spec.kind;
    if (c.kind == ControlKind::Label && c.text && std::string_view(c.text).find('&') != std::string_view::npos &&
        (next == ControlKind::Edit || next == ControlKind::ComboBox || next == ControlKind::Table))
      static_cast<QLabel*>(controls_[i].widget)->setBuddy(controls_[i + 1].widget);
  }
}

void QtWindow::wireControl(size_t index) {
  // The casts below depend on makeControl having made the widget class that belongs to each kind.
  // The lambdas capture the id or the index by value, since they run long after this reference is
  // gone.
  const Control& c = controls_[index];
  const int id = c.spec.id;
  switch (c.spec.kind) {
    case ControlKind::Edit: {
      auto* e = static_cast<QLineEdit*>(c.widget);
      e->installEventFilter(frame_);
      // Unlike clicked, textChanged also fires when the program writes the text. An edit therefore
      // reports kEditChanged for both, and setText relies on it.
      QObject::connect(e, &QLineEdit::textChanged, e, [this, id] {
        deliver(Message{MessageType::Command, id, kEditChanged});
      });
      break;
    }
    case ControlKind::RadioButton:
      QObject::connect(static_cast<QAbstractButton*>(c.widget), &QAbstractButton::clicked, c.widget,
                       [this, index] { userClickedRadio(index); });
      break;
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::CheckBox:
      // clicked comes from the user only; setChecked by the program stays silent.
      QObject::connect(static_cast<QAbstractButton*>(c.widget), &QAbstractButton::clicked, c.widget, [this, id] {
        deliver(Message{MessageType::Command, id, kButtonClicked});
      });
      break;
    case ControlKind::ComboBox:
      // activated comes from the user only, as clicked does for buttons.
      QObject::connect(static_cast<QComboBox*>(c.widget), &QComboBox::activated, c.widget, [this, id] {
        deliver(Message{MessageType::Command, id, kSelectionChanged});
      });
      break;
    case ControlKind::Table:
      // The program's changes block the table's signals: what arrives is the user's.
      QObject::connect(static_cast<QTableWidget*>(c.widget), &QTableWidget::currentCellChanged, c.widget,
                       [this, id](int, int column, int, int previous) {
                         // For a table the selection is a column. Moving from row 0 to row 5
                         // within column 2 sends nothing.
                         if (column != previous) deliver(Message{MessageType::Command, id, kSelectionChanged});
                       });
      break;
    case ControlKind::Preview: {
      auto* s = static_cast<Surface*>(c.widget);
      // A resized preview only needs its picture drawn again; the Size message is kept for the
      // client area.
      s->onResized = [this] { schedulePaint(); };
      break;
    }
    default: break;
  }
}

void QtWindow::buildToolbar(std::span<const ToolbarButton> buttons) {
  if (buttons.empty()) return;
  // A child of the client surface, outside the layout, so it lies over the top of the client area
  // and does not push the controls down.
  toolbar_ = new QToolBar(client_);
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setContentsMargins(0, 0, 0, 0);
  tools_.reserve(buttons.size());
  for (const ToolbarButton& b : buttons) {
    // Command 0 marks a separator. It gets no Tool entry, so an index into tools_ counts buttons
    // only.
    if (b.command == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* a = toolbar_->addAction(toolbarImage(b.image, toolbar_->style()),
                                     QString::fromLatin1(b.tooltip ? b.tooltip : "Unknown"));
    a->setToolTip(a->text());
    a->setEnabled(b.enabled);
    a->setCheckable(b.checkGroup);
    tools_.push_back(Tool{b, a});
    const size_t index = tools_.size() - 1;
    // Captures the index and looks the Tool up at the click, so the lambda does not depend on
    // where the vector keeps its elements.
    QObject::connect(a, &QAction::triggered, a, [this, index] { userClickedTool(tools_[index]); });
  }
  // Sixteen dialog units high, converted to pixels by the font's metrics. clientResized later
  // adjusts the width and leaves this height alone.
  toolbar_->setGeometry(0, 0, client_->wanted.width(), metrics_.rect(0, 0, 1, 16).height());
}

void QtWindow::buildAccelerators(std::span<const Accelerator> accelerators) {
  for (const Accelerator& acc : accelerators) {
    const int command = acc.command;
    // Each sequence gets a shortcut of its own, so "F5;Ctrl+T" makes two that send the same
    // command.
    for (const QKeySequence& keys : keySequences(acc.keys)) {
      auto* shortcut = new QShortcut(keys, top_);
      QObject::connect(shortcut, &QShortcut::activated, top_, [this, command] {
        // As a click: only while the control can be clicked.
        const Control* c = find(command);
        if (c && c->widget->isEnabled() && c->widget->isVisible())
          deliver(Message{MessageType::Command, command, kButtonClicked});
      });
    }
  }
}

// --- Messages ---

intptr_t QtWindow::deliver(const Message& message) {
  // After destroy the procedure receives nothing but Destroy. Timers, clicks and repaints that
  // arrive late end here with a result of 0.
  if (destroyed_ && message.type != MessageType::Destroy) return 0;
  if (!proc_) return 0;
  // Each handler draws with a fresh state; a nested one must not disturb its caller's.
  std::vector<std::pair<BufferCanvas*, CanvasState>> saved;
  // Covers the client canvas and each preview. If a Paint handler sets a pen and then calls
  // setText, the nested kEditChanged handler starts from the default state, and the pen is back
  // when it returns.
  saved.emplace_back(&client_->canvas(), client_->canvas().state);
  for (Control& c : controls_)
    if (c.spec.kind == ControlKind::Preview) {
      BufferCanvas& canvas = static_cast<Surface*>(c.widget)->canvas();
      saved.emplace_back(&canvas, canvas.state);
    }
  for (auto& [canvas, state] : saved) canvas->state = CanvasState{};
  // A destructor does the restoring, so it happens on a plain return and also when the procedure
  // throws.
  struct Restore {
    QtWindow& w;
    std::vector<std::pair<BufferCanvas*, CanvasState>>& saved;
    ~Restore() {
      --w.depth_;
      for (auto& [canvas, state] : saved) canvas->state = state;
    }
  };
  // Counts the handlers now on the stack, more than one when a handler causes further messages.
  // The destructor reads it to choose between delete and deleteLater.
  ++depth_;
  Restore restore{*this, saved};
  return proc_(*this, message);
}

intptr_t QtWindow::send(const Message& message) {
  // The entry point for callers on any thread, where deliver expects the UI thread. The result
  // stays 0 if the window is gone by the time the callback runs.
  if (platform_.onUiThread()) return deliver(message);
  intptr_t result = 0;
  platform_.callOnUiThread([&] {
    if (platform_.isLive(this)) result = deliver(message);
  });
  return result;
}

void QtWindow::closeRequested() { deliver(Message{MessageType::Close}); }

void QtWindow::editLostFocus(QWidget* edit) {
  for (const Control& c : controls_)
    if (c.widget == edit && c.spec.kind == ControlKind::Edit) {
      // Leaves a trace for setFocus, which sends the message itself if Qt produced no focus event.
      lostFocusSeen_ = edit;
      deliver(Message{MessageType::Command, c.spec.id, kEditLostFocus});
      return;
    }
}

void QtWindow::userClickedRadio(size_t index) {
  Control& c = controls_[index];
  // Unticks the other radio buttons of the group and passes over other kinds of control in it.
  // setChecked does not emit clicked, so this causes no further Command messages.
  for (size_t k = c.groupFirst; k < c.groupEnd; ++k)
    if (controls_[k].spec.kind == ControlKind::RadioButton && k != index)
      static_cast<QAbstractButton*>(controls_[k].widget)->setChecked(false);
  // A click on a ticked radio button leaves it ticked.
  static_cast<QAbstractButton*>(c.widget)->setChecked(true);
  // Sent last, so that isChecked gives the new state inside the handler.
  deliver(Message{MessageType::Command, c.spec.id, kButtonClicked});
}

void QtWindow::userClickedTool(Tool& t) {
  const int command = t.spec.command;
  // The group is updated before the message, so toolbarIsChecked already answers correctly in the
  // handler.
  if (t.spec.checkGroup) toolbarCheck(command, true);
  deliver(Message{MessageType::Command, command, 0});
}

void QtWindow::clientResized() {
  // The toolbar is outside the layout and has to follow the client's width by hand. Size goes out
  // before the repaint is queued, so the procedure can adapt its layout before it draws.
  if (toolbar_) toolbar_->resize(client_->width(), toolbar_->height());
  deliver(Message{MessageType::Size});
  schedulePaint();
}

void QtWindow::schedulePaint() {
  // Merges requests: ten resizes before the event loop runs again lead to one Paint message.
  if (paintPending_) return;
  paintPending_ = true;
  QMetaObject::invokeMethod(
      top_,
      [this] {
        // Cleared before painting, so a request made by the Paint handler itself queues another
        // round and is not lost.
        paintPending_ = false;
        // A hidden window drops the request; show asks for a new one when the window appears.
        if (top_->isVisible()) paintNow();
      },
      Qt::QueuedConnection);
}

void QtWindow::paintNow() {
  if (destroyed_) return;
  // One Paint message serves the client area and all previews, so their canvases are all erased
  // beforehand and the handler has to redraw each of them.
  client_->canvas().erase();
  for (Control& c : controls_)
    if (c.spec.kind == ControlKind::Preview) static_cast<Surface*>(c.widget)->canvas().erase();
  deliver(Message{MessageType::Paint});
}

// --- Controls ---

const QtWindow::Control* QtWindow::find(int id) const {
  // Returns null for an unknown id. The pointer leads into controls_, which is filled once by
  // buildControls and does not grow afterwards.
  auto it = byId_.find(id);
  if (it == byId_.end()) return nullptr;
  return &controls_[it->second];
}

QWidget* QtWindow::controlWidget(int id) const {
  const Control* c = find(id);
  return c ? c->widget : nullptr;
}

void QtWindow::setText(int id, std::string_view text) {
  onUi([&] {
    const Control* c = find(id);
    if (!c) {
      qWarning("corvalo: setText on missing control %d", id);
      return;
    }
    const QString s = qstr(text);
    // The widget's class decides what its text is. A combo box or a table matches none of these
    // branches and stays unchanged; setItems and setSelection serve those.
    if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
      // Writing the same text still counts as a change, as it does on the original
      // desktop; QLineEdit only signals real changes.
      if (e->text() == s) {
        // Still called for its side effects: QLineEdit moves the cursor to the end and clears the
        // selection and undo history. It emits no textChanged here, hence the message by hand; in
        // the other branch the signal wired in wireControl sends it.
        e->setText(s);
        deliver(Message{MessageType::Command, id, kEditChanged});
      } else {
        e->setText(s);
      }
    } else if (auto* l = qobject_cast<QLabel*>(c->widget)) {
      l->setText(s);
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(c->widget)) {
      t->setPlainText(s);
    } else if (auto* p = qobject_cast<QProgressBar*>(c->widget)) {
      // Text that is not a whole number converts to 0 and so empties the bar's value.
      p->setValue(s.toInt());
    } else if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) {
      b->setText(s);
    } else if (auto* g = qobject_cast<QGroupBox*>(c->widget)) {
      g->setTitle(s);
    }
  });
}

std::string QtWindow::text(int id) const {
  // The return type is spelled out because the empty braces below give the compiler nothing to
  // deduce it from. A missing control yields an empty string.
  return onUi([&]() -> std::string {
    const Control* c = find(id);
    if (!c) return {};
    QString s;
    if (auto* e = qobject_cast<QLineEdit*>(c->widget))
      s = e->text();
    else if (auto* l = qobject_cast<QLabel*>(c->widget))
      s = l->text();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(c->widget))
      s = t->toPlainText();
    else if (auto* p = qobject_cast<QProgressBar*>(c->widget))
      s = QString::number(p->value());
    else if (auto* box = qobject_cast<QComboBox*>(c->widget))
      s = box->currentText();
    else if (auto* b = qobject_cast<QAbstractButton*>(c->widget))
      s = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(c->widget))
      s = g->title();
    return s.toStdString();
  });
}

void QtWindow::enable(int id, bool on) {
  onUi([&] {
    const Control* c = find(id);
    if (!c) return;
    c->widget->setEnabled(on);
    // Keeps the menu item with the same id in step with the control, as the constructor did at the
    // start. enableMenuItem, by contrast, changes the menu item alone.
    if (QAction* a = menuAction(id)) a->setEnabled(on);
  });
}

bool QtWindow::isEnabled(int id) const {
  return onUi([&] {
    const Control* c = find(id);
    return c && c->widget->isEnabled();
  });
}

void QtWindow::setChecked(int id, bool on) {
  onUi([&] {
    if (const Control* c = find(id))
      if (auto* b = qobject_cast<QAbstractButton*>(c->widget)) b->setChecked(on);
  });
}

bool QtWindow::isChecked(int id) const {
  return onUi([&] {
    const Control* c = find(id);
    auto* b = c ? qobject_cast<QAbstractButton*>(c->widget) : nullptr;
    return b && b->isChecked();
  });
}

void QtWindow::setFocus(int id) {
  onUi([&] {
    // With kNoId the focus goes to the client surface, which takes it away from the controls.
    QWidget* target = client_;
    if (id != kNoId) {
      const Control* c = find(id);
      if (!c) return;
      target = c->widget;
    }
    QWidget* previous = top_->focusWidget();
    if (previous == target) return;
    // In an active window setFocus below sends FocusOut at once, and editLostFocus records the
    // edit here. If the field still differs from the previous widget afterwards, no event came and
    // the message is sent by hand, so the edit does not report twice.
    lostFocusSeen_ = nullptr;
    target->setFocus(Qt::OtherFocusReason);
    // An inactive window moves its focus without focus events: tell the edit anyway.
    if (previous && lostFocusSeen_ != previous) editLostFocus(previous);
  });
}

int QtWindow::focus() const {
  return onUi([&] {
    // Qt remembers the focus widget of an inactive window too, so the answer does not depend on
    // whether the window is in front.
    QWidget* f = top_->focusWidget();
    for (const Control& c : controls_)
      if (c.widget == f && c.spec.id != kNoId) return c.spec.id;
    return kNoId;
  });
}

void QtWindow::setItems(int id, const std::vector<std::string>& items) {
  onUi([&] {
    const Control* c = find(id);
    if (!c) return;
    QStringList list;
    for (const std::string& item : items) list << qstr(item);
    const QSignalBlocker quiet(c->widget);
    if (auto* box = qobject_cast<QComboBox*>(c->widget)) {
      // The choice is kept by position, not by text: index 2 survives a new list of five items but
      // becomes -1 with a list of two. Setting it again also undoes the first item that a combo
      // box picks by itself when filled.
      const int chosen = box->currentIndex();
      box->clear();
      box->addItems(list);
      box->setCurrentIndex(chosen < box->count() ? chosen : -1);
    } else if (auto* t = qobject_cast<QTableWidget*>(c->widget)) {
      // For a table the items are its column headings. Call this before setRows, which fills only
      // as many columns as exist.
      t->setColumnCount(static_cast<int>(list.size()));
      t->setHorizontalHeaderLabels(list);
    }
  });
}

void QtWindow::setRows(int id, const std::vector<std::vector<std::string>>& rows) {
  onUi([&] {
    const Control* c = find(id);
    auto* t = c ? qobject_cast<QTableWidget*>(c->widget) : nullptr;
    if (!t) return;
    // Removing rows can move the current cell, and the wired signal would report that as the
    // user's choice.
    const QSignalBlocker quiet(t);
    t->setRowCount(static_cast<int>(rows.size()));
    // Rows are fitted to the column count: with three columns, a row of two texts gets an empty
    // third cell, and a fourth text would be ignored.
    for (int r = 0; r < t->rowCount(); ++r)
      for (int k = 0; k < t->columnCount(); ++k) {
        const auto& row = rows[static_cast<size_t>(r)];
        auto* cell =
            new QTableWidgetItem(static_cast<size_t>(k) < row.size() ? qstr(row[static_cast<size_t>(k)]) : QString());
        // Leaving out ItemIsEditable makes the cells read-only while they can still be selected.
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        t->setItem(r, k, cell);
      }
    t->resizeColumnsToContents();
  });
}

void QtWindow::setSelection(int id, int index) {
  onUi([&] {
    const Control* c = find(id);
    if (!c) return;
    const QSignalBlocker quiet(c->widget);
    if (auto* box = qobject_cast<QComboBox*>(c->widget)) {
      // An index outside the list clears the choice, as a negative one does.
      box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    } else if (auto* t = qobject_cast<QTableWidget*>(c->widget)) {
      if (index < 0 || index >= t->columnCount()) {
        t->clearSelection();
        t->setCurrentCell(-1, -1);
        return;
      }
      // A current cell needs a row as well: the present one is kept, or row 0 is taken if there is
      // none. selectColumn follows, so that the whole column ends up selected and not just this
      // cell.
      t->setCurrentCell(std::max(t->currentRow(), 0), index);
      t->selectColumn(index);
      if (t->rowCount() > 0) t->scrollToItem(t->item(std::max(t->currentRow(), 0), index));
    }
  });
}

int QtWindow::selection(int id) const {
  return onUi([&] {
    const Control* c = find(id);
    if (!c) return -1;
    if (auto* box = qobject_cast<QComboBox*>(c->widget)) return box->currentIndex();
    // The column, to match what setSelection takes; -1 means that there is no current cell.
    if (auto* t = qobject_cast<QTableWidget*>(c->widget)) return t->currentColumn();
    return -1;
  });
}

void QtWindow::selectAll(int id) {
  onUi([&] {
    if (const Control* c = find(id))
      if (auto* e = qobject_cast<QLineEdit*>(c->widget)) {
        e->selectAll();
        // Remembered only while the window is inactive; eventFilter repeats the selection when the
        // edit gets its focus back. In an active window an older request is dropped.
        selectOnFocus_ = top_->isActiveWindow() ? nullptr : e;
      }
  });
}

Rect QtWindow::controlClient(int id) const {
  return onUi([&] {
    const Control* c = find(id);
    return c ? toRect(c->widget->rect()) : Rect{};
  });
}

// Handed out directly, without onUi, so it is meant for code already on the UI thread, such as the
// procedure. State set on it inside a handler lasts until that handler returns.
Canvas& QtWindow::canvas() { return client_->canvas(); }

Canvas& QtWindow::controlCanvas(int id) {
  const Control* c = find(id);
  if (c && c->spec.kind == ControlKind::Preview) return static_cast<Surface*>(c->widget)->canvas();
  // A reference cannot be null, so the client canvas stands in and the drawing lands there.
  qWarning("corvalo: control %d has no canvas", id);
  return client_->canvas();
}

// --- The window ---

QWidget* QtWindow::widget() const { return top_; }

// Null for panels and plain windows, whose top-level widget is a bare QWidget.
QDialog* QtWindow::dialog() const { return qobject_cast<QDialog*>(top_); }

void QtWindow::setTitle(std::string_view title) {
  onUi([&] { top_->setWindowTitle(qstr(title)); });
}

std::string QtWindow::title() const {
  return onUi([&] { return top_->windowTitle().toStdString(); });
}

void QtWindow::show() {
  onUi([&] {
    if (destroyed_) return;
    // Has to be read before show, which changes the answer. Repaint requests made while hidden
    // were dropped, so the first picture is requested below.
    const bool wasHidden = !top_->isVisible();
    top_->show();
    // Showing also brings the window to the front and activates it, even when it was
    // already shown behind another one.
    top_->raise();
    top_->activateWindow();
    if (wasHidden) schedulePaint();
  });
}

void QtWindow::hide() {
  onUi([&] { top_->hide(); });
}

bool QtWindow::isVisible() const {
  return onUi([&] { return top_->isVisible(); });
}

Rect QtWindow::frame() const {
  return onUi([&] {
    // Can take up to two seconds and handles events meanwhile, so messages may reach the procedure
    // during this call.
    waitUntilPlaced(top_);
    return toRect(top_->frameGeometry());
  });
}

void QtWindow::moveTo(Point topLeft) {
  // For a top-level widget move places the corner of the frame, the same point that frame()
  // reports.
  onUi([&] { top_->move(topLeft.x, topLeft.y); });
}

Rect QtWindow::client() const {
  return onUi([&] { return Rect{0, 0, client_->width(), client_->height()}; });
}

void QtWindow::repaint() {
  onUi([&] {
    // Paints before returning, even if the window is hidden, where schedulePaint waits for the
    // event loop. update then asks Qt to bring the client surface to the screen.
    paintNow();
    client_->update();
  });
}

void QtWindow::destroy() {
  onUi([&] {
    if (destroyed_) return;
    // Sent while destroyed_ is still false, so messages that the handler causes through its own
    // calls still arrive. The widgets live on until the destructor, so text and isChecked can be
    // read after this.
    deliver(Message{MessageType::Destroy});
    destroyed_ = true;
    for (auto& [id, timer] : timers_) timer->stop();
    top_->hide();
  });
}

void QtWindow::endDialog(int result) {
  // Stored separately because a panel has no QDialog to keep the result.
  dialogResult_ = result;
  if (QDialog* d = dialog())
    d->done(result);  // leaves exec, hides
  else
    top_->hide();
}

// --- Menu and toolbar ---

QAction* QtWindow::menuAction(int command) const {
  auto it = menuActions_.find(command);
  return it == menuActions_.end() ? nullptr : it->second;
}

void QtWindow::checkMenuItem(int command, bool on) {
  onUi([&] {
    QAction* a = menuAction(command);
    if (!a) return;
    // menuChecks_ is the authority for check marks: the triggered handlers restore the action from
    // it and isMenuItemChecked reads it.
    menuChecks_[command] = on;
    a->setCheckable(true);
    a->setChecked(on);
  });
}

void QtWindow::setMenuList(int firstCommand, const std::vector<std::string>& texts) {
  onUi([&] {
    auto it = menuLists_.find(firstCommand);
    if (it == menuLists_.end()) return;
    MenuList& list = it->second;
    // Two texts for a list of four show the first two items and hide the others; texts beyond the
    // fourth are ignored. firstCommand must be the command the list began with, as menuLists_ has
    // no entry for the ones after it.
    for (size_t k = 0; k < list.items.size(); ++k) {
      const bool used = k < texts.size();
      list.items[k]->setText(used ? qstr(texts[k]) : QString());
      list.items[k]->setVisible(used);
    }
    list.separator->setVisible(!texts.empty());
  });
}

// "screen x,y,w,h,maximised": the frame's top-left and the window's size in the screen's
// own pixels, so that a place saved at one scale factor is the same place at another;
// Qt's saveGeometry counts in scaled pixels, which move with the factor.
std::string QtWindow::placement() const {
  return onUi([&] {
    const qreal ratio = top_->devicePixelRatioF();
    const bool maximised = top_->isMaximized();
    // The size comes from geometry, without the frame, because resize takes it that way; the
    // corner comes from the frame, because move does. For a maximised window the place it would
    // return to is saved.
    const QRect normal = maximised ? top_->normalGeometry() : top_->geometry();
    const QPoint corner = maximised ? normal.topLeft() : top_->frameGeometry().topLeft();
    // At a ratio of 1.5 a corner at 100,80 is written as 150,120 and a size of 400x300 as 600x450.
    const auto px = [ratio](int v) { return static_cast<long>(std::lround(v * ratio)); };
    // Enough for the longest case: 7 characters for "screen ", four 64-bit numbers of 20, four
    // commas, the flag and the final null make 93.
    char text[96];
    std::snprintf(text, sizeof text, "screen %ld,%ld,%ld,%ld,%d", px(corner.x()), px(corner.y()), px(normal.width()),
                  px(normal.height()), maximised ? 1 : 0);
    return std::string(text);
  });
}

bool QtWindow::restorePlacement(std::string_view placement) {
  return onUi([&] {
    // sscanf needs a null at the end, which a string_view does not promise.
    const std::string text(placement);
    long x = 0, y = 0, width = 0, height = 0;
    int maximised = 0;
    if (std::sscanf(text.c_str(), "screen %ld,%ld,%ld,%ld,%d", &x, &y, &width, &height, &maximised) != 5) {
      // Kept by earlier versions: Qt's own form.
      const QByteArray saved =
          QByteArray::fromBase64(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
      return !saved.isEmpty() && top_->restoreGeometry(saved);
    }
    if (width <= 0 || height <= 0) return false;
    const qreal ratio = top_->devicePixelRatioF();
    // The reverse of placement: a width of 600 saved at ratio 1.5 becomes 300 at ratio 2, again
    // 600 of the screen's own pixels.
    const auto scaled = [ratio](long v) { return static_cast<int>(std::lround(static_cast<double>(v) / ratio)); };
    QSize size(scaled(width), scaled(height));
    QPoint corner(scaled(x), scaled(y));
    // On the screen it is on now, wholly if it fits.
    const QScreen* screen = QGuiApplication::screenAt(corner + QPoint(1, 1));
    // The saved corner may lie on a screen that is no longer connected.
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      size = size.boundedTo(area.size());
      // QRect::right() is the last pixel, hence the + 1. On an area from 0 to 1919 a window 400
      // wide may start at 1920 - 400 = 1520 at most, so a saved 1800 becomes 1520. The inner max
      // keeps the upper limit from falling below the lower one, which std::clamp requires.
      corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
      corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    top_->move(corner);
    top_->resize(size);  // a fixed size stays as it is
    // Set after move and resize, so that the restored place is the one the window returns to when
    // it is no longer maximised.
    if (maximised != 0) top_->setWindowState(top_->windowState() | Qt::WindowMaximized);
    return true;
  });
}

bool QtWindow::isMenuItemChecked(int command) const {
  return onUi([&] {
    auto it = menuChecks_.find(command);
    return it != menuChecks_.end() && it->second;
  });
}

void QtWindow::enableMenuItem(int command, bool on) {
  onUi([&] {
    if (QAction* a = menuAction(command)) a->setEnabled(on);
  });
}

bool QtWindow::isMenuItemEnabled(int command) const {
  return onUi([&] {
    const QAction* a = menuAction(command);
    return a != nullptr && a->isEnabled();
  });
}

QtWindow::Tool* QtWindow::tool(int command) {
  // The pointer leads into tools_, which buildToolbar fills once. toolbarCheck relies on that to
  // work out the button's index.
  for (Tool& t : tools_)
    if (t.spec.command == command) return &t;
  return nullptr;
}

const QtWindow::Tool* QtWindow::tool(int command) const { return const_cast<QtWindow*>(this)->tool(command); }

QAction* QtWindow::toolbarAction(int command) const {
  const Tool* t = tool(command);
  return t ? t->action : nullptr;
}

void QtWindow::toolbarEnable(int command, bool on) {
  onUi([&] {
    if (Tool* t = tool(command)) t->action->setEnabled(on);
  });
}

bool QtWindow::toolbarIsEnabled(int command) const {
  return onUi([&] {
    const Tool* t = tool(command);
    return t && t->action->isEnabled();
  });
}

void QtWindow::toolbarCheck(int command, bool pressed) {
  onUi([&] {
    Tool* t = tool(command);
    if (!t) return;
    // Only pressing affects the neighbours; releasing a button leaves the rest of its group as it
    // was.
    if (pressed && t->spec.checkGroup) {
      // A check group is a run of adjacent check-group buttons.
      const size_t i = static_cast<size_t>(t - tools_.data());
      size_t first = i, last = i;
      while (first > 0 && tools_[first - 1].spec.checkGroup) --first;
      while (last + 1 < tools_.size() && tools_[last + 1].spec.checkGroup) ++last;
      // With buttons plain, group, group, group, plain, pressing index 2 clears 1 to 3 and the
      // line below then sets 2 again.
      for (size_t k = first; k <= last; ++k) tools_[k].pressed = false;
    }
    t->pressed = pressed;
    applyPressed();
  });
}

void QtWindow::applyPressed() {
  for (Tool& t : tools_) {
    // QAction ignores setChecked unless it is checkable, so a plain button becomes checkable the
    // first time it is pressed. setChecked does not emit triggered, so no Command message results.
    if (!t.action->isCheckable()) t.action->setCheckable(t.pressed);
    t.action->setChecked(t.pressed);
  }
}

bool QtWindow::toolbarIsChecked(int command) const {
  return onUi([&] {
    const Tool* t = tool(command);
    return t && t->pressed;
  });
}

// --- Timers ---

void QtWindow::startTimer(int id, int milliseconds) {
  onUi([&] {
    // A new id gets a null entry, filled through this reference. Starting a known id again reuses
    // its timer with the new interval and adds no second connection.
    QTimer*& timer = timers_[id];
    if (!timer) {
      timer = new QTimer(top_);
      QObject::connect(timer, &QTimer::timeout, top_, [this, id] { deliver(Message{MessageType::Timer, id}); });
    }
    // An interval of 0 would make QTimer fire on every pass of the event loop, hence at least 1
    // ms. The timer repeats until it is stopped.
    timer->start(std::max(1, milliseconds));
  });
}

void QtWindow::stopTimer(int id) {
  onUi([&] {
    auto it = timers_.find(id);
    // The timer object stays in the map for the next startTimer; an unknown id is ignored.
    if (it != timers_.end()) it->second->stop();
  });
}

// --- Pop-up menus and tooltips ---

int QtWindow::popupMenu(std::span<const MenuItem> items, Point at) {
  return onUi([&] {
    QMenu menu(top_);
    // Kept apart from menuActions_, so a pop-up may use the same commands as the menu bar without
    // replacing its entries.
    std::map<QAction*, int> commands;
    for (const MenuItem& item : items) {
      if (item.text == nullptr) {
        menu.addSeparator();
        continue;
      }
      QAction* a = menu.addAction(QString::fromLatin1(item.text));
      a->setCheckable(item.checked);
      a->setChecked(item.checked);
      commands[a] = item.command;
    }
    // Whatever triggers an item (a click, a key, a program) ends the menu with it.
    QAction* chosen = nullptr;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&](QAction* a) {
      chosen = a;
      menu.close();
    });
    // Runs its own event loop until the menu closes, so timers and other messages can reach the
    // procedure before this returns. The point is given in client coordinates.
    QAction* returned = menu.exec(client_->mapToGlobal(QPoint(at.x, at.y)));
    if (chosen == nullptr) chosen = returned;
    auto it = commands.find(chosen);
    // 0 means the menu was dismissed without a choice, so items here need commands other than 0.
    return it == commands.end() ? 0 : it->second;
  });
}

void QtWindow::setToolTip(std::string_view text) {
  onUi([&] {
    // An empty text takes the tip away; any other text appears at the mouse pointer's current
    // position.
    if (text.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(QCursor::pos(), QString::fromUtf8(text.data(), static_cast<int>(text.size())), client_);
  });
}

}  // namespace corvalo
