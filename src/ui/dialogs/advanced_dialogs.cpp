#include "ui/dialogs/advanced_dialogs.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/formats/csv/csv_reader.h"
#include "core/session/files.h"
#include "core/settings/profile.h"
#include "core/settings/ranges.h"
#include "core/settings/settings.h"
#include "ui/checks/field_checks.h"
#include "ui/desktop/desktop.h"

namespace corvalo {

namespace {

// One edit of a dialog: the setting behind it, its inclusive range and its default,
// both as the value and as the text Defaults writes.
struct ParameterField {
  int id;
  float TrainingSettings::*setting;
  ranges::Range<float> range;
  float defaultValue;
  const char* defaultText;
};

struct AdvancedDialog {
  const DialogTemplate& dialog;
  const char* helpKeyword;
  std::span<const ParameterField> fields;
};

// The dialogs share one design: a shaded panel of labelled edits over a row of OK,
// Cancel, Defaults and Help. The row is wider than the panel, which is centred above it.
constexpr int kShift = 30;  // the panel's move to the right, for the row's Cancel
constexpr int kWidth = 254;
// Corvalo16 hands fixed values to the network: its dialogs say so between the panel and
// the buttons, and their edits are disabled.
constexpr bool kFixed = profile.builtInMethodParameters;
constexpr int kNote = kFixed ? 20 : 0;
constexpr const char* kFixedNote =
    "Corvalo16 trains with fixed values of these parameters;\nthey are only kept in the "
    "network file.";

constexpr ControlTemplate button(int id, ControlKind kind, const char* text, int x, int y) {
  return ControlTemplate{id, kind, text, x, y, 50, 14};
}
constexpr ControlTemplate label(const char* text, int x, int y, int w) {
  return ControlTemplate{kNoId, ControlKind::Label, text, x + kShift, y, w, 8};
}
constexpr ControlTemplate edit(int id, int x, int y, int w, int h, bool fixed = kFixed) {
  ControlTemplate c{id, ControlKind::Edit, "", x + kShift, y, w, h, fixed};
  c.number = true;
  return c;
}
constexpr ControlTemplate panel(int x, int y, int w, int h) {
  return ControlTemplate{kNoId, ControlKind::ShadedPanel, "", x + kShift, y, w, h};
}
// Corvalo16's note above the buttons, at height y; empty and of no size in Corvalo32.
constexpr ControlTemplate note(int y) {
  return ControlTemplate{kNoId, ControlKind::Label,       kFixed ? kFixedNote : "", 12,
                         y,     kFixed ? kWidth - 24 : 0, kFixed ? kNote - 2 : 0};
}

// The row of buttons at height y.
constexpr ControlTemplate okButton(int y) {
  return button(AdvancedId::Ok, ControlKind::DefaultPushButton, "OK", 12, y);
}
constexpr ControlTemplate cancelButton(int y) {
  return button(AdvancedId::Cancel, ControlKind::PushButton, "Cancel", 72, y);
}
constexpr ControlTemplate defaultsButton(int y) {
  return button(AdvancedId::Defaults, ControlKind::PushButton, "&Defaults", 132, y);
}
constexpr ControlTemplate helpButton(int y) {
  return button(AdvancedId::Help, ControlKind::PushButton, "&Help", 192, y);
}

constexpr ControlTemplate kDbdControls[] = {
    note(92),
    panel(9, 14, 173, 71),
    label("Weight Inc. Rate (linear)", 13, 26, 110),
    label("Weight Dec. Rate (exponential)", 13, 47, 110),
    label("DBD Averaging Parameter", 13, 66, 110),
    edit(10, 125, 23, 51, 14),
    edit(11, 125, 43, 51, 14),
    edit(12, 125, 63, 51, 14),
    okButton(96 + kNote),
    cancelButton(96 + kNote),
    defaultsButton(96 + kNote),
    helpButton(96 + kNote),
};

constexpr ControlTemplate kRpropControls[] = {
    note(92),
    panel(27, 12, 140, 77),
    label("Weight Increase Rate", 34, 18, 84),
    label("Weight Decrease Rate", 34, 32, 84),
    label("Min Weight Step Size", 34, 46, 84),
    label("Max Weight Step Size", 34, 60, 84),
    label("Initial Weight Step Size", 34, 74, 84),
    edit(10, 119, 16, 41, 12),
    edit(11, 119, 30, 41, 12),
    edit(12, 119, 44, 41, 12),
    edit(13, 119, 58, 41, 12),
    edit(14, 119, 72, 41, 12),
    okButton(96 + kNote),
    cancelButton(96 + kNote),
    defaultsButton(96 + kNote),
    helpButton(96 + kNote),
};

constexpr ControlTemplate kQuickControls[] = {
    note(44),
    panel(13, 9, 168, 25),
    label("Max Weight Growth Factor", 24, 16, 96),
    edit(10, 122, 14, 48, 13),
    okButton(48 + kNote),
    cancelButton(48 + kNote),
    defaultsButton(48 + kNote),
    helpButton(48 + kNote),
};

constexpr DialogTemplate kDbdTemplate{
    "ADVDBD", "Advanced DBD Parameters", 102, 85, kWidth, 119 + kNote, "MS Sans Serif", 8, kDbdControls, {}, {}};
constexpr DialogTemplate kRpropTemplate{
    "ADVRPROP", "Advanced RPROP Parameters", 118, 100, kWidth, 119 + kNote, "MS Sans Serif", 8, kRpropControls, {}, {}};
constexpr DialogTemplate kQuickTemplate{
    "ADVQUICK", "Advanced QuickProp Parameters", 119, 84, kWidth, 69 + kNote, "MS Sans Serif", 8, kQuickControls, {},
    {}};

constexpr ParameterField kDbdFields[] = {
    {10, &TrainingSettings::dbdWtInc, ranges::dbdWtInc, 0.06f, "0.06"},
    {11, &TrainingSettings::dbdWtDec, ranges::dbdWtDec, 0.2f, "0.2"},
    {12, &TrainingSettings::dbdAverage, ranges::dbdAverage, 0.7f, "0.7"},
};

constexpr ParameterField kRpropFields[] = {
    {10, &TrainingSettings::rpropWtInc, ranges::rpropWtInc, 1.2f, "1.2"},
    {11, &TrainingSettings::rpropWtDec, ranges::rpropWtDec, 0.5f, "0.5"},
    {12, &TrainingSettings::rpropWtMin, ranges::rpropWtMin, 0.000001f, "0.000001"},
    {13, &TrainingSettings::rpropWtMax, ranges::rpropWtMax, 50.0f, "50.0"},
    {14, &TrainingSettings::rpropIniWt, ranges::rpropIniWt, 0.001f, "0.001"},
};

constexpr ParameterField kQuickFields[] = {
    {10, &TrainingSettings::quickPropMu, ranges::quickPropMu, 1.75f, "1.75"},
};

// Early stopping acts in both programs: its edit is never disabled.
constexpr ControlTemplate kStopControls[] = {
    panel(13, 9, 168, 25),
    label("Epochs without improvement", 20, 16, 100),
    edit(10, 122, 14, 48, 13, false),
    okButton(48),
    cancelButton(48),
    defaultsButton(48),
    helpButton(48),
};
constexpr DialogTemplate kStopTemplate{"ADVSTOP", "Early Stopping", 119, 84, kWidth, 69, "MS Sans Serif",
                                       8,         kStopControls,    {},  {}};

const AdvancedDialog kDbd{kDbdTemplate, "Delta Bar Delta", kDbdFields};
const AdvancedDialog kRprop{kRpropTemplate, "RPROP", kRpropFields};
const AdvancedDialog kQuick{kQuickTemplate, "QuickProp", kQuickFields};

const ParameterField* fieldOf(const AdvancedDialog& d, int id) {
  for (const ParameterField& f : d.fields)
    if (f.id == id) return &f;
  return nullptr;
}

// OK, Cancel (also Escape and the close box) and Help, alike in every dialog here;
// false for any other message. OK first checks the edit being typed in, as leaving it
// would: a refused value keeps the dialog open. Cancel puts back the values the dialog
// opened with. The help window belongs to the dialog, so that it takes input while the
// dialog is up.
bool closeOrHelp(const char* keyword, Window& w, const Message& m, const std::function<void()>& revert) {
  const bool command = m.type == MessageType::Command && m.code == kButtonClicked;
  if (command && m.id == AdvancedId::Ok) {
    const int edit = w.focus();
    if (edit >= AdvancedId::FirstEdit && edit < AdvancedId::FirstEdit + 5) {
      w.setFocus(kNoId);
      if (w.focus() == edit) return true;  // refused: the edit has the focus again
    }
    platform().help(&w, HelpCommand::Quit);
    platform().endDialog(w, 0);
    return true;
  }
  if (m.type == MessageType::Close || (command && m.id == AdvancedId::Cancel)) {
    revert();
    platform().help(&w, HelpCommand::Quit);
    platform().endDialog(w, AdvancedId::Cancel);
    return true;
  }
  if (command && m.id == AdvancedId::Help) {
    platform().help(&w, HelpCommand::Keyword, keyword);
    return true;
  }
  return false;
}

intptr_t advancedProc(const AdvancedDialog& d, std::vector<float>& opened, Window& w, const Message& m) {
  const auto revert = [&] {
    for (size_t k = 0; k < d.fields.size() && k < opened.size(); ++k) settings.*d.fields[k].setting = opened[k];
  };
  if (closeOrHelp(d.helpKeyword, w, m, revert)) return 1;
  switch (m.type) {
    case MessageType::Create:
      opened.clear();
      for (const ParameterField& f : d.fields) {
        opened.push_back(settings.*f.setting);
        w.setText(f.id, formatFloat(settings.*f.setting));
      }
      return 1;
    case MessageType::Command: {
      if (m.id == AdvancedId::Defaults) {
        for (const ParameterField& f : d.fields) {
          w.setText(f.id, f.defaultText);
          settings.*f.setting = f.defaultValue;
        }
        return 1;
      }
      if (const ParameterField* f = fieldOf(d, m.id)) {
        if (m.code == kEditLostFocus)
          settings.*f->setting = readFloatField(w, f->id, settings.*f->setting, f->range.min, f->range.max);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

// Units and weight decay: three radio groups in frames over the decay's edit.
constexpr ControlTemplate frame(const char* text, int x, int y, int w, int h) {
  return ControlTemplate{kNoId, ControlKind::Frame, text, x, y, w, h};
}
constexpr ControlTemplate radio(int id, const char* text, int x, int y, bool first = false) {
  ControlTemplate c{id, ControlKind::RadioButton, text, x, y, 64, 10};
  c.groupStart = first;
  return c;
}
constexpr ControlTemplate kUnitsControls[] = {
    frame("Hidden Units", 9, 6, 74, 52),
    radio(UnitsId::HiddenSigmoid, "&Sigmoid", 15, 18, true),
    radio(UnitsId::HiddenSigmoid + 1, "&Tanh", 15, 30),
    radio(UnitsId::HiddenSigmoid + 2, "&ReLU", 15, 42),
    frame("Output Units", 90, 6, 74, 52),
    radio(UnitsId::OutputSigmoid, "S&igmoid", 96, 18, true),
    radio(UnitsId::OutputSigmoid + 1, "&Linear", 96, 30),
    radio(UnitsId::OutputSigmoid + 2, "Soft&max", 96, 42),
    frame("Initialization", 171, 6, 74, 52),
    radio(UnitsId::InitRange, "R&ange -1..1", 177, 18, true),
    radio(UnitsId::InitRange + 1, "&Glorot", 177, 30),
    radio(UnitsId::InitRange + 2, "H&e", 177, 42),
    ControlTemplate{kNoId, ControlKind::Label, "Weight Decay (L2)", 13, 70, 110, 8},
    edit(UnitsId::Decay, 95, 67, 51, 14, false),
    okButton(92),
    cancelButton(92),
    defaultsButton(92),
    helpButton(92),
};
constexpr DialogTemplate kUnitsTemplate{"ADVUNITS", "Units and Weight Decay", 119, 84, kWidth, 115, "MS Sans Serif",
                                        8,          kUnitsControls,           {},  {}};

// The settings the dialog edits, as they were when it opened.
struct UnitsChoice {
  HiddenActivation hidden = HiddenActivation::Sigmoid;
  OutputActivation output = OutputActivation::Sigmoid;
  Initialization init = Initialization::Range;
  float decay = 0.0f;
  bool operator==(const UnitsChoice&) const = default;
};

UnitsChoice currentUnits() {
  return {settings.hiddenActivation, settings.outputActivation, settings.initialization, settings.weightDecay};
}

void showUnits(Window& w, const UnitsChoice& c) {
  for (int k = 0; k < 3; ++k) {
    w.setChecked(UnitsId::HiddenSigmoid + k, static_cast<int>(c.hidden) == k);
    w.setChecked(UnitsId::OutputSigmoid + k, static_cast<int>(c.output) == k);
    w.setChecked(UnitsId::InitRange + k, static_cast<int>(c.init) == k);
  }
  w.setText(UnitsId::Decay, formatFloat(c.decay));
}

void storeUnits(const UnitsChoice& c) {
  settings.hiddenActivation = c.hidden;
  settings.outputActivation = c.output;
  settings.initialization = c.init;
  settings.weightDecay = c.decay;
}

intptr_t unitsProc(UnitsChoice& opened, Window& w, const Message& m) {
  if (closeOrHelp("Units", w, m, [&] { storeUnits(opened); })) return 1;
  switch (m.type) {
    case MessageType::Create:
      opened = currentUnits();
      showUnits(w, opened);
      return 1;
    case MessageType::Command: {
      if (m.id == AdvancedId::Defaults) {
        storeUnits(UnitsChoice{});
        showUnits(w, UnitsChoice{});
        return 1;
      }
      const int k = m.id % 10;
      if (m.code == kButtonClicked && k < 3) {
        if (m.id / 10 == UnitsId::HiddenSigmoid / 10) settings.hiddenActivation = static_cast<HiddenActivation>(k);
        if (m.id / 10 == UnitsId::OutputSigmoid / 10) settings.outputActivation = static_cast<OutputActivation>(k);
        if (m.id / 10 == UnitsId::InitRange / 10) settings.initialization = static_cast<Initialization>(k);
      }
      if (m.id == UnitsId::Decay && m.code == kEditLostFocus)
        settings.weightDecay = readFloatField(w, UnitsId::Decay, settings.weightDecay, ranges::weightDecay);
      return 1;
    }
    default: return 0;
  }
}

// The patience is read and written as the worker reads it: one whole value.
intptr_t earlyStoppingProc(uint32_t& opened, Window& w, const Message& m) {
  constexpr int kPatience = AdvancedId::FirstEdit;
  if (closeOrHelp("Early Stopping", w, m, [&] { settings.patience = opened; })) return 1;
  switch (m.type) {
    case MessageType::Create:
      opened = settings.patience.load();
      w.setText(kPatience, std::to_string(opened));
      return 1;
    case MessageType::Command:
      if (m.id == AdvancedId::Defaults) {
        w.setText(kPatience, "0");
        settings.patience = 0u;
        return 1;
      }
      if (m.id == kPatience) {
        if (m.code == kEditLostFocus)
          settings.patience =
              static_cast<uint32_t>(readIntField(w, kPatience, static_cast<int32_t>(settings.patience.load()),
                                                 ranges::patience.min, ranges::patience.max));
        return 1;
      }
      return 0;
    default: return 0;
  }
}

void run(const AdvancedDialog& d, Window* owner) {
  std::vector<float> opened;
  platform().runModal(d.dialog, owner,
                      [&d, &opened](Window& w, const Message& m) { return advancedProc(d, opened, w, m); });
}

}  // namespace

void runDbdParameters(Window* owner) { run(kDbd, owner); }
void runRpropParameters(Window* owner) { run(kRprop, owner); }
void runQuickPropParameters(Window* owner) { run(kQuick, owner); }
void runEarlyStopping(Window* owner) {
  uint32_t opened = 0;
  platform().runModal(kStopTemplate, owner,
                      [&opened](Window& w, const Message& m) { return earlyStoppingProc(opened, w, m); });
}

bool runUnitsAndDecay(Window* owner) {
  // A run trains the network with its units and reads the training set: they change
  // between runs only.
  if (trainingRun.running != 0) {
    platform().messageBox(owner, "Stop the run to change the units.", "Error", MessageIcon::None, MessageButtons::Ok);
    return false;
  }
  UnitsChoice opened;
  platform().runModal(kUnitsTemplate, owner,
                      [&opened](Window& w, const Message& m) { return unitsProc(opened, w, m); });
  if (currentUnits() == opened) return false;
  flags.networkDirty = true;
  // The output units decide how a CSV file's targets are scaled: the training set is
  // read again for them.
  if (settings.outputActivation != opened.output && flags.trainingLoaded && isCsvFileName(settings.trainingFile))
    loadFile(desktop, FileKind::TrainingData, settings.trainingFile);
  return true;
}

const DialogTemplate& unitsTemplate() { return kUnitsTemplate; }
const DialogTemplate& dbdTemplate() { return kDbdTemplate; }
const DialogTemplate& rpropTemplate() { return kRpropTemplate; }
const DialogTemplate& quickPropTemplate() { return kQuickTemplate; }
const DialogTemplate& earlyStoppingTemplate() { return kStopTemplate; }

}  // namespace corvalo
