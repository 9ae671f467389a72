// The parameter fields of the main window: the checks when a field is left, the method
// group, the two check boxes, and the two bulk copies between fields and settings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/formats/state.h"
#include "core/settings/profile.h"
#include "core/settings/ranges.h"
#include "core/settings/settings.h"
#include "ui/checks/field_checks.h"
#include "ui/desktop/session_view.h"
#include "ui/panel/panel.h"
#include "ui/panel/panel_internal.h"
#include "ui/resources/ids.h"

namespace corvalo {

namespace {

constexpr float kWeightLimit = ranges::weightBound.max;

// Hidden row i (1 to 5): its field and its label.
int hiddenField(int i) { return Id::Inputs + i; }
// The ids must run on without a gap: the row fields follow Id::Inputs and the row labels follow
// Id::Outputs. leaveField turns a field's id back into its row by subtracting Id::Inputs.
int hiddenLabel(int i) { return Id::Outputs + i; }

// The hidden layers in use, kept within the five rows whatever a file said.
int hiddenCount() { return std::clamp(settings.layerCount - 2, 0, maxHiddenLayers); }

// The longest 64-bit value takes 20 characters with its sign, so 24 bytes hold it and the
// terminator.
std::string formatInt(long v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%li", v);
  return buffer;
}

void enableRateField(Window& w, bool on) {
  w.enable(Id::LearningRate, on);
  w.enable(Id::LearningRateLabel, on);
}

void enableHiddenRow(Window& w, int i, bool on) {
  w.enable(hiddenField(i), on);
  w.enable(hiddenLabel(i), on);
}

// Empties and disables the rows after `used`: with 2 in use, rows 3 to 5.
void disableUnusedRows(Window& w, int used) {
  for (int j = used + 1; j <= maxHiddenLayers; ++j) {
    w.setText(hiddenField(j), "");
    enableHiddenRow(w, j, false);
  }
}

// The network takes whole-number bounds, so the settings keep the values as read and only
// truncated copies are handed on. Callers test first that there is a network.
void handWeightBounds() {
  const int32_t lo = truncateBound(settings.minWeights);
  const int32_t hi = truncateBound(settings.maxWeights);
  changeNetwork([lo, hi](NeuralNet& net) { net.setWeightBounds(lo, hi); });
}

// Hands on the method that settings.methodName names, so the token must be stored before the call,
// as the method cases of clickOption do.
void handMethod() {
  std::string token = settings.methodName;  // parsing lower-cases; keep the stored token
  const TrainingMethod method = parseTrainingMethod(token);
  changeNetwork([method](NeuralNet& net) { net.setMethod(method); });
}

// Number of Hidden Layers was left: a new count switches the rows and discards the
// network, which no longer fits.
void changeTopology(Window& w) {
  // layerCount includes the input and output layers, while the field shows hidden layers only: 1
  // in the field is a layerCount of 3.
  const int32_t oldCount = settings.layerCount;
  const int32_t newCount = readIntField(w, Id::HiddenLayers, oldCount - 2, minHiddenLayers, maxHiddenLayers) + 2;
  settings.layerCount = newCount;
  // Leaving the field with the same count keeps the network and the sizes in the rows.
  if (newCount == oldCount) return;
  discardNetwork();
  // The settings follow what the rows show, so that a network built before the
  // fields are read back (Test) has the shape on the screen: every hidden layer 1
  // neuron, and the outputs moved to the new last layer.
  if (oldCount >= 2 && oldCount <= kMaxLayers) settings.layerSizes[newCount - 1] = settings.layerSizes[oldCount - 1];
  // The output size had to move before this loop. Going from 1 to 3 hidden layers, layerCount goes
  // from 3 to 5 and the size in layerSizes[2] is copied to layerSizes[4]; the loop then sets
  // indexes 1 to 3 to 1, overwriting the old place.
  const int used = newCount - 2;
  for (int i = 1; i <= used; ++i) {
    enableHiddenRow(w, i, true);
    w.setText(hiddenField(i), "1");
    settings.layerSizes[i] = 1;
  }
  disableUnusedRows(w, used);
}

// A row beyond the layers in use is ignored, since its index may be that of the output layer or
// past it.
void leaveHidden(Window& w, int i) {
  if (i > hiddenCount()) return;
  const int32_t value = readIntField(w, hiddenField(i), settings.layerSizes[i], 1, maxHiddenNeurons);
  // Compared before the new size is stored: only a real change discards the network, which was
  // built with the old size.
  if (value != settings.layerSizes[i] && network) discardNetwork();
  settings.layerSizes[i] = value;
}

}  // namespace

// Must name the same fields as leaveField handles. Inputs and Outputs are in neither, though
// readAllFields reads both.
bool isEditField(int id) {
  switch (id) {
    case Id::LearningRate:
    case Id::Momentum:
    case Id::Tolerance:
    case Id::Epochs:
    case Id::ErrorMargin:
    case Id::PatternClip:
    case Id::MinWeight:
    case Id::MaxWeight:
    case Id::Perturbation:
    case Id::Saturation:
    case Id::HiddenLayers: return true;
    default: return id >= hiddenField(1) && id <= hiddenField(maxHiddenLayers);
  }
}

// Stores the left field in the settings. Rate, momentum and weight bounds also go to an existing
// network through changeNetwork; a new topology discards it; the rest stay in the settings. False
// means that the id is none of these fields.
bool leaveField(Window& w, int id) {
  switch (id) {
    case Id::LearningRate:
      settings.gain = readFloatField(w, id, settings.gain, ranges::gain);
      flags.learningRateChanged = true;
      if (network) {
        // Copied so that the lambda carries the value itself and does not read the settings when
        // it runs.
        const float rate = settings.gain;
        changeNetwork([rate](NeuralNet& net) { net.setRates(rate); });
      }
      return true;
    case Id::Momentum:
      settings.momentum = readFloatField(w, id, settings.momentum, ranges::momentum);
      if (network) {
        const float factor = settings.momentum;
        changeNetwork([factor](NeuralNet& net) { net.setMomentum(factor); });
      }
      return true;
    case Id::Tolerance: settings.tolerance = readFloatField(w, id, settings.tolerance, ranges::tolerance); return true;
    case Id::Epochs:
      settings.epochs =
          static_cast<uint32_t>(readIntField(w, id, static_cast<int32_t>(settings.epochs.load()), ranges::epochs));
      return true;
    case Id::ErrorMargin:
      settings.errorMargin = readFloatField(w, id, settings.errorMargin, ranges::errorMargin);
      return true;
    case Id::PatternClip:
      settings.patternClip = readFloatField(w, id, settings.patternClip, ranges::patternClip);
      return true;
    case Id::MinWeight:
      // Each bound is limited by the other one in force, which keeps minimum and maximum in order.
      // With a maximum of 5 the minimum can go up to 5, so to move both higher the maximum has to
      // be changed first.
      settings.minWeights = readFloatField(w, id, settings.minWeights, ranges::weightBound.min, settings.maxWeights);
      if (network) handWeightBounds();
      return true;
    case Id::MaxWeight:
      settings.maxWeights = readFloatField(w, id, settings.maxWeights, settings.minWeights, kWeightLimit);
      if (network) handWeightBounds();
      return true;
    case Id::Perturbation:
      settings.perturbation = readIntField(w, id, settings.perturbation, ranges::perturbation);
      return true;
    case Id::Saturation:
      settings.saturation = readIntField(w, id, settings.saturation, ranges::saturation);
      return true;
    case Id::HiddenLayers: changeTopology(w); return true;
    default:
      if (id >= hiddenField(1) && id <= hiddenField(maxHiddenLayers)) {
        leaveHidden(w, id - Id::Inputs);
        return true;
      }
      return false;
  }
}

// Reads the clicked control's state, brings the related controls into line and stores the method's
// token. Method controls then break to the shared end, which hands the method to the network; the
// saturation and cross-validation boxes return early because they leave the method alone.
bool clickOption(Window& w, int id) {
  switch (id) {
    case Id::Online:
      w.setChecked(Id::UseDbd, false);
      // The shuffle box is an option of Online and is kept: ticked it gives "SHUFFLE", clear it
      // gives "PATTERN".
      if (w.isChecked(Id::Online)) settings.methodName = w.isChecked(Id::RandomizePatterns) ? "SHUFFLE" : "PATTERN";
      enableRateField(w, true);
      break;
    case Id::Batch: {
      w.setChecked(Id::RandomizePatterns, false);
      // The DBD box is an option of Batch, so it is kept here, while the other methods clear it.
      const bool dbd = w.isChecked(Id::UseDbd);
      settings.methodName = dbd ? "DBD" : "BATCH";
      enableRateField(w, !dbd);
      break;
    }
    case Id::Rprop:
      w.setChecked(Id::UseDbd, false);
      w.setChecked(Id::RandomizePatterns, false);
      if (w.isChecked(Id::Rprop)) settings.methodName = "RPROP";
      // The rate field is enabled for every method except RPROP and DBD; refreshAllFields keeps
      // the same rule.
      enableRateField(w, false);
      break;
    case Id::QuickProp:
      w.setChecked(Id::UseDbd, false);
      w.setChecked(Id::RandomizePatterns, false);
      if (w.isChecked(Id::QuickProp)) settings.methodName = "QUICKPROP";
      enableRateField(w, true);
      break;
    case Id::UseDbd: {
      const bool ticked = w.isChecked(Id::UseDbd);
      if (ticked) w.setChecked(Id::RandomizePatterns, false);
      // Batch is selected whether the box was ticked or cleared, so clearing it falls back to
      // "BATCH", not to the method chosen before. The buttons are set one by one to match.
      w.setChecked(Id::Batch, true);
      w.setChecked(Id::Online, false);
      w.setChecked(Id::Rprop, false);
      w.setChecked(Id::QuickProp, false);
      settings.methodName = ticked ? "DBD" : "BATCH";
      enableRateField(w, !ticked);
      break;
    }
    case Id::RandomizePatterns: {
      const bool ticked = w.isChecked(Id::RandomizePatterns);
      if (ticked) w.setChecked(Id::UseDbd, false);
      // The mirror of the DBD box: both states select Online, and clearing the box gives
      // "PATTERN".
      w.setChecked(Id::Online, true);
      w.setChecked(Id::Batch, false);
      w.setChecked(Id::Rprop, false);
      w.setChecked(Id::QuickProp, false);
      settings.methodName = ticked ? "SHUFFLE" : "PATTERN";
      enableRateField(w, true);
      break;
    }
    case Id::PreventSaturation: {
      const bool ticked = w.isChecked(Id::PreventSaturation);
      settings.prevSat = ticked ? 1 : 0;
      w.enable(Id::SaturationLabel, ticked);
      w.enable(Id::Saturation, ticked);
      flags.networkDirty = true;
      return true;
    }
    case Id::CrossValidate:
      settings.plotMem = w.isChecked(Id::CrossValidate) ? 1 : 0;
      // The plot draws the testing curve only under cross-validation.
      if (errorPlotWindow && errorPlotWindow->isVisible()) errorPlotWindow->repaint();
      flags.networkDirty = true;
      return true;
    default: return false;
  }
  // A method control was clicked.
  handMethod();
  // While the pending flag is set, a click on Online uses it up and leaves the network marked as
  // unchanged; later method clicks mark it as changed.
  if (id == Id::Online && flags.firstOnlineClickPending) {
    flags.firstOnlineClickPending = false;
    flags.networkDirty = false;
  } else {
    flags.networkDirty = true;
  }
  flags.learningRateChanged = true;
  return true;
}

// Copies the settings into the controls, the reverse of readAllFields. The method group is first
// put in the state for plain Online, with its boxes clear and the rate enabled, so that the cases
// below set only what differs.
void refreshAllFields(Window& w) {
  w.setChecked(Id::Online, true);
  for (int id : {Id::Batch, Id::Rprop, Id::RandomizePatterns, Id::QuickProp, Id::UseDbd}) w.setChecked(id, false);
  enableRateField(w, true);

  int selected = Id::Online;
  switch (parseTrainingMethod(settings.methodName)) {
    case TrainingMethod::Pattern: break;
    case TrainingMethod::Batch: selected = Id::Batch; break;
    case TrainingMethod::Rprop:
      selected = Id::Rprop;
      enableRateField(w, false);
      break;
    case TrainingMethod::QuickProp: selected = Id::QuickProp; break;
    // `selected` stays at Online, since shuffling is Online with its box ticked.
    case TrainingMethod::Shuffle:
      w.setChecked(Id::UseDbd, false);
      w.setChecked(Id::RandomizePatterns, true);
      break;
    case TrainingMethod::Dbd:
      selected = Id::Batch;
      w.setChecked(Id::UseDbd, true);
      w.setChecked(Id::RandomizePatterns, false);
      enableRateField(w, false);
      break;
  }
  // Done last and from one variable, so that exactly one of the four buttons ends up checked.
  for (int id : {Id::Online, Id::Batch, Id::Rprop, Id::QuickProp}) w.setChecked(id, id == selected);

  w.setText(Id::Tolerance, formatFloat(settings.tolerance));
  w.setText(Id::LearningRate, formatFloat(settings.gain));
  w.setText(Id::Momentum, formatFloat(settings.momentum));
  w.setText(Id::Epochs, formatInt(static_cast<long>(settings.epochs.load())));
  w.setText(Id::ErrorMargin, formatFloat(settings.errorMargin));
  w.setText(Id::PatternClip, formatFloat(settings.patternClip));
  w.setChecked(Id::CrossValidate, settings.plotMem != 0);
  w.checkMenuItem(Id::KeepBest, settings.keepBest != 0);

  w.setText(Id::MinWeight, formatFloat(settings.minWeights));
  w.setText(Id::MaxWeight, formatFloat(settings.maxWeights));
  w.setText(Id::Perturbation, formatInt(settings.perturbation));
  w.setText(Id::Saturation, formatInt(settings.saturation));
  const bool prevSat = settings.prevSat != 0;
  w.setChecked(Id::PreventSaturation, prevSat);
  // The saturation value is shown even when the box is clear, but can be edited only when it is
  // ticked, as in clickOption.
  w.enable(Id::SaturationLabel, prevSat);
  w.enable(Id::Saturation, prevSat);

  showSessionData(w, desktop);
}

// Copies the controls into the settings only: it neither hands values to the network nor discards
// it, and sets no dirty flag. chooseAndSave calls it before writing a network file. Without a main
// window the settings stay as they are.
void readAllFields() {
  if (mainWindow == nullptr) return;
  Window& w = *mainWindow;
  settings.gain = readFloatField(w, Id::LearningRate, settings.gain, ranges::gain);
  settings.momentum = readFloatField(w, Id::Momentum, settings.momentum, ranges::momentum);
  settings.tolerance = readFloatField(w, Id::Tolerance, settings.tolerance, ranges::tolerance);
  settings.epochs =
      static_cast<uint32_t>(readIntField(w, Id::Epochs, static_cast<int32_t>(settings.epochs.load()), ranges::epochs));
  settings.errorMargin = readFloatField(w, Id::ErrorMargin, settings.errorMargin, ranges::errorMargin);
  settings.patternClip = readFloatField(w, Id::PatternClip, settings.patternClip, ranges::patternClip);

  settings.plotMem = w.isChecked(Id::CrossValidate) ? 1 : 0;

  // The first checked entry wins, so the two boxes must come before the buttons. With DBD ticked,
  // Batch is checked too, and testing Batch first would store "BATCH". If nothing is checked, the
  // stored token stays.
  static constexpr struct {
    int id;
    const char* token;
  } kMethodOrder[] = {{Id::UseDbd, "DBD"},     {Id::RandomizePatterns, "SHUFFLE"},
                      {Id::Online, "PATTERN"}, {Id::Batch, "BATCH"},
                      {Id::Rprop, "RPROP"},    {Id::QuickProp, "QUICKPROP"}};
  for (const auto& m : kMethodOrder) {
    if (w.isChecked(m.id)) {
      settings.methodName = m.token;
      break;
    }
  }

  // Stored before the sizes are read, because hiddenCount derives the rows in use from it.
  settings.layerCount =
      readIntField(w, Id::HiddenLayers, settings.layerCount - 2, minHiddenLayers, maxHiddenLayers) + 2;
  settings.layerSizes[0] = readIntField(w, Id::Inputs, settings.layerSizes[0], 1, profile.maxInputs);
  const int used = hiddenCount();
  for (int i = 1; i <= used; ++i) {
    enableHiddenRow(w, i, true);
    settings.layerSizes[i] = readIntField(w, hiddenField(i), settings.layerSizes[i], 1, maxHiddenNeurons);
  }
  disableUnusedRows(w, used);
  // The output layer follows the last hidden one: with 2 hidden layers, layerCount is 4 and the
  // outputs are in layerSizes[3].
  settings.layerSizes[used + 1] = readIntField(w, Id::Outputs, settings.layerSizes[used + 1], 1, profile.maxOutputs);

  // Unlike in leaveField, the minimum may take the whole range here, since the old maximum is
  // about to be replaced. The maximum is read second and limited from below by the new minimum:
  // going from 1 and 5 to 6 and 9, the 6 is not held to the old 5.
  settings.minWeights = readFloatField(w, Id::MinWeight, settings.minWeights, ranges::weightBound);
  settings.maxWeights = readFloatField(w, Id::MaxWeight, settings.maxWeights, settings.minWeights, kWeightLimit);
  settings.perturbation = readIntField(w, Id::Perturbation, settings.perturbation, ranges::perturbation);
  settings.saturation = readIntField(w, Id::Saturation, settings.saturation, ranges::saturation);
  settings.prevSat = w.isChecked(Id::PreventSaturation) ? 1 : 0;
}

}  // namespace corvalo
