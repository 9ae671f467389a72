// Start-up, the message loop and the end of the program.
#include <algorithm>

#include "core/engine/run/run_threads.h"
#include "core/formats/state.h"
#include "core/session/files.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "ui/desktop/dialog_port.h"
#include "ui/desktop/out_of_memory.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/report_window.h"
#include "ui/plot/error_plot.h"
#include "ui/resources/resources.h"
#include "ui/view/decision_surface.h"
#include "ui/view/network_view.h"

namespace corvalo {

namespace {

// The save prompts offered before the out-of-memory exit ends the process.
void outOfMemoryPrompts() {
  if (mainWindow == nullptr) return;
  stopRunAndWait();  // a save reads the network
  if (flags.networkDirty) askSaveNetwork(*mainWindow, networkFileName);
  if (flags.weightsDirty) askSaveWeights(*mainWindow, settings.weightsFile);
}

}  // namespace

ViewPlaces placeViewsBeside(const Rect& main, int width, int height, int chrome, const Rect& area) {
  // The frame of a view is larger than its size by its own chrome; `chrome` (the main
  // window's frame and menu bar) is kept free on every side to be sure. Beside the main
  // window the two views form a column, moved up as far as the screen's bottom needs.
  const int column = 2 * (height + chrome);
  const int top = std::max(area.top, std::min(main.top, area.bottom - column));
  if (main.right + width + chrome <= area.right) return {{main.right, top}, {main.right, top + height + chrome}};
  if (main.left - width - chrome >= area.left) {
    const int x = main.left - width - chrome;
    return {{x, top}, {x, top + height + chrome}};
  }
  if (main.bottom + height + chrome <= area.bottom)
    return {{main.left, main.bottom}, {main.left + width + chrome, main.bottom}};
  // No room beside the main window: at the screen's right edge, over as little of it as
  // can be.
  const int x = std::max(area.left, area.right - width - chrome);
  return {{x, top}, {x, top + height + chrome}};
}

bool startProgram(ProgramWindows& windows, int& exitCode) {
  Platform& p = platform();
  exitCode = 0;
  // A failing query does not stop the program.
  const std::optional<int> id = profile.platformCheck ? p.platformId() : std::nullopt;
  if (id && *id != 1 && *id != 2) {
    p.messageBox(nullptr, "This program requires Windows 95 or NT", "Error", MessageIcon::None, MessageButtons::Ok);
    return false;
  }

  networkFileName.clear();
  resetSettings(desktop.settings, desktop.flags);
  setOutOfMemoryPrompts(outOfMemoryPrompts);
  // A file the session asks for (one that a network file names and is missing) is chosen
  // in the panel's own dialog for its kind.
  desktopPort().chooseFilesWith([](FileKind kind, bool saving) -> std::optional<std::string> {
    FileDialogSpec spec = setFileFilter(kind);
    std::string name;
    const bool chosen = saving ? showSaveDialog(mainWindow, spec, name) : showOpenDialog(mainWindow, spec, name, kind);
    return chosen ? std::optional<std::string>(name) : std::nullopt;
  });
  p.setClassicAppearance(p.preference(kClassicAppearanceKey) == "1");

  windows.main = p.createDialogWindow(netPropsTemplate(), editWindowProc);
  if (!windows.main) {
    p.messageBox(nullptr, "Could not create main window", "Error", MessageIcon::None, MessageButtons::Ok);
    p.postQuit(0);  // the loop ends at once; no window is shown
    return true;
  }
  mainWindow = windows.main.get();
  mainWindow->show();

  // Both views start hidden with half the main window's size, beside it: shown, they
  // neither cover it nor hide behind it.
  const Rect frame = mainWindow->frame();
  const int width = frame.width() / 2;
  const int height = frame.height() / 2;
  const ViewPlaces places =
      placeViewsBeside(frame, width, height, frame.height() - mainWindow->client().height(), p.workArea());
  windows.errorPlot = p.createWindow(
      WindowSpec{"ORVErrorPlot", "Network Error Plot", places.plot.x, places.plot.y, width, height, {}}, errorPlotProc);
  errorPlotWindow = windows.errorPlot.get();
  windows.networkView = p.createWindow(
      WindowSpec{"ORVNetworkView", "Network View", places.view.x, places.view.y, width, height, netMenu()},
      networkViewProc);
  networkViewWindow = windows.networkView.get();
  // From the second start on, each window comes back where the user left it.
  restoreViewPlacements();
  return true;
}

void endProgram(ProgramWindows& windows) {
  stopRunAndWait();
  closeReportWindow();
  closeDecisionSurface();
  mainWindow = nullptr;
  errorPlotWindow = nullptr;
  networkViewWindow = nullptr;
  windows.networkView.reset();
  windows.errorPlot.reset();
  windows.main.reset();
}

int runProgram(const std::string& networkFile) {
  ProgramWindows windows;
  int exitCode = 0;
  if (!startProgram(windows, exitCode)) return exitCode;
  // Corvalo16's runs have no threads to count.
  if (const std::string ignored = ignoredThreadsWarning();
      mainWindow != nullptr && !ignored.empty() && profile.workerThread)
    platform().messageBox(mainWindow, ignored, profile.programTitle, MessageIcon::Warning, MessageButtons::Ok);
  if (mainWindow != nullptr && !networkFile.empty()) openNetworkFile(*mainWindow, networkFile);
  exitCode = platform().run();
  endProgram(windows);
  return exitCode;
}

}  // namespace corvalo
