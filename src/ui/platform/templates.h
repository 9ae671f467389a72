#pragma once
// Windows, dialogs, menus and toolbars described as data; the back ends build them.
// Positions and sizes are dialog units: x units are a quarter of the font's average
// character width, y units an eighth of its height.
#include <cstdint>
#include <span>
#include <string_view>

namespace corvalo {

enum class ControlKind {
  Frame,          // a labelled group frame ("BorShade" group)
  ShadedPanel,    // a plain shaded panel without text
  Label,          // static text
  Display,        // read-only text the program writes
  SunkenDisplay,  // sunken frame around a display (id -1; drawn only)
  Edit,           // single-line edit field
  PushButton,
  DefaultPushButton,
  RadioButton,  // automatic radio button; groupStart begins a group
  CheckBox,     // automatic check box
  HorizontalLine,
  VerticalBar,
  Icon,         // the program icon
  Preview,      // an owner-drawn area (the colour preview)
  TextView,     // read-only text of many lines in a fixed-pitch font, scrolled
  ProgressBar,  // its text is the share done in thousandths, "0" to "1000"
  ComboBox,     // a drop-down list of choices the program sets; one is chosen
  Table,        // read-only rows of text under column headings; one column is current
};

inline constexpr int kNoId = -1;

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, w, h;
  bool disabled = false;
  bool groupStart = false;
  bool centred = false;
  // An edit for a number: the desktop takes only keystrokes that can still form one.
  bool number = false;
};

// True when `text` is a number or the start of one as the field checks read it (sign,
// digits, one point, an exponent): "", "-", "1.", "2e-" are, "1x", "--1", "1e5e" not.
bool canFormNumber(std::string_view text);

struct Menu;

struct MenuItem {
  const char* text;  // "&" marks the mnemonic; nullptr is a separator
  int command;
  bool checked = false;
  // Keys that choose the item too, shown beside it: "Ctrl+N"; alternatives are separated
  // by ';' ("F5;Ctrl+T") and the first is shown. nullptr: none.
  const char* keys = nullptr;
  // > 0: a list of up to this many items that the program fills (Window::setMenuList),
  // with the commands command, command + 1, ...; while it has items a separator of its
  // own sets it off. text is unused.
  int listLength = 0;
  // Not null: the item opens this submenu (its title is unused; text names the item).
  const Menu* submenu = nullptr;
};

// Keys that send a control's command as a click on it would, while it is enabled.
struct Accelerator {
  const char* keys;  // as MenuItem::keys
  int command;       // the control's id
};

// True when `keys` (alternatives separated by ';') include `key` exactly.
bool keysInclude(const char* keys, std::string_view key);

struct Menu {
  const char* title;
  std::span<const MenuItem> items;
};

struct ToolbarButton {
  int command;  // 0 = separator
  int image;    // 0..14 standard images, 15..18 program images
  bool enabled;
  bool checkGroup;
  const char* tooltip;
};

struct DialogTemplate {
  const char* name;
  const char* caption;
  int x, y, w, h;  // dialog units; x < 0 lets the system choose
  const char* fontFace;
  int fontPoints;
  std::span<const ControlTemplate> controls;
  std::span<const Menu> menu;              // empty: no menu
  std::span<const ToolbarButton> toolbar;  // empty: no toolbar
  std::span<const Accelerator> accelerators{};
};

// A plain top-level window (error plot, network view) without controls.
struct WindowSpec {
  const char* className;
  const char* caption;
  int x, y, width, height;  // pixels on the screen
  std::span<const Menu> menu;
};

}  // namespace corvalo
