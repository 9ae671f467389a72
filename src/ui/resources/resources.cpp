/*
 * Describes the main window and two view windows as constant tables, built at compile time, and
 * hands them out read-only. The panel's controls are written once for the layout with a toolbar,
 * then copied with their vertical positions adjusted to the profile, and the dialog template ties
 * that copy to the menu bar and the toolbar. Tables refer to one another by address or span, so
 * each has to stand below the ones it uses. Nothing here changes at run time, so the functions at
 * the end return references and spans that stay valid for the whole program.
 */
#include "ui/resources/resources.h"

#include <array>
#include <iterator>

#include "core/settings/profile.h"
#include "ui/resources/ids.h"

namespace corvalo {

namespace {

using K = ControlKind;
// Names the positional flag after a control's height. Hidden 2 to Hidden 5 with their labels, Save
// Weights and the three run buttons start with it set. An entry that needs the field behind it has
// to spell this one out, as the Online radio button does with false, true.
constexpr bool kDisabled = true;

// Every edit of the panel holds a number.
constexpr ControlTemplate number(ControlTemplate c) {
  // The argument is a copy, so setting the flag here leaves the rest of the entry as written in
  // the table and spares it the positional fields in between. An edit added without this wrapper
  // would keep the flag's default.
  c.number = true;
  return c;
}

// Positions in dialog units, grouped by the frame that surrounds them.
constexpr ControlTemplate kNetPropsControls[] = {
    // Training method.
    {kNoId, K::Frame, "Training Method", 8, 19, 101, 97},
    {Id::Online, K::RadioButton, "Backpropagation - Online", 12, 32, 94, 10, false, true},
    {Id::RandomizePatterns, K::CheckBox, "Randomize Patterns", 22, 46, 80, 10},
    {Id::Batch, K::RadioButton, "Backpropagation - Batch", 12, 61, 92, 10},
    {Id::UseDbd, K::CheckBox, "Use Delta Bar Delta", 22, 75, 80, 10},
    {Id::Rprop, K::RadioButton, "RPROP", 12, 89, 52, 10},
    {Id::QuickProp, K::RadioButton, "QUICKPROP", 12, 102, 95, 10},

    // Training properties.
    {kNoId, K::Frame, "Training Properties", 116, 19, 126, 97},
    {Id::LearningRateLabel, K::Label, "Learning Rate", 120, 31, 52, 10},
    number({Id::LearningRate, K::Edit, "", 191, 30, 45, 11}),
    {kNoId, K::Label, "Momentum", 120, 43, 40, 10},
    number({Id::Momentum, K::Edit, "", 191, 42, 45, 11}),
    {kNoId, K::HorizontalLine, "", 116, 54, 126, 1},
    {kNoId, K::Label, "Convergence Tol.", 120, 59, 64, 8},
    number({Id::Tolerance, K::Edit, "", 191, 57, 45, 11}),
    {kNoId, K::Label, "Maximum # Epochs", 120, 70, 63, 8},
    number({Id::Epochs, K::Edit, "", 191, 68, 45, 11}),
    {kNoId, K::Label, "Error Margin", 120, 81, 65, 8},
    number({Id::ErrorMargin, K::Edit, "", 191, 79, 45, 11}),
    {kNoId, K::Label, "Pattern Clipping", 120, 92, 62, 8},
    number({Id::PatternClip, K::Edit, "", 191, 90, 45, 11}),
    {kNoId, K::HorizontalLine, "", 116, 103, 126, 1},
    {kNoId, K::Label, "Cross-Validate Training", 120, 106, 76, 9},
    {Id::CrossValidate, K::CheckBox, "", 208, 106, 15, 9},

    // Network topology.
    {kNoId, K::Frame, "Network Topology", 248, 19, 94, 119},
    {kNoId, K::Label, "Inputs", 251, 31, 30, 10},
    {Id::Inputs, K::Display, "", 306, 31, 30, 10},
    {kNoId, K::HorizontalLine, "", 248, 41, 94, 1},
    {kNoId, K::Label, "Number of\nHidden Layers", 252, 44, 48, 17},
    number({Id::HiddenLayers, K::Edit, "", 306, 47, 30, 11}),
    {kNoId, K::HorizontalLine, "", 248, 62, 94, 1},
    {Id::Hidden1Label + 0, K::Label, "Hidden 1", 252, 66, 35, 10},
    number({Id::Hidden1 + 0, K::Edit, "", 306, 64, 30, 11}),
    {Id::Hidden1Label + 1, K::Label, "Hidden 2", 252, 78, 35, 10, kDisabled},
    number({Id::Hidden1 + 1, K::Edit, "", 306, 76, 30, 11, kDisabled}),
    {Id::Hidden1Label + 2, K::Label, "Hidden 3", 252, 90, 35, 10, kDisabled},
    number({Id::Hidden1 + 2, K::Edit, "", 306, 88, 30, 11, kDisabled}),
    {Id::Hidden1Label + 3, K::Label, "Hidden 4", 252, 102, 35, 10, kDisabled},
    number({Id::Hidden1 + 3, K::Edit, "", 306, 100, 30, 11, kDisabled}),
    {Id::Hidden1Label + 4, K::Label, "Hidden 5", 252, 114, 35, 10, kDisabled},
    number({Id::Hidden1 + 4, K::Edit, "", 306, 112, 30, 11, kDisabled}),
    {kNoId, K::HorizontalLine, "", 248, 124, 94, 3},
    {kNoId, K::Label, "Outputs", 251, 127, 35, 10},
    {Id::Outputs, K::Display, "", 306, 127, 30, 10},

    // Weights.
    {kNoId, K::Frame, "Weights", 8, 118, 150, 49},
    {kNoId, K::Label, "Minimum", 11, 130, 33, 10},
    number({Id::MinWeight, K::Edit, "", 45, 129, 26, 11}),
    {kNoId, K::Label, "Maximum", 11, 141, 33, 9},
    number({Id::MaxWeight, K::Edit, "", 45, 140, 26, 11}),
    {Id::Randomize, K::PushButton, "&Randomize", 12, 152, 62, 12},
    {kNoId, K::VerticalBar, "", 80, 127, 2, 40},
    {kNoId, K::Label, "Max weight\nPerturbation", 84, 132, 45, 22},
    number({Id::Perturbation, K::Edit, "", 127, 135, 17, 11}),
    {kNoId, K::Label, "%", 146, 137, 5, 11},
    {Id::Perturb, K::PushButton, "&Perturb", 95, 152, 45, 12},

    // Sigmoid saturation.
    {kNoId, K::Frame, "Sigmoid Saturation", 163, 118, 79, 48},
    {Id::SaturationLabel, K::Label, "Saturation\nThreshold", 167, 132, 35, 17},
    number({Id::Saturation, K::Edit, "", 206, 134, 18, 11}),
    {kNoId, K::Label, "%", 226, 136, 11, 11},
    {kNoId, K::Label, "Prevent Saturation", 165, 152, 62, 9},
    {Id::PreventSaturation, K::CheckBox, "", 230, 152, 10, 9},

    // Data files.
    {kNoId, K::Frame, "Data Files", 8, 169, 234, 60},
    {Id::TrainingData, K::PushButton, "Training &Data", 11, 181, 65, 13},
    {kNoId, K::SunkenDisplay, "", 81, 181, 90, 13},
    {Id::TrainingFileDisplay, K::Display, "", 82, 183, 85, 10},
    {Id::TrainingPatterns, K::Display, "", 175, 184, 64, 11},
    {Id::LoadWeights, K::PushButton, "&Load Weights", 11, 197, 65, 13},
    {kNoId, K::SunkenDisplay, "", 81, 197, 90, 13},
    {Id::WeightsFileDisplay, K::Display, "", 82, 199, 85, 10},
    {Id::SaveWeights, K::PushButton, "&Save Weights", 178, 196, 56, 14, kDisabled},
    {Id::TestingData, K::PushButton, "Testin&g Data", 11, 213, 65, 13},
    {kNoId, K::SunkenDisplay, "", 81, 213, 90, 13},
    {Id::TestingFileDisplay, K::Display, "", 82, 215, 85, 10},
    {Id::TestingPatterns, K::Display, "", 175, 215, 64, 11},

    // Training info; each label runs up to its display.
    {kNoId, K::Frame, "Training Info", 248, 140, 94, 67},
    {kNoId, K::Label, "Epoch", 250, 152, 48, 10},
    {Id::EpochDisplay, K::Display, "", 299, 151, 40, 10},
    {kNoId, K::Label, "RMS Error", 250, 163, 48, 10},
    {Id::RmsErrorDisplay, K::Display, "", 299, 163, 40, 10},
    {kNoId, K::Label, "Max Error", 250, 174, 48, 10},
    {Id::MaxErrorDisplay, K::Display, "", 299, 174, 40, 10},
    {kNoId, K::Label, "# Correct", 250, 185, 48, 10},
    {Id::CorrectDisplay, K::Display, "", 299, 185, 40, 10},
    {kNoId, K::Label, "% Correct", 250, 196, 48, 10},
    {Id::PercentDisplay, K::Display, "", 299, 196, 40, 10},

    // Run buttons. The buttons' mnemonics leave F, V, A, H and T to the menus.
    {Id::Train, K::DefaultPushButton, "Tra&in", 248, 213, 28, 13, kDisabled},
    {Id::Stop, K::PushButton, "St&op", 281, 213, 28, 13, kDisabled},
    {Id::Test, K::PushButton, "T&est", 314, 213, 28, 13, kDisabled},

    // Status line, below the panel.
    {kNoId, K::HorizontalLine, "", 0, 232, 349, 1},
    {Id::StatusProgress, K::ProgressBar, "", 8, 236, 50, 9},
    {Id::StatusText, K::Display, "", 64, 236, 282, 10},
};

// The recent networks, newest first, and the item that forgets them.
constexpr MenuItem kRecentMenuItems[] = {
    {"", Id::RecentNetwork1, false, nullptr, kRecentNetworks},
    {nullptr, 0},
    {"&Clear", Id::ClearRecentNetworks},
};
// Has to be a namespace-scope constant declared above the File menu, which stores its address in
// the Open Recent item. That item has a text but command 0, so command 0 alone does not mark a
// separator; separators have a null text as well.
constexpr Menu kRecentMenu{"Open &Recent", kRecentMenuItems};

// Items that open a dialog end in "...".
constexpr MenuItem kFileMenu[] = {
    {"&New Network", Id::NewNetwork, false, "Ctrl+N"},
    {"&Open Network...", Id::OpenNetwork, false, "Ctrl+O"},
    {"&Save Network", Id::SaveNetwork, false, "Ctrl+S"},
    {"Save Network &as...", Id::SaveNetworkAs, false, "Ctrl+Shift+S"},
    {"&Export ONNX...", Id::ExportOnnx},
    {"Export &C Source...", Id::ExportCSource},
    {nullptr, 0},
    {"E&xit", Id::Exit, false, "Ctrl+Q"},
    {nullptr, 0},
    {"Open &Recent", 0, false, nullptr, 0, &kRecentMenu},
    {nullptr, 0},
    {"New Network &from CSV...", Id::NewNetworkFromCsv},
};
// The underlined letters N, E, R, D and C differ within this menu, so each picks one item. They
// may repeat letters of other menus, since a letter is looked up in the menu that is open.
constexpr MenuItem kViewMenu[] = {
    {"&Network", Id::ViewNetwork},
    {"&Error Plot", Id::ViewErrorPlot},
    {"&Report", Id::ViewReport},
    {"&Decision Surface", Id::ViewDecisionSurface},
    {nullptr, 0},
    {"&Classic Appearance", Id::ClassicAppearance},
};
// Keep Best Network is the one entry without dots: it is switched on and off in place, while the
// others open a dialog.
constexpr MenuItem kAdvancedMenu[] = {
    {"&DBD Parameters...", Id::DbdParameters},
    {"&RPROP Parameters...", Id::RpropParameters},
    {"&QuickProp Parameters...", Id::QuickPropParameters},
    {"&Keep Best Network", Id::KeepBest},
    {"&Early Stopping...", Id::EarlyStopping},
    {"&Units and Weight Decay...", Id::UnitsAndDecay},
};
// Help carries the same command as the toolbar's Help button, so both arrive at the same handler.
constexpr MenuItem kHelpMenu[] = {
    {"&Help", Id::Help, false, "F1"},
    {"&About...", Id::About},
};
// The run buttons' own commands: each item is enabled with its button.
constexpr MenuItem kTrainingMenu[] = {
    {"&Train", Id::Train, false, "F5;Ctrl+T"},
    {"&Stop", Id::Stop, false, "Esc;Ctrl+."},
    {"T&est...", Id::Test},
    {"&Apply to File...", Id::ApplyToFile},
};
// The order here is the order of the menu bar, with Training after Help. The underlined letters F,
// V, A, H and T share the window with the panel's buttons, which use R, P, D, L, S, G, I, O and E;
// a new menu or button needs a letter outside both sets.
constexpr Menu kOrv32[] = {
    {"&File", kFileMenu}, {"&View", kViewMenu},         {"&Advanced", kAdvancedMenu},
    {"&Help", kHelpMenu}, {"&Training", kTrainingMenu},
};

// Command 0 and the null tooltip go together: a tooltip lookup has to pass over these entries, or
// it would return a null pointer.
constexpr ToolbarButton kSeparator{0, 0, true, false, nullptr};
// Each button repeats the command of a menu item, and Train and Stop also that of a panel button,
// so one handler serves them all. The table exists in every profile; the dialog template decides
// whether it is used.
constexpr ToolbarButton kToolbar[] = {
    kSeparator,
    {Id::NewNetwork, kImageNew, true, false, "New Network"},
    {Id::OpenNetwork, kImageOpen, true, false, "Open Network"},
    {Id::SaveNetwork, kImageSave, true, false, "Save Network"},
    kSeparator,
    {Id::ViewErrorPlot, kImageErrorPlot, true, false, "View Training Error"},
    {Id::ViewNetwork, kImageNetwork, true, false, "View Network"},
    kSeparator,
    kSeparator,
    {Id::Train, kImageTrain, false, true, "Train Network"},
    {Id::Stop, kImageStop, false, true, "Stop Training Network"},
    kSeparator,
    kSeparator,
    {Id::Help, kImageHelp, true, false, "Help"},
};

// Without the toolbar (Corvalo16) every control sits its 16 units higher and the
// template is that much shorter.
constexpr int kToolbarUnits = profile.toolbar ? 0 : 16;
// A lambda run at compile time, because the shift needs a loop. It returns a std::array since a
// function cannot return a built-in array.
constexpr auto kPlacedControls = [] {
  // The length follows the source table, so a control added there needs no change here.
  std::array<ControlTemplate, std::size(kNetPropsControls)> placed{};
  for (size_t i = 0; i < placed.size(); ++i) {
    placed[i] = kNetPropsControls[i];
    // Only y moves. Without the toolbar the Training Method frame goes from 19 to 3 and the status
    // text from 236 to 220. The topmost control stands at 19, so no position turns negative; a
    // control placed above 16 would.
    placed[i].y -= kToolbarUnits;
  }
  return placed;
}();

// The height shrinks by the same units as the controls move up, which keeps the margin under the
// status line: its text ends at 246 of 249 with the toolbar and at 230 of 233 without. Changing
// one of the two alone would cut off the bottom or leave a gap. Without a toolbar the last field
// is an empty span, not a missing one.
constexpr DialogTemplate kNetProps{
    "NetProps",
    "",
    -1,
    104,
    349,
    249 - kToolbarUnits,
    "MS Sans Serif",
    8,
    kPlacedControls,
    kOrv32,
    profile.toolbar ? std::span<const ToolbarButton>(kToolbar) : std::span<const ToolbarButton>(),
};

// The view's commands reuse numbers of the main menu; they are its own.
constexpr MenuItem kNetFile[] = {{"&Close", 24338, false, "Ctrl+W"}, {"Save &Image...", 24339}};
// The numbers overlap with the main menu's: 9103 is Weights here and Help there, 9112 is Zoom In
// here and Units and Weight Decay there. A command therefore has meaning only together with the
// window that received it. The entry with a null text and command 9120 is no separator, as its
// command is not 0. A semicolon separates alternative shortcuts, so Zoom In answers to two.
constexpr MenuItem kNetView[] = {
    {"&Weights", 9103, true},
    {"&Learning Rates", 9104},
    {"&Hinton Diagram", 9105},
    {nullptr, 0},
    {"Hide &Small Weights...", 9106},
    {nullptr, 9120, false, nullptr, 7},  // the layers to show, filled by the view
    {nullptr, 0},
    {"&Fit to Window", 9108},
    {"Show &Names", 9109, true},
    {"Zoom &In", 9112, false, "Ctrl++;Ctrl+="},
    {"Zoom &Out", 9113, false, "Ctrl+-"},
};
// The overlap holds here too: 9101 is View Network in the main menu and 9110 its Decision Surface.
constexpr MenuItem kNetColor[] = {
    {"&Colors...", 9101},
    {nullptr, 0},
    {"&Seven Colors", 9110, true},
    {"Con&tinuous Scale", 9111},
};
// Close in this File menu has the number of the main menu's Exit, 24338. Passing this window's
// commands on to the main window's handler would turn closing the view into leaving the program.
constexpr Menu kNetMenu[] = {
    {"&File", kNetFile},
    {"&View", kNetView},
    {"&Color", kNetColor},
};

// The decision surface's commands (SurfaceCommand in the view).
constexpr MenuItem kSurfaceFile[] = {{"&Close", 9301, false, "Ctrl+W"}, {"Save &Image...", 9302}};
// These numbers, from 9301 on, lie outside those of the main menu and the error plot. They are
// written as literals, so they have to be changed together with the view's own constants.
constexpr MenuItem kSurfaceView[] = {{"Show &Patterns", 9303, true}};
constexpr Menu kSurfaceMenu[] = {
    {"&File", kSurfaceFile},
    {"&View", kSurfaceView},
};

}  // namespace

const DialogTemplate& netPropsTemplate() { return kNetProps; }

std::span<const Menu> orv32Menu() { return kOrv32; }

// Reads the template's field instead of the button table, so callers get an empty span in a
// profile without a toolbar.
std::span<const ToolbarButton> mainToolbar() { return kNetProps.toolbar; }

// Searches the buttons in order and returns the text of the first with this command. Id::Help
// gives "Help"; command 0 is refused even though separators carry it, and gives "Unknown". The
// result is never null as long as each real button has a tooltip.
const char* toolbarTooltip(int command) {
  for (const ToolbarButton& b : mainToolbar())
    if (b.command != 0 && b.command == command) return b.tooltip;
  // Reached for commands that have no button, such as Id::About, and for every command when the
  // profile has no toolbar, since the loop then has nothing to visit.
  return "Unknown";
}

std::span<const Menu> netMenu() { return kNetMenu; }

std::span<const Menu> surfaceMenu() { return kSurfaceMenu; }

}  // namespace corvalo
