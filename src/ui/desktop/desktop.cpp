/*
 * Defines the desktop's globals in dependency order: dialogs refers to mainWindow itself, and
 * desktop takes the address of dialogs.
 */
#include "ui/desktop/desktop.h"

#include "ui/desktop/dialog_port.h"

namespace corvalo {

Window* mainWindow = nullptr;

namespace {
DialogPort dialogs(mainWindow);
}  // namespace

Session desktop(&dialogs);
DialogPort& desktopPort() { return dialogs; }
Window* errorPlotWindow = nullptr;
Window* networkViewWindow = nullptr;

}  // namespace corvalo
