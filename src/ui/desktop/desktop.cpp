#include "ui/desktop/desktop.h"

#include "ui/desktop/dialog_port.h"

namespace corvalo {

namespace {
DialogPort dialogs(desktop);
}  // namespace

Session desktop(&dialogs);
Window* errorPlotWindow = nullptr;
Window* networkViewWindow = nullptr;

}  // namespace corvalo
