#pragma once
// What the parts of the control panel call of each other.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"
#include "ui/desktop/desktop.h"
#include "ui/desktop/wait_cursor.h"
#include "ui/platform/platform.h"

namespace corvalo {

// ---- fields (fields.cpp)
// Acts on the lost-focus notification of a parameter edit field; false for other ids.
bool leaveField(Window& w, int id);
// Acts on a click of a method radio button or check box, or of the two check boxes
// Prevent Saturation and Cross-Validate Training; false for other ids.
bool clickOption(Window& w, int id);
bool isEditField(int id);

// ---- data and run commands (commands.cpp)
// Training Data, Load Weights, Testing Data, Save Weights, Randomize, Perturb, Train,
// Stop and Test; false for other ids.
bool runDataCommand(Window& w, int id);
// Empties the five Training Info figures (epoch, errors, correct patterns) and the
// status line: what a run of the previous network showed.
void emptyTrainingInfo(Window& w);

// The save prompts of the network and the weights; false when the user cancelled (the
// command is abandoned).
bool askBothSaves(Window& w);
// Open Network on `fileName` once the caller has asked the save prompts.
void openAfterPrompts(Window& w, const std::string& fileName);

// Runs a file dialog as the kinds' dialogs run: it opens in the folder that
// dialogFolder chooses, fileName is its initial name (a save dialog's without its
// folder), the chosen name replaces it and its folder is kept for the kind; the title,
// filters and rules are `spec`'s. False when cancelled.
bool runFileDialog(Window* owner, FileDialogSpec& spec, std::string& fileName, bool opening);

// ---- the network applied to a file (apply_command.cpp)
// Training > Apply to File: an input file and an output file chosen, then writeAnswers.
void applyToFile(Window& w);
// Test on a CSV testing file: the save dialog, then writeAnswers on the testing file.
void testCsvFile(Window& w);
// The network's answers to `input` in `output`, as corvalo-predict writes them, with the
// progress dialog; the rows written, or none after Cancel or a failure (told in a box,
// and no output file is left).
std::optional<uint64_t> writeAnswers(Window& w, const std::string& input, const std::string& output);

// ---- the recent networks of the File menu (recent_networks.cpp)
// Newest first, at most kRecentNetworks, from the preferences.
std::vector<std::string> recentNetworks();
// Shows the list in the File menu of `w`.
void showRecentNetworks(Window& w);
// Puts fileName first in the list (once), stores it and shows it.
void rememberNetwork(Window& w, const std::string& fileName);
// Takes fileName out of the list (a file that could not be read).
void forgetNetwork(Window& w, const std::string& fileName);
// The file of a recent-network command, or empty.
std::string recentNetwork(int command);
// Empties the list.
void forgetRecentNetworks(Window& w);

// The preference that keeps View > Classic Appearance: "1" when chosen.
inline constexpr const char* kClassicAppearanceKey = "Appearance/classic";

// ---- places and folders kept between starts (remembered_places.cpp)
// Put the main window (at its creation, before it is shown, so that a window manager
// takes the place as given), and then the two views, where they were at the last end of
// the program; nothing at the first start.
void restoreMainPlacement(Window& main);
void restoreViewPlacements();
// The View commands tell which views the user has seen in this run.
void noteViewShown(const Window* view);
// The decision surface, made at its first showing, comes back where it was at the last
// end of the program; shown in this run, its place is stored at the end.
void restoreSurfacePlacement(Window& surface);
void noteSurfaceShown();
// Stores the places of the main window and of the views shown in this run.
void savePlacements();
// Where a file dialog opens. Opening: the folder of fileName, else of the network file,
// else the last one used for this kind of file, else the installed examples. Saving:
// outputFolder(), since the files read may lie where the user cannot write.
std::string dialogFolder(const FileDialogSpec& spec, const std::string& fileName, bool opening);
// Keeps the folder of a chosen file for the next dialog of its kind.
void rememberFolder(const FileDialogSpec& spec, const std::string& chosen);

// ---- export (export_commands.cpp)
// Export ONNX and Export C Source: a save dialog, then the network as it is now (during
// a run, as it was between two epochs); false for other ids.
bool runExportCommand(Window& w, int id);
// File > New Network from CSV...: the CSV file, the dialog, then the new network opened.
void newNetworkFromCsv(Window& w);
// Enables the export menu items when a network exists, and Apply to File when it has
// weights and no run is under way.
void syncExportMenu(Window& w);
// "%" in a text as it is, where the text is put into a format of fileMessage.
std::string escapePercent(const std::string& text);

// ---- the training worker (run_control.cpp)
// True from Train until the end-of-run steps have run.
bool runActive();
// Train: reads the fields back, prepares the network and the run, starts the worker.
void train(Window& w);
// Clears `running`; the worker finishes its epoch and ends the run.
void stopRun();
// Clears `running` and handles events until the worker has ended: before anything
// frees or replaces the network or a pattern set.
void stopRunAndWait();
// Hands a change to the network when one exists: at once without a run, otherwise
// between two epochs while the worker waits for the UI thread.
void changeNetwork(std::function<void(NeuralNet&)> change);
// Runs `read`, which reads the network (a weights or output save), at once without a
// run; during a run between two epochs, handling events until it has run.
void readNetworkBetweenEpochs(const std::function<void()>& read);
// Discards the network after a topology change; during a run, when the run has ended.
void discardNetwork();
// A shown network view draws the network as a command left it (another one, none, or new
// weights); during a run the run's refreshes do that.
void showNetworkChange();
// Tells the worker which views are shown (it notifies only those).
void noteVisibility();
// The worker's stack size; 0 restores workerStackSize(). Tests use it to make the
// thread start fail.
void setWorkerStackSize(size_t bytes);

// Corvalo16's run: the main window's timer that runs one epoch per tick.
inline constexpr int kRunTimer = 1;
// One tick of that timer: one pass of the run's loop, or the end of the run.
void runTick();
// Corvalo16: pauses a run's timer for the life of the object when `pause` is true (the
// Save Weights dialog, whose loop would deliver ticks); nothing otherwise.
class RunTimerPause {
 public:
  explicit RunTimerPause(bool pause);
  ~RunTimerPause();
  RunTimerPause(const RunTimerPause&) = delete;
  RunTimerPause& operator=(const RunTimerPause&) = delete;

 private:
  bool paused_ = false;
};

}  // namespace corvalo
