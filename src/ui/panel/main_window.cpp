// The main window procedure: creation, dispatch, the network-file and window commands,
// the save prompts and Close.
#include <cstdio>
#include <functional>
#include <string>

#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/commands.h"
#include "core/session/csv_files.h"
#include "core/session/files.h"
#include "core/settings/profile.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/advanced_dialogs.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/panel/report_window.h"
#include "ui/resources/ids.h"
#include "ui/view/decision_surface.h"

namespace corvalo {

namespace {

constexpr size_t kFileTitleMax = 511;  // characters of a file title

std::string titleOrUntitled(const std::string& fileName) {
  std::string title = fileTitle(fileName);
  if (title.size() > kFileTitleMax) title.resize(kFileTitleMax);
  return title.empty() ? std::string("(untitled)") : title;
}

// A file as a message names it (messageFileName), or "(untitled)".
std::string nameInMessage(const std::string& fileName) {
  std::string name = messageFileName(fileName);
  if (name.size() > kFileTitleMax) name.resize(kFileTitleMax);
  return name.empty() ? std::string("(untitled)") : name;
}

std::string fillName(const char* format, const std::string& fileName) {
  const std::string title = nameInMessage(fileName);
  const int length = std::snprintf(nullptr, 0, format, title.c_str());
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, format, title.c_str());
  return text;
}

}  // namespace

bool askBothSaves(Window& w) {
  if (flags.networkDirty && askSaveNetwork(w, networkFileName) == Answer::Cancel) return false;
  if (flags.weightsDirty && askSaveWeights(w, settings.weightsFile) == Answer::Cancel) return false;
  return true;
}

namespace {

void onCreate(Window& w) {
  restoreMainPlacement(w);
  refreshAllFields(w);
  flags.networkDirty = false;
  flags.weightsDirty = false;
  networkFileName.clear();
  setWindowTitle(w, networkFileName);
  showRecentNetworks(w);
  w.checkMenuItem(Id::ClassicAppearance, platform().classicAppearance());
}

// View > Classic Appearance: the grey look the panel was first laid out for, or the
// desktop's; kept for the next start.
void toggleClassicAppearance(Window& w) {
  const bool classic = !platform().classicAppearance();
  platform().setClassicAppearance(classic);
  platform().setPreference(kClassicAppearanceKey, classic ? "1" : "0");
  w.checkMenuItem(Id::ClassicAppearance, classic);
}

int writeNetwork(Window& w) {
  readAllFields();  // the file holds what the fields show
  if (saveFile(desktop, FileKind::Network, networkFileName)) {
    noteFileWritten(networkFileName);
    flags.networkDirty = false;
    rememberNetwork(w, networkFileName);
    return 1;
  }
  fileMessage(&w, "Could not write file %s", networkFileName);
  return 0;
}

int saveNetworkAs(Window& w) {
  FileDialogSpec spec = setFileFilter(FileKind::Network);
  if (!showSaveDialog(&w, spec, networkFileName)) return 0;
  setWindowTitle(w, networkFileName);
  return writeNetwork(w);
}

int saveNetwork(Window& w) {
  if (networkFileName.empty()) return saveNetworkAs(w);
  return writeNetwork(w);
}

void newNetwork(Window& w) {
  if (!askBothSaves(w)) return;
  stopRunAndWait();
  network.reset();
  releasePatterns(trainingSet);
  releasePatterns(testingSet);
  resetSettings(desktop.settings, desktop.flags);
  forgetScaling(desktop);
  networkFileName.clear();
  setWindowTitle(w, networkFileName);
  refreshAllFields(w);
  emptyTrainingInfo(w);
  w.setText(Id::TrainingPatterns, "");
  w.setText(Id::TestingPatterns, "");
  showNetworkChange();
}

}  // namespace

void openAfterPrompts(Window& w, const std::string& chosen) {
  // The boxes and dialogs of the loads take the focus from a field being edited: it is
  // checked now, into the settings it belongs to, and never over the file's values.
  w.setFocus(kNoId);
  // The loads below may replace the network and the training set.
  stopRunAndWait();
  NetworkOpen opened;
  {
    const WaitCursor cursor;
    opened = openNetwork(desktop, chosen);
  }
  if (!opened) {
    // A refused file was told why; the panel says too that it was not read.
    if (opened.status == NetworkOpen::Status::Refused) fileMessage(&w, "Could not read file %s!", chosen);
    forgetNetwork(w, chosen);
    return;
  }
  refreshAllFields(w);
  emptyTrainingInfo(w);  // the figures of a run of the previous network
  rememberNetwork(w, networkFileName);
  setWindowTitle(w, networkFileName);
  // Showing the file's values in the fields is no change of them.
  flags.networkDirty = false;
  flags.weightsDirty = false;
  showNetworkChange();
}

namespace {

// Open Network with `choose` in place of its dialog step: true when it put a file name
// into its argument. Nothing changes until a file is chosen and read: a cancelled or
// failed Open keeps the user's settings, data-file names and title.
void openNetworkWith(Window& w, const std::function<bool(std::string&)>& choose) {
  if (!askBothSaves(w)) return;
  std::string chosen = networkFileName;
  if (!choose(chosen)) return;
  openAfterPrompts(w, chosen);
}

void openNetwork(Window& w) {
  openNetworkWith(w, [&](std::string& chosen) {
    FileDialogSpec spec = setFileFilter(FileKind::Network);
    return showOpenDialog(&w, spec, chosen, FileKind::Network);
  });
}

void closeMainWindow(Window& w) {
  // Corvalo32's run stays stopped even when the close is cancelled; Corvalo16's goes on
  // through the prompts and stops only once the window really closes.
  if constexpr (profile.workerThread) stopRun();
  if (!askBothSaves(w)) return;
  stopRunAndWait();
  network.reset();
  releasePatterns(trainingSet);
  releasePatterns(testingSet);
  w.destroy();
}

void showView(Window* view) {
  if (view == nullptr) return;
  view->show();
  view->repaint();
  // A plot hidden since the run began never had its scale set: the history-changed
  // message sets it and draws every entry recorded meanwhile.
  if (view == errorPlotWindow && errorHistory.rescalePending && errorHistory.count > 0)
    view->send(Message{MessageType::User});
  view->setFocus(kNoId);
  noteVisibility();
  noteViewShown(view);
}

intptr_t onCommand(Window& w, const Message& m) {
  const int id = m.id;
  if (isEditField(id)) {
    // Typing only marks the network not saved; leaving the field checks it.
    if (m.code == kEditLostFocus) leaveField(w, id);
    return 0;
  }
  if (m.code != kButtonClicked) return 0;
  if (clickOption(w, id) || runDataCommand(w, id) || runExportCommand(w, id)) return 0;
  switch (id) {
    case Id::NewNetwork: newNetwork(w); return 0;
    case Id::OpenNetwork: openNetwork(w); return 0;
    case Id::SaveNetwork: return saveNetwork(w);
    case Id::SaveNetworkAs: return saveNetworkAs(w);
    case Id::Exit:
      stopRun();
      w.send(Message{MessageType::Close});
      return 0;
    case Id::ViewNetwork: showView(networkViewWindow); return 0;
    case Id::ViewErrorPlot: showView(errorPlotWindow); return 0;
    case Id::ViewReport: showReportWindow(w); return 0;
    case Id::ViewDecisionSurface:
      if (decisionSurfaceWindow() == nullptr) {
        if (Window* surface = makeDecisionSurface(w)) restoreSurfacePlacement(*surface);
      }
      showDecisionSurface(w);
      noteVisibility();
      noteSurfaceShown();
      return 0;
    case Id::Help: platform().help(&w, HelpCommand::Contents); return 0;
    case Id::DbdParameters: runDbdParameters(&w); return 0;
    case Id::RpropParameters: runRpropParameters(&w); return 0;
    case Id::QuickPropParameters: runQuickPropParameters(&w); return 0;
    case Id::About: runAboutBox(&w); return 0;
    case Id::KeepBest:
      settings.keepBest = settings.keepBest != 0 ? 0 : 1;
      w.checkMenuItem(Id::KeepBest, settings.keepBest != 0);
      flags.networkDirty = true;
      return 0;
    case Id::EarlyStopping: runEarlyStopping(&w); return 0;
    case Id::UnitsAndDecay: runUnitsAndDecay(&w); return 0;
    case Id::ClassicAppearance: toggleClassicAppearance(w); return 0;
    case Id::ApplyToFile: applyToFile(w); return 0;
    case Id::ClearRecentNetworks: forgetRecentNetworks(w); return 0;
    case Id::NewNetworkFromCsv: newNetworkFromCsv(w); return 0;
    default:
      if (const std::string recent = recentNetwork(id); !recent.empty()) openNetworkFile(w, recent);
      return 0;
  }
}

}  // namespace

void openNetworkFile(Window& w, const std::string& fileName) {
  openNetworkWith(w, [&](std::string& chosen) {
    chosen = fileName;
    return true;
  });
}

void setWindowTitle(Window& w, const std::string& fileName) {
  w.setTitle(std::string(profile.programTitle) + " - " + titleOrUntitled(fileName));
}

Answer fileMessage(Window* owner, const char* format, const std::string& fileName) {
  return platform().messageBox(owner, fillName(format, fileName), profile.programTitle, MessageIcon::Warning,
                               MessageButtons::Ok);
}

Answer askSaveNetwork(Window& owner, const std::string& fileName) {
  const Answer answer =
      platform().messageBox(&owner, fillName("Network not saved\nSave current changes in %s?", fileName),
                            profile.programTitle, MessageIcon::Question, MessageButtons::YesNoCancel);
  if (answer == Answer::Yes && owner.send(Message{MessageType::Command, Id::SaveNetwork, kButtonClicked}) == 0)
    return Answer::Cancel;
  return answer;
}

Answer askSaveWeights(Window& owner, const std::string& fileName) {
  const Answer answer =
      platform().messageBox(&owner, fillName("Weights not saved\nSave current changes in %s?", fileName),
                            profile.programTitle, MessageIcon::Question, MessageButtons::YesNoCancel);
  if (answer == Answer::Yes && chooseAndSave(owner, FileKind::Weights) == 0) return Answer::Cancel;
  return answer;
}

intptr_t editWindowProc(Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Create:
      onCreate(w);
      syncExportMenu(w);
      return 0;
    case MessageType::Command: {
      if (m.code == kEditChanged) flags.networkDirty = true;
      const intptr_t result = onCommand(w, m);
      syncExportMenu(w);  // a command may have built or discarded the network
      return result;
    }
    case MessageType::Close: closeMainWindow(w); return 0;
    case MessageType::Timer:
      if (m.id == kRunTimer) runTick();
      return 0;
    case MessageType::QueryEndSession: stopRun(); return askBothSaves(w) ? 1 : 0;
    case MessageType::Destroy:
      savePlacements();
      stopRunAndWait();
      platform().postQuit(0);
      return 0;
    default: return 0;
  }
}

}  // namespace corvalo
