/*
 * Holds a window's controls, menu, toolbar and timers in memory and turns simulated user actions
 * into messages. Work from another thread is passed to the UI thread by onUi, or by callOnUiThread
 * in send, and the caller blocks until it is done. Messages reach the window procedure through
 * deliver, which logs them and gives the canvases default state. User actions check first, then
 * move the focus, then change the control and only then notify, so the handler reads the new
 * state; since moving the focus can itself run a handler, the focus is checked again afterwards.
 */
#include <algorithm>
#include <charconv>
#include <functional>
#include <stdexcept>

#include "ui/platform/headless/headless.h"

namespace corvalo {

namespace {

// Every item of a menu bar, those of its submenus too.
void forEachItem(std::span<const Menu> menu, const std::function<void(const MenuItem&)>& f) {
  // An item that opens a submenu is itself passed to f, before the items below it, so callbacks
  // have to tell such items apart where it matters.
  for (const Menu& m : menu)
    for (const MenuItem& item : m.items) {
      f(item);
      if (item.submenu != nullptr) forEachItem(std::span<const Menu>(item.submenu, 1), f);
    }
}

bool isButton(ControlKind kind) {
  return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
         kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

}  // namespace

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, const DialogTemplate& dialog, WindowProc proc, Window* owner)
    : platform_(platform),
      proc_(std::move(proc)),
      owner_(owner),
      name_(dialog.name ? dialog.name : ""),
      title_(dialog.caption ? dialog.caption : ""),
      dialog_(true),
      visible_(true) {
  for (const ControlTemplate& c : dialog.controls) controls_.push_back(Control{c, c.text ? c.text : "", !c.disabled});
  // Entries with command 0 get no button, so positions in toolbar_ can differ from those in the
  // template.
  for (const ToolbarButton& b : dialog.toolbar)
    if (b.command != 0) toolbar_.push_back(ToolButton{b, b.enabled});
  initMenu(dialog.menu);
  accelerators_ = dialog.accelerators;
  // Integer division drops the fraction: a template of 200 x 100 units becomes 300 x 162 pixels
  // (100 * 13 / 8 = 162.5).
  client_ = Rect{0, 0, dialog.w * kBaseX / 4, dialog.h * kBaseY / 8};
  frame_.left = dialog.x < 0 ? 0 : dialog.x * kBaseX / 4;
  frame_.top = dialog.y < 0 ? 0 : dialog.y * kBaseY / 8;
  // A dialog's template gives the client size and the frame is built around it; the other
  // constructor goes the opposite way.
  updateFrame();
  platform_.registerWindow(this);
}

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, const WindowSpec& spec, WindowProc proc)
    : platform_(platform),
      proc_(std::move(proc)),
      name_(spec.className ? spec.className : ""),
      title_(spec.caption ? spec.caption : "") {
  // Must come before the sizes below, which depend on hasMenu_.
  initMenu(spec.menu);
  const int nonClientH = 2 * kBorder + kCaption + (hasMenu_ ? kMenuBar : 0);
  frame_ = Rect{spec.x, spec.y, spec.x + spec.width, spec.y + spec.height};
  // The given size is that of the frame. With a menu, 300 x 200 leaves a client area of 292 x 154,
  // since 8 + 19 + 19 = 46 pixels of height go to borders, caption and menu bar. A frame too small
  // for them gives an empty client area, not a negative one. The window stays hidden until show.
  client_ = Rect{0, 0, std::max(0, spec.width - 2 * kBorder), std::max(0, spec.height - nonClientH)};
  platform_.registerWindow(this);
}

// Delivers no Destroy message; that takes a call to destroy. Unregistering makes isLive answer
// false for pointers still held elsewhere.
HeadlessWindow::~HeadlessWindow() { platform_.unregisterWindow(this); }

void HeadlessWindow::initMenu(std::span<const Menu> menu) {
  hasMenu_ = !menu.empty();
  // Only a view is kept, so the menu tables must outlive the window; press and setMenuList walk
  // them later.
  menu_ = menu;
  // The keys of menuChecks_ double as the set of known commands: checking or enabling any other
  // command is ignored. A list item with command 500 and length 4 claims 500 to 503. Separators
  // without text and items that open a submenu get no entry.
  forEachItem(menu, [this](const MenuItem& item) {
    if (item.listLength > 0)
      for (int k = 0; k < item.listLength; ++k) menuChecks_[item.command + k] = false;
    else if (item.text != nullptr && item.submenu == nullptr)
      menuChecks_[item.command] = item.checked;
  });
}

void HeadlessWindow::updateFrame() {
  // Keeps the top left corner and derives the other one from the client size: a client area of 300
  // x 162 without a menu gives a frame of 308 x 189.
  const int nonClientH = 2 * kBorder + kCaption + (hasMenu_ ? kMenuBar : 0);
  frame_.right = frame_.left + client_.width() + 2 * kBorder;
  frame_.bottom = frame_.top + client_.height() + nonClientH;
}

HeadlessWindow::Control* HeadlessWindow::find(int id) {
  // Controls that carry kNoId cannot be addressed, and a focus of kNoId means that no control has
  // it. Of several controls with one id the first is found.
  if (id == kNoId) return nullptr;
  for (Control& c : controls_)
    if (c.spec.id == id) return &c;
  return nullptr;
}

const HeadlessWindow::Control* HeadlessWindow::find(int id) const {
  return const_cast<HeadlessWindow*>(this)->find(id);
}

// When the request came from another thread through onUi, the exception comes out of the pump on
// the UI thread, not in the caller.
HeadlessWindow::Control& HeadlessWindow::control(int id) {
  if (Control* c = find(id)) return *c;
  // A wrong id is a fault in the caller; the desktop would fail silently.
  throw std::out_of_range("no control " + std::to_string(id) + " in window " + name_);
}

const HeadlessWindow::Control& HeadlessWindow::control(int id) const {
  return const_cast<HeadlessWindow*>(this)->control(id);
}

HeadlessWindow::ToolButton* HeadlessWindow::tool(int command) {
  for (ToolButton& b : toolbar_)
    if (b.spec.command == command) return &b;
  return nullptr;
}

const HeadlessWindow::ToolButton* HeadlessWindow::tool(int command) const {
  return const_cast<HeadlessWindow*>(this)->tool(command);
}

intptr_t HeadlessWindow::deliver(const Message& message) {
  // After destruction only Destroy gets through; anything else is neither recorded nor handled and
  // answers 0.
  if (destroyed_ && message.type != MessageType::Destroy) return 0;
  // Logged before the procedure runs, so messages sent from inside a handler follow the one that
  // caused them.
  received.push_back(message);
  if (!proc_) return 0;
  // Each handler draws with a fresh state; a nested handler must not disturb its caller's.
  const CanvasState saved = canvas_.state;
  canvas_.state = CanvasState{};
  // Runs parallel to controls_. An empty entry marks a control that has no canvas yet; if the
  // handler creates one, its state is left as the handler set it.
  std::vector<std::optional<CanvasState>> savedControls;
  for (Control& c : controls_) {
    savedControls.push_back(c.canvas ? std::optional(c.canvas->state) : std::nullopt);
    if (c.canvas) c.canvas->state = CanvasState{};
  }
  // Restoring in a destructor also covers a procedure that leaves by an exception, such as the one
  // exitProcess throws.
  struct Restore {
    HeadlessWindow& w;
    const CanvasState& saved;
    std::vector<std::optional<CanvasState>>& controls;
    ~Restore() {
      w.canvas_.state = saved;
      for (size_t i = 0; i < controls.size() && i < w.controls_.size(); ++i)
        if (controls[i] && w.controls_[i].canvas) w.controls_[i].canvas->state = *controls[i];
    }
  } restore{*this, saved, savedControls};
  return proc_(*this, message);
}

// --- Controls ---

void HeadlessWindow::setText(int id, std::string_view text) {
  onUi([&] {
    Control& c = control(id);
    c.text = std::string(text);
    c.allSelected = false;
    // Sent even when the text is unchanged or the program itself set it, so a handler that sets
    // the same edit again is called again, nested in the first call.
    if (c.spec.kind == ControlKind::Edit) deliver(Message{MessageType::Command, id, kEditChanged});
  });
}

std::string HeadlessWindow::text(int id) const {
  return onUi([&] {
    const Control& c = control(id);
    if (c.spec.kind == ControlKind::ComboBox)  // the chosen item, as a drop-down list shows it
      return c.selection >= 0 ? c.items[static_cast<size_t>(c.selection)] : std::string();
    return c.text;
  });
}

void HeadlessWindow::setItems(int id, const std::vector<std::string>& items) {
  onUi([&] {
    Control& c = control(id);
    c.items = items;
    // Keeps the selection either -1 or a valid index, which text relies on when it indexes the
    // items. An index that still fits is kept, even though it may now stand for a different item.
    if (c.selection >= static_cast<int>(items.size())) c.selection = -1;
  });
}

void HeadlessWindow::setRows(int id, const std::vector<std::vector<std::string>>& rows) {
  onUi([&] { control(id).rows = rows; });
}

void HeadlessWindow::setSelection(int id, int index) {
  onUi([&] {
    Control& c = control(id);
    // Any index outside the items clears the selection. Unlike choose, this sends no message.
    c.selection = index >= 0 && static_cast<size_t>(index) < c.items.size() ? index : -1;
  });
}

int HeadlessWindow::selection(int id) const {
  return onUi([&] { return control(id).selection; });
}

void HeadlessWindow::enable(int id, bool on) {
  onUi([&] { control(id).enabled = on; });
}

bool HeadlessWindow::isEnabled(int id) const {
  return onUi([&] { return control(id).enabled; });
}

void HeadlessWindow::setChecked(int id, bool on) {
  onUi([&] { control(id).checked = on; });
}

bool HeadlessWindow::isChecked(int id) const {
  return onUi([&] { return control(id).checked; });
}

void HeadlessWindow::setFocus(int id) {
  onUi([&] {
    if (id != kNoId) control(id);  // must exist
    const int old = focus_;
    if (old == id) return;
    // The focus has moved by the time the old edit hears of it, so that a validator
    // can take it back.
    focus_ = id;
    if (const Control* c = find(old); c && c->spec.kind == ControlKind::Edit)
      deliver(Message{MessageType::Command, old, kEditLostFocus});
  });
}

int HeadlessWindow::focus() const {
  return onUi([&] { return focus_; });
}

void HeadlessWindow::selectAll(int id) {
  // The mark lasts until setText replaces the text; losing the focus does not clear it.
  onUi([&] { control(id).allSelected = true; });
}

bool HeadlessWindow::isAllSelected(int id) const {
  return onUi([&] { return control(id).allSelected; });
}

Rect HeadlessWindow::controlRect(int id) const {
  return onUi([&] {
    const ControlTemplate& s = control(id).spec;
    // Both edges are converted, not the width, so neighbouring controls meet without a gap. At x =
    // 3 and w = 3 the edges are 4 and 9, a width of 5, where converting the width alone would give
    // 4.
    return platform_detail::dialogRect(s.x, s.y, s.w, s.h, kBaseX, kBaseY);
  });
}

Rect HeadlessWindow::controlClient(int id) const {
  const Rect r = controlRect(id);
  return Rect{0, 0, r.width(), r.height()};
}

Canvas& HeadlessWindow::controlCanvas(int id) { return recording(id); }

RecordingCanvas& HeadlessWindow::recording(int controlId) {
  // Returns a pointer because onUi may keep the result in a std::optional, which cannot hold a
  // reference. The canvas is created on first use and stays where it is, as controls_ does not
  // grow after construction.
  return *onUi([&]() -> RecordingCanvas* {
    Control& c = control(controlId);
    if (!c.canvas) c.canvas.emplace();
    return &*c.canvas;
  });
}

// --- The window ---

void HeadlessWindow::setTitle(std::string_view title) {
  onUi([&] { title_ = std::string(title); });
}

std::string HeadlessWindow::title() const {
  return onUi([&] { return title_; });
}

void HeadlessWindow::show() {
  onUi([&] {
    if (!destroyed_) visible_ = true;
  });
}

void HeadlessWindow::hide() {
  onUi([&] { visible_ = false; });
}

bool HeadlessWindow::isVisible() const {
  return onUi([&] { return visible_; });
}

Rect HeadlessWindow::frame() const {
  return onUi([&] { return frame_; });
}

void HeadlessWindow::moveTo(Point topLeft) {
  // Changes the position only; the size stays and no message is sent.
  onUi([&] { frame_ = Rect{topLeft.x, topLeft.y, topLeft.x + frame_.width(), topLeft.y + frame_.height()}; });
}

Rect HeadlessWindow::client() const {
  return onUi([&] { return client_; });
}

void HeadlessWindow::erase() { canvas_.erase(client_, dialog_ ? kDialogBackground : kWindowBackground); }

void HeadlessWindow::repaint() {
  onUi([&] {
    // Paints at once, before returning, and does so for a hidden window too.
    if (destroyed_) return;
    erase();
    deliver(Message{MessageType::Paint});
  });
}

void HeadlessWindow::destroy() {
  onUi([&] {
    if (destroyed_) return;
    // Sent while the window still counts as live, so the handler can read controls and exchange
    // further messages.
    deliver(Message{MessageType::Destroy});
    destroyed_ = true;
    visible_ = false;
    // A timer already collected as due in the current pass is dropped as well. The object itself
    // stays registered until its destructor runs.
    timers_.clear();
  });
}

intptr_t HeadlessWindow::send(const Message& message) {
  if (platform_.onUiThread()) return deliver(message);
  intptr_t result = 0;
  platform_.callOnUiThread([&] {
    // The window may have been destroyed while the call was queued; the sender then gets 0.
    if (platform_.isLive(this)) result = deliver(message);
  });
  return result;
}

// --- Menu and toolbar ---

void HeadlessWindow::checkMenuItem(int command, bool on) {
  onUi([&] {
    if (auto it = menuChecks_.find(command); it != menuChecks_.end()) it->second = on;
  });
}

bool HeadlessWindow::isMenuItemChecked(int command) const {
  return onUi([&] {
    auto it = menuChecks_.find(command);
    return it != menuChecks_.end() && it->second;
  });
}

void HeadlessWindow::enableMenuItem(int command, bool on) {
  onUi([&] {
    if (menuChecks_.count(command) != 0) menuEnabled_[command] = on;
  });
}

bool HeadlessWindow::isMenuItemEnabled(int command) const {
  // itemEnabled says yes to a command it knows nothing about, so membership in the menu is tested
  // separately.
  return onUi([&] { return menuChecks_.count(command) != 0 && itemEnabled(command); });
}

bool HeadlessWindow::itemEnabled(int command) const {
  // An item with a control's id does what the control does, and only while it can.
  if (const Control* c = find(command); c != nullptr && !c->enabled) return false;
  // Only explicit settings are stored; a command without an entry is enabled.
  auto it = menuEnabled_.find(command);
  return it == menuEnabled_.end() || it->second;
}

void HeadlessWindow::toolbarEnable(int command, bool on) {
  onUi([&] {
    if (ToolButton* b = tool(command)) b->enabled = on;
  });
}

bool HeadlessWindow::toolbarIsEnabled(int command) const {
  return onUi([&] {
    const ToolButton* b = tool(command);
    return b && b->enabled;
  });
}

void HeadlessWindow::toolbarCheck(int command, bool pressed) {
  onUi([&] {
    ToolButton* b = tool(command);
    if (!b) return;
    if (pressed && b->spec.checkGroup) {
      // A check group is a run of adjacent check-group buttons.
      size_t i = static_cast<size_t>(b - toolbar_.data());
      size_t first = i, last = i;
      while (first > 0 && toolbar_[first - 1].spec.checkGroup) --first;
      while (last + 1 < toolbar_.size() && toolbar_[last + 1].spec.checkGroup) ++last;
      // Clears the whole run, then presses the one button: with B, C and D adjacent in a group,
      // pressing C releases B and D. Releasing a button touches that button alone, so a group can
      // end up with none pressed.
      for (size_t k = first; k <= last; ++k) toolbar_[k].pressed = false;
    }
    b->pressed = pressed;
  });
}

bool HeadlessWindow::toolbarIsChecked(int command) const {
  return onUi([&] {
    const ToolButton* b = tool(command);
    return b && b->pressed;
  });
}

// --- Timers ---

void HeadlessWindow::startTimer(int id, int milliseconds) {
  onUi([&] {
    // At least 1 ms, as a period of zero would leave the timer due at every pump. Starting an id
    // that is already running replaces its period and begins the wait anew.
    const auto period = std::chrono::milliseconds(std::max(1, milliseconds));
    timers_[id] = Timer{period, std::chrono::steady_clock::now() + period};
  });
}

void HeadlessWindow::stopTimer(int id) {
  onUi([&] { timers_.erase(id); });
}

int HeadlessWindow::popupMenu(std::span<const MenuItem> items, Point) {
  return onUi([&] {
    lastPopup.assign(items.begin(), items.end());
    std::deque<int>& answers = platform_.popups_;
    // The queued command is returned as it is, whether or not the items shown contain it.
    if (answers.empty()) return 0;
    const int command = answers.front();
    answers.pop_front();
    return command;
  });
}

// --- The simulated user ---

bool HeadlessWindow::click(int id) {
  return onUi([&] {
    Control& c = control(id);
    if (!visible_ || !c.enabled || !isButton(c.spec.kind)) return false;
    setFocus(id);
    if (focus_ != id) return false;
    Control& now = control(id);  // the handler may not add controls, but stay safe
    if (now.spec.kind == ControlKind::CheckBox) now.checked = !now.checked;
    if (now.spec.kind == ControlKind::RadioButton) {
      // The group runs from the nearest group start at or before the button to the next.
      size_t i = static_cast<size_t>(&now - controls_.data());
      // With a radio button that starts a group at 0, radio buttons at 1 and 2 and the next group
      // start at 3, a click on 2 gives first = 0 and end = 3, so 0 to 2 are cleared before 2 is
      // ticked.
      size_t first = i;
      while (first > 0 && !controls_[first].spec.groupStart) --first;
      size_t end = i + 1;
      while (end < controls_.size() && !controls_[end].spec.groupStart) ++end;
      for (size_t k = first; k < end; ++k)
        if (controls_[k].spec.kind == ControlKind::RadioButton) controls_[k].checked = false;
      now.checked = true;
    }
    // Sent after the marks have changed, so the handler reads the new state from isChecked.
    deliver(Message{MessageType::Command, id, kButtonClicked});
    return true;
  });
}

bool HeadlessWindow::type(int id, std::string_view text) {
  return onUi([&] {
    Control& c = control(id);
    if (!visible_ || !c.enabled || c.spec.kind != ControlKind::Edit) return false;
    setFocus(id);
    if (focus_ != id) return false;
    // setText also sends the kEditChanged message, so none is sent here.
    setText(id, text);
    return true;
  });
}

bool HeadlessWindow::choose(int id, int index) {
  return onUi([&] {
    Control& c = control(id);
    const bool list = c.spec.kind == ControlKind::ComboBox || c.spec.kind == ControlKind::Table;
    if (!visible_ || !c.enabled || !list || index < 0 || static_cast<size_t>(index) >= c.items.size()) return false;
    setFocus(id);
    if (focus_ != id) return false;
    Control& now = control(id);
    // Choosing the current item again succeeds without a message.
    if (now.selection == index) return true;
    now.selection = index;
    deliver(Message{MessageType::Command, id, kSelectionChanged});
    return true;
  });
}

void HeadlessWindow::leave(int id) {
  onUi([&] {
    setFocus(id);
    // Skipped when another edit's validator kept the focus from reaching this control.
    if (focus_ == id) setFocus(kNoId);
  });
}

bool HeadlessWindow::press(std::string_view key) {
  return onUi([&] {
    if (!visible_ || destroyed_) return false;
    std::optional<int> chosen;
    forEachItem(menu_, [&](const MenuItem& item) {
      if (!chosen && item.text != nullptr && keysInclude(item.keys, key)) chosen = item.command;
    });
    if (chosen) {
      // A menu item that has the key uses it up even when disabled: the accelerators and Ctrl+W
      // are not tried after it.
      if (!itemEnabled(*chosen)) return false;
      deliver(Message{MessageType::Command, *chosen, 0});
      return true;
    }
    for (const Accelerator& a : accelerators_) {
      const Control* c = find(a.command);
      if (keysInclude(a.keys, key) && c && c->enabled) {
        deliver(Message{MessageType::Command, a.command, kButtonClicked});
        return true;
      }
    }
    // The desktop's key that closes a secondary window (not the main one, nor a modal
    // dialog, which Escape ends).
    if (key == "Ctrl+W" && !modal_ && (!dialog_ || owner_ != nullptr)) {
      deliver(Message{MessageType::Close});
      return true;
    }
    return false;
  });
}

void HeadlessWindow::setMenuList(int firstCommand, const std::vector<std::string>& texts) {
  onUi([&] {
    forEachItem(menu_, [&](const MenuItem& item) {
      if (item.listLength > 0 && item.command == firstCommand) {
        std::vector<std::string>& list = menuLists_[firstCommand];
        // Texts beyond the length reserved in the menu are dropped: of six texts for a list of
        // four, the first four remain. For a command that starts no list, nothing is stored.
        list.assign(texts.begin(), texts.begin() + std::min<ptrdiff_t>(std::ssize(texts), item.listLength));
      }
    });
  });
}

std::vector<std::string> HeadlessWindow::menuList(int firstCommand) const {
  return onUi([&] {
    auto it = menuLists_.find(firstCommand);
    return it == menuLists_.end() ? std::vector<std::string>{} : it->second;
  });
}

std::string HeadlessWindow::placement() const {
  return onUi([&] {
    return std::to_string(frame_.left) + ',' + std::to_string(frame_.top) + ',' + std::to_string(frame_.right) + ',' +
           std::to_string(frame_.bottom);
  });
}

bool HeadlessWindow::restorePlacement(std::string_view placement) {
  int v[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The last number runs to the end of the text, so a fifth part makes the parse stop at its
    // comma and the whole text is refused.
    const size_t end = i < 3 ? placement.find(',', at) : placement.size();
    if (end == std::string_view::npos || end == at) return false;
    const char* first = placement.data() + at;
    const char* last = placement.data() + end;
    const auto [stop, error] = std::from_chars(first, last, v[i]);
    // from_chars accepts neither leading spaces nor a plus sign, and the whole part must be used
    // up.
    if (error != std::errc() || stop != last) return false;
    at = end + 1;
  }
  const int nonClientH = 2 * kBorder + kCaption + (hasMenu_ ? kMenuBar : 0);
  // Checked before anything is changed, so a refused text leaves the window as it was. The limit
  // keeps the client size from going negative: "10,20,318,209" without a menu gives 300 x 162.
  if (v[2] - v[0] < 2 * kBorder || v[3] - v[1] < nonClientH) return false;
  onUi([&] {
    // The corner is set first because setClientSize derives the right and bottom edges from it.
    frame_.left = v[0];
    frame_.top = v[1];
    setClientSize(v[2] - v[0] - 2 * kBorder, v[3] - v[1] - nonClientH);
  });
  return true;
}

bool HeadlessWindow::command(int command) {
  return onUi([&] {
    // Visibility is not asked for, unlike in click, and a command found in no menu is delivered
    // too.
    if (!itemEnabled(command)) return false;
    deliver(Message{MessageType::Command, command, 0});
    return true;
  });
}

bool HeadlessWindow::toolbarClick(int command) {
  return onUi([&] {
    const ToolButton* b = tool(command);
    if (!visible_ || !b || !b->enabled) return false;
    // Pressed before the command goes out, so the handler finds the new button already down.
    if (b->spec.checkGroup) toolbarCheck(command, true);
    deliver(Message{MessageType::Command, command, 0});
    return true;
  });
}

void HeadlessWindow::closeBox() {
  // The window stays open unless its procedure answers Close by destroying it or ending the
  // dialog.
  onUi([&] { deliver(Message{MessageType::Close}); });
}

void HeadlessWindow::setClientSize(int width, int height) {
  onUi([&] {
    client_ = Rect{0, 0, width, height};
    updateFrame();
    // Size comes before Paint so that the handler can adapt its layout first; visibility is read
    // after it, as that handler may hide the window.
    deliver(Message{MessageType::Size});
    if (visible_) {
      erase();
      deliver(Message{MessageType::Paint});
    }
  });
}

}  // namespace corvalo
