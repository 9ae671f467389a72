#include "ui/dialogs/advanced_dialogs.h"

#include <span>
#include <string>

#include "core/settings/ranges.h"
#include "core/settings/settings.h"
#include "ui/checks/field_checks.h"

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

// The three dialogs share one design: a shaded panel of labelled edits over a row of
// OK, Defaults and Help.
constexpr ControlTemplate button(int id, ControlKind kind, const char* text, int x, int y) {
  return ControlTemplate{id, kind, text, x, y, 50, 14};
}
constexpr ControlTemplate label(const char* text, int x, int y, int w) {
  return ControlTemplate{kNoId, ControlKind::Label, text, x, y, w, 8};
}
constexpr ControlTemplate edit(int id, int x, int y, int w, int h) {
  return ControlTemplate{id, ControlKind::Edit, "", x, y, w, h};
}

constexpr ControlTemplate kDbdControls[] = {
    {kNoId, ControlKind::ShadedPanel, "", 9, 14, 173, 71},
    label("Weight Inc. Rate (linear)", 13, 26, 110),
    label("Weight Dec. Rate (exponential)", 13, 47, 110),
    label("DBD Averaging Parameter", 13, 66, 110),
    edit(10, 125, 23, 51, 14),
    edit(11, 125, 43, 51, 14),
    edit(12, 125, 63, 51, 14),
    button(AdvancedId::Ok, ControlKind::DefaultPushButton, "OK", 12, 96),
    button(AdvancedId::Defaults, ControlKind::PushButton, "Defaults", 72, 96),
    button(AdvancedId::Help, ControlKind::PushButton, "Help", 132, 96),
};

constexpr ControlTemplate kRpropControls[] = {
    {kNoId, ControlKind::ShadedPanel, "", 27, 12, 140, 77},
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
    button(AdvancedId::Ok, ControlKind::DefaultPushButton, "OK", 12, 96),
    button(AdvancedId::Defaults, ControlKind::PushButton, "Defaults", 72, 96),
    button(AdvancedId::Help, ControlKind::PushButton, "Help", 132, 96),
};

constexpr ControlTemplate kQuickControls[] = {
    {kNoId, ControlKind::ShadedPanel, "", 13, 9, 168, 25},
    label("Max Weight Growth Factor", 24, 16, 96),
    edit(10, 122, 14, 48, 13),
    button(AdvancedId::Ok, ControlKind::DefaultPushButton, "OK", 12, 48),
    button(AdvancedId::Defaults, ControlKind::PushButton, "Defaults", 72, 48),
    button(AdvancedId::Help, ControlKind::PushButton, "Help", 132, 48),
};

constexpr DialogTemplate kDbdTemplate{"ADVDBD", "Advanced DBD Parameters", 102, 85, 194, 119,
                                      "MS Sans Serif", 8, kDbdControls, {}, {}};
constexpr DialogTemplate kRpropTemplate{"ADVRPROP", "Advanced RPROP Parameters", 118, 100, 194, 119,
                                        "MS Sans Serif", 8, kRpropControls, {}, {}};
constexpr DialogTemplate kQuickTemplate{"ADVQUICK", "Advanced QuickProp Parameters", 119, 84, 194, 69,
                                        "MS Sans Serif", 8, kQuickControls, {}, {}};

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

constexpr ControlTemplate kStopControls[] = {
    {kNoId, ControlKind::ShadedPanel, "", 13, 9, 168, 25},
    label("Epochs without improvement", 20, 16, 100),
    edit(10, 122, 14, 48, 13),
    button(AdvancedId::Ok, ControlKind::DefaultPushButton, "OK", 12, 48),
    button(AdvancedId::Defaults, ControlKind::PushButton, "Defaults", 72, 48),
    button(AdvancedId::Help, ControlKind::PushButton, "Help", 132, 48),
};
constexpr DialogTemplate kStopTemplate{"ADVSTOP", "Early Stopping", 119, 84, 194, 69,
                                       "MS Sans Serif", 8, kStopControls, {}, {}};

const AdvancedDialog kDbd{kDbdTemplate, "Delta Bar Delta", kDbdFields};
const AdvancedDialog kRprop{kRpropTemplate, "RPROP", kRpropFields};
const AdvancedDialog kQuick{kQuickTemplate, "QuickProp", kQuickFields};

const ParameterField* fieldOf(const AdvancedDialog& d, int id) {
  for (const ParameterField& f : d.fields)
    if (f.id == id) return &f;
  return nullptr;
}

// Close, OK and Help, alike in every dialog here; false for any other message. The
// help window belongs to the dialog, so that it takes input while the dialog is up.
bool closeOrHelp(const char* keyword, Window& w, const Message& m) {
  const bool command = m.type == MessageType::Command;
  if (m.type == MessageType::Close || (command && m.id == AdvancedId::Ok)) {
    platform().help(&w, HelpCommand::Quit);
    platform().endDialog(w, 0);
    return true;
  }
  if (command && m.id == AdvancedId::Help) {
    platform().help(&w, HelpCommand::Keyword, keyword);
    return true;
  }
  return false;
}

intptr_t advancedProc(const AdvancedDialog& d, Window& w, const Message& m) {
  if (closeOrHelp(d.helpKeyword, w, m)) return 1;
  switch (m.type) {
    case MessageType::Create:
      for (const ParameterField& f : d.fields) w.setText(f.id, formatFloat(settings.*f.setting));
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
          settings.*f->setting =
              readFloatField(w, f->id, settings.*f->setting, f->range.min, f->range.max);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// The patience is read and written as the worker reads it: one whole value.
intptr_t earlyStoppingProc(Window& w, const Message& m) {
  constexpr int kPatience = AdvancedId::FirstEdit;
  if (closeOrHelp("Early Stopping", w, m)) return 1;
  switch (m.type) {
    case MessageType::Create:
      w.setText(kPatience, std::to_string(settings.patience.load()));
      return 1;
    case MessageType::Command:
      if (m.id == AdvancedId::Defaults) {
        w.setText(kPatience, "0");
        settings.patience = 0u;
        return 1;
      }
      if (m.id == kPatience) {
        if (m.code == kEditLostFocus)
          settings.patience = static_cast<uint32_t>(readIntField(
              w, kPatience, static_cast<int32_t>(settings.patience.load()), ranges::patience.min, ranges::patience.max));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void run(const AdvancedDialog& d, Window* owner) {
  platform().runModal(d.dialog, owner,
                      [&d](Window& w, const Message& m) { return advancedProc(d, w, m); });
}

}  // namespace

void runDbdParameters(Window* owner) { run(kDbd, owner); }
void runRpropParameters(Window* owner) { run(kRprop, owner); }
void runQuickPropParameters(Window* owner) { run(kQuick, owner); }
void runEarlyStopping(Window* owner) { platform().runModal(kStopTemplate, owner, earlyStoppingProc); }

const DialogTemplate& dbdTemplate() { return kDbdTemplate; }
const DialogTemplate& rpropTemplate() { return kRpropTemplate; }
const DialogTemplate& quickPropTemplate() { return kQuickTemplate; }
const DialogTemplate& earlyStoppingTemplate() { return kStopTemplate; }

}  // namespace corvalo
