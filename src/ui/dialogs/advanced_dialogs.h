#pragma once
// The three "Advanced ... Parameters" dialogs: modal, owned by the main window. Each edit
// is checked and stored in `settings` when it loses the focus; Defaults restores the
// factory values; Help opens the help at the method's keyword; OK keeps the values,
// Cancel (Escape, the close box) puts back those the dialog opened with; both close the
// help window and the dialog. Nothing here touches the network: the values reach it the
// next time the training method is applied. In Corvalo16, which hands fixed values to
// the network, the edits are disabled and the dialog says why.
#include "ui/platform/platform.h"

namespace corvalo {

// Buttons shared by the three dialogs.
namespace AdvancedId {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Help = 9;
inline constexpr int Defaults = 101;
inline constexpr int FirstEdit = 10;  // 10, 11, ... in the order of the fields
}  // namespace AdvancedId

void runDbdParameters(Window* owner);
void runRpropParameters(Window* owner);
void runQuickPropParameters(Window* owner);
// "Early Stopping": the patience of a cross-validated run, 0 (off) to
// ranges::patience.max epochs; the same design as the three above, with one whole-number field.
void runEarlyStopping(Window* owner);
// "Units and Weight Decay": the hidden and output units, the weight initialisation (radio
// groups) and the L2 weight decay (0 to 1); the same design. The values reach the network
// at the next Train; a CSV training file is read again when the output units change, as
// they decide its targets' scaling. True when a setting changed.
bool runUnitsAndDecay(Window* owner);

// The templates "ADVDBD", "ADVRPROP" and "ADVQUICK".
const DialogTemplate& dbdTemplate();
const DialogTemplate& rpropTemplate();
const DialogTemplate& quickPropTemplate();
const DialogTemplate& earlyStoppingTemplate();
const DialogTemplate& unitsTemplate();

// The radio buttons of the units dialog: the first of each group, the others following.
namespace UnitsId {
inline constexpr int Decay = AdvancedId::FirstEdit;
inline constexpr int HiddenSigmoid = 20;  // Tanh 21, ReLU 22
inline constexpr int OutputSigmoid = 30;  // Linear 31, Softmax 32
inline constexpr int InitRange = 40;      // Glorot 41, He 42
}  // namespace UnitsId

}  // namespace corvalo
