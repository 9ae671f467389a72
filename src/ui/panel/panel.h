#pragma once
// The control panel: start-up, the main window procedure, its fields and its data and
// run commands. Everything here runs on the UI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/platform/platform.h"

namespace corvalo {

// ---- start-up and the message loop
// The three windows of the program, owned for its whole run.
struct ProgramWindows {
  std::unique_ptr<Window> main;
  std::unique_ptr<Window> errorPlot;
  std::unique_ptr<Window> networkView;
};
// Everything before the message loop. False when the program must end at once with
// `exitCode` (the platform check failed).
bool startProgram(ProgramWindows& windows, int& exitCode);
// Where the error plot and the network view first open, each `width` x `height`: beside
// the main window's frame `main` (to its right, else its left, else below it) within the
// screen's work area; `chrome` is what a frame adds to its window's client height.
struct ViewPlaces {
  Point plot;
  Point view;
};
ViewPlaces placeViewsBeside(const Rect& main, int width, int height, int chrome, const Rect& area);
// After the message loop: waits for a worker still running, then releases the windows.
void endProgram(ProgramWindows& windows);
// The whole program on platform(): start-up, opening `networkFile` when one is given,
// the loop, the end; the exit status.
int runProgram(const std::string& networkFile = {});

// ---- the main window
intptr_t editWindowProc(Window& w, const Message& m);

// Open Network with fileName in place of the dialog's choice: the save prompts, then the
// file and the files it names are read as if the user had picked it.
void openNetworkFile(Window& w, const std::string& fileName);

// Titles `w` "Corvalo32 - <title of fileName>", or "... - (untitled)" for an empty name.
void setWindowTitle(Window& w, const std::string& fileName);
// Shows `format` (one "%s") filled with the title of fileName, or "(untitled)", in a
// warning box captioned with the program title.
Answer fileMessage(Window* owner, const char* format, const std::string& fileName);
// "Network not saved" / "Weights not saved" prompts: Yes saves (the answer becomes
// Cancel when nothing was saved), No goes on, Cancel abandons the caller's command.
Answer askSaveNetwork(Window& owner, const std::string& fileName);
Answer askSaveWeights(Window& owner, const std::string& fileName);

// ---- fields
// Writes every setting into its field of `w` and sets the enabled states.
void refreshAllFields(Window& w);

// Reads every field of the main window back into `settings` through the field checks.
void readAllFields();

// ---- file dialogs and data commands
// The dialog description of a kind: its filters and default extension, no title, no
// flags.
FileDialogSpec setFileFilter(FileKind kind);
// The open dialog for `kind` with fileName as initial name; the chosen name replaces
// fileName. False when cancelled.
bool showOpenDialog(Window* owner, FileDialogSpec& spec, std::string& fileName, FileKind kind);
// The save dialog (overwrite question) with fileName as initial name.
bool showSaveDialog(Window* owner, FileDialogSpec& spec, std::string& fileName);
// Asks for a TrainingData, Weights or TestingData file and loads it; true when it did.
bool chooseAndLoad(Window& owner, FileKind kind);
// Asks for a Weights or Output file name and writes it; 1 when written, else 0.
int chooseAndSave(Window& owner, FileKind kind);

}  // namespace corvalo
