// Start-up, the message loop and the end of the program.
#include "core/engine/run/run_threads.h"
#include "core/formats/files.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "core/formats/state.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/report_window.h"
#include "ui/plot/error_plot.h"
#include "ui/resources/resources.h"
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

bool startProgram(ProgramWindows& windows, int& exitCode) {
  Platform& p = platform();
  exitCode = 0;
  // A failing query does not stop the program.
  const std::optional<int> id = profile.platformCheck ? p.platformId() : std::nullopt;
  if (id && *id != 1 && *id != 2) {
    p.messageBox(nullptr, "This program requires Windows 95 or NT", "Error", MessageIcon::None,
                 MessageButtons::Ok);
    return false;
  }

  networkFileName.clear();
  resetSettings();
  setBeforeNetworkWrite(readAllFields);
  setOutOfMemoryPrompts(outOfMemoryPrompts);

  windows.main = p.createDialogWindow(netPropsTemplate(), editWindowProc);
  if (!windows.main) {
    p.messageBox(nullptr, "Could not create main window", "Error", MessageIcon::None,
                 MessageButtons::Ok);
    p.postQuit(0);  // the loop ends at once; no window is shown
    return true;
  }
  mainWindow = windows.main.get();
  mainWindow->show();

  // Both views start hidden at the main window's top-left corner with half its size.
  const Rect frame = mainWindow->frame();
  const int width = frame.width() / 2;
  const int height = frame.height() / 2;
  windows.errorPlot = p.createWindow(
      WindowSpec{"ORVErrorPlot", "Network Error Plot", frame.left, frame.top, width, height, {}},
      errorPlotProc);
  errorPlotWindow = windows.errorPlot.get();
  windows.networkView = p.createWindow(
      WindowSpec{"ORVNetworkView", "Network View", frame.left, frame.top, width, height, netMenu()},
      networkViewProc);
  networkViewWindow = windows.networkView.get();
  // From the second start on, each window comes back where the user left it.
  restoreViewPlacements();
  return true;
}

void endProgram(ProgramWindows& windows) {
  stopRunAndWait();
  closeReportWindow();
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
