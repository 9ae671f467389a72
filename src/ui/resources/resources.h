#pragma once
// The main window's template "NetProps", its menu "ORV32" and toolbar, and the network
// view's menu "NET_MENU": plain data that the back ends build windows from.
#include <span>

#include "ui/platform/templates.h"

namespace corvalo {

// "NetProps": 349 x 249 dialog units (the panel's 237 and the status line below it); the
// top 16 units are left free for the toolbar.
// Carries the menu "ORV32" and the toolbar. Corvalo16: 349 x 233, no toolbar, every
// control 16 units higher, the menu named "ORV16".
const DialogTemplate& netPropsTemplate();

// The recent networks listed at the end of the File menu, commands
// Id::RecentNetwork1 onwards.
inline constexpr int kRecentNetworks = 4;

// The main menu "ORV32" ("ORV16" in Corvalo16).
std::span<const Menu> orv32Menu();

// The main window's toolbar, left to right; command 0 is a separator. Images 0 to 14 are
// the standard set (6 new, 7 open, 8 save, 11 help), 15 to 18 the program's own.
// Corvalo16 has none.
std::span<const ToolbarButton> mainToolbar();

// The tooltip of a toolbar command, or "Unknown" for any other id.
const char* toolbarTooltip(int command);

// The network view's menu "NET_MENU"; "&Weights" starts checked.
std::span<const Menu> netMenu();

// The decision surface's menu; "Show &Patterns" starts checked.
std::span<const Menu> surfaceMenu();

// The program's own toolbar images.
inline constexpr int kImageErrorPlot = 15;  // two falling error curves on axes
inline constexpr int kImageNetwork = 16;    // a small layered network
inline constexpr int kImageTrain = 17;      // a right-pointing triangle
inline constexpr int kImageStop = 18;       // a filled square
// Standard images used by the toolbar.
inline constexpr int kImageNew = 6;
inline constexpr int kImageOpen = 7;
inline constexpr int kImageSave = 8;
inline constexpr int kImageHelp = 11;

}  // namespace corvalo
