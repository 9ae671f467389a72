#include "ui/desktop/desktop.h"

namespace corvalo {

Session desktop;
Window* errorPlotWindow = nullptr;
Window* networkViewWindow = nullptr;

}  // namespace corvalo
