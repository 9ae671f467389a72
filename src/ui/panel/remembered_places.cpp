// Where the windows were and which folders the file dialogs used, from one start of the
// program to the next.
#include <filesystem>
#include <string>

#include "core/formats/state.h"
#include "core/install/install_paths.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/view/decision_surface.h"

namespace corvalo {

namespace {

// Window placements and dialog folders are kept as preferences under "Placement/" and "Folders/"
// keys. These flags record which views were shown during the run: the View commands set them, and
// savePlacements stores only the views they mark. Restoring the views clears them, so it has to
// come before the first showing is noted.
bool errorPlotShown = false;
bool networkViewShown = false;
bool surfaceShown = false;

constexpr const char* kMainPlacement = "MainWindow";
constexpr const char* kErrorPlotPlacement = "ErrorPlot";
constexpr const char* kNetworkViewPlacement = "NetworkView";
constexpr const char* kSurfacePlacement = "DecisionSurface";

void save(const char* key, Window* w) {
  if (w != nullptr) platform().setPreference(std::string("Placement/") + key, w->placement());
}

std::string folderOf(const std::string& fileName) { return std::filesystem::path(fileName).parent_path().string(); }

// Without a default extension the key is the bare "Folders/", which rememberFolder never writes.
std::string folderKey(const FileDialogSpec& spec) {
  return std::string("Folders/") + (spec.defaultExtension ? spec.defaultExtension : "");
}

void restore(Window* w, const char* key) {
  const std::string saved = platform().preference(std::string("Placement/") + key);
  // Nothing stored, as at a first start, leaves the window where it is.
  if (w != nullptr && !saved.empty()) w->restorePlacement(saved);
}

}  // namespace

void restoreMainPlacement(Window& main) { restore(&main, kMainPlacement); }

void restoreViewPlacements() {
  restore(errorPlotWindow, kErrorPlotPlacement);
  restore(networkViewWindow, kNetworkViewPlacement);
  errorPlotShown = networkViewShown = surfaceShown = false;
}

void restoreSurfacePlacement(Window& surface) { restore(&surface, kSurfacePlacement); }

void noteSurfaceShown() { surfaceShown = true; }

void noteViewShown(const Window* view) {
  // The null test matters because a view that does not exist is null too and would otherwise
  // compare equal.
  if (view != nullptr && view == errorPlotWindow) errorPlotShown = true;
  if (view != nullptr && view == networkViewWindow) networkViewShown = true;
}

void savePlacements() {
  // Runs while the main window is being destroyed; its place is stored whether or not a view was
  // shown.
  save(kMainPlacement, mainWindow);
  // A view never shown in this run keeps the place it had before.
  if (errorPlotShown) save(kErrorPlotPlacement, errorPlotWindow);
  if (networkViewShown) save(kNetworkViewPlacement, networkViewWindow);
  if (surfaceShown) save(kSurfacePlacement, decisionSurfaceWindow());
  errorPlotShown = networkViewShown = surfaceShown = false;
}

std::string dialogFolder(const FileDialogSpec& spec, const std::string& fileName, bool opening) {
  if (!opening) return outputFolder();
  // A bare name such as "xor.net" has no parent folder, so the search goes on; with "/nets/a.net"
  // as the network file it ends at "/nets".
  std::string folder = folderOf(fileName);
  if (folder.empty()) folder = folderOf(networkFileName);
  if (folder.empty()) folder = platform().preference(folderKey(spec));
  // Before anything was opened, the installed examples are a better start than the
  // current folder.
  if (folder.empty()) folder = examplesFolder();
  return folder;
}

void rememberFolder(const FileDialogSpec& spec, const std::string& chosen) {
  const std::string folder = folderOf(chosen);
  // A name without a folder keeps the one stored earlier instead of blanking it.
  if (!folder.empty() && spec.defaultExtension) platform().setPreference(folderKey(spec), folder);
}

}  // namespace corvalo
