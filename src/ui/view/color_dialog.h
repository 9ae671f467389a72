#pragma once
// The "Change Scale" dialog: edits the six thresholds of the colour scale, each kept
// between its neighbours, and repaints the owning view after every change.
#include <memory>

#include "ui/platform/platform.h"

namespace corvalo {

// Control ids of the dialog.
namespace ScaleId {
inline constexpr int Preview = 278;
inline constexpr int FirstThreshold = 10;  // 10 + k holds threshold k
inline constexpr int Ok = 1;
inline constexpr int Defaults = 2;
}  // namespace ScaleId

// The dialog template "COLOR".
const DialogTemplate& colorTemplate();

// Procedure of one "Change Scale" dialog whose owner (the view it repaints) is `owner`.
// `ended` is set when the dialog has ended (OK or the close box); whoever destroys the
// dialog or its owner sets it first, and from then on the procedure ignores everything.
WindowProc colorDialogProc(Window& owner, std::shared_ptr<bool> ended);

}  // namespace corvalo
