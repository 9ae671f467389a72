/*
 * Builds the scale dialog and runs it directly on the shared scaleThresholds array, which band()
 * reads to classify values. Create copies the array into the edit fields; a field that loses the
 * focus is read back within bounds taken from its neighbours, and the owner is repainted. Edits
 * therefore take effect at once, and neither OK nor the close box undoes them.
 */
#include "ui/view/color_dialog.h"

#include <array>

#include "ui/checks/field_checks.h"
#include "ui/view/color_scale.h"
#include "ui/view/pixel_math.h"

namespace corvalo {

namespace {

// The outermost thresholds are held within +-10^9.
constexpr float kOuterBound = 1.0e9f;

// Written by Defaults: the positive values with a leading space, as in the template.
constexpr std::array<const char*, kThresholdCount> kDefaultTexts = {"-5.0", "-1.0", "-0.5", " 0.5", " 1.0", " 5.0"};

// The edit ids 10 to 15 must stay consecutive from ScaleId::FirstThreshold, because the procedure
// turns an id into a threshold index by subtraction.
constexpr ControlTemplate kControls[] = {
    {ScaleId::Preview, ControlKind::Preview, "", 5, 5, 15, 81, false, false, true},
    {10, ControlKind::Edit, "", 25, 10, 30, 11, false, true},
    {11, ControlKind::Edit, "", 25, 22, 30, 11, false, true},
    {12, ControlKind::Edit, "", 25, 34, 30, 11, false, true},
    {13, ControlKind::Edit, "", 25, 46, 30, 11, false, true},
    {14, ControlKind::Edit, "", 25, 58, 30, 11, false, true},
    {15, ControlKind::Edit, "", 25, 70, 30, 11, false, true},
    {ScaleId::Ok, ControlKind::DefaultPushButton, "OK", 62, 58, 35, 11},
    {ScaleId::Defaults, ControlKind::PushButton, "Defaults", 62, 72, 35, 11},
};

constexpr DialogTemplate kColorTemplate{"COLOR", "Change Scale", 88, 56, 101, 92, "System", 10, kControls, {}, {}};

// Seven stacked bands, band 0 at the top, over the preview control (which the platform
// has erased).
void drawPreview(Window& dialog) {
  Canvas& c = dialog.controlCanvas(ScaleId::Preview);
  const Rect area = dialog.controlClient(ScaleId::Preview);
  const int32_t step = truncPixel(static_cast<long double>(area.height()) * (1.0 / 7));
  for (int k = 0; k < kBandCount; ++k) {
    c.setBrush(bandColors[k]);
    c.setPen(bandColors[k]);
    c.rectangle(Rect{0, area.top + k * step, area.width(), area.top + (k + 1) * step});
  }
  c.setBrush(Color{255, 255, 255});
  c.setPen(Color{0, 0, 0});
}

// The bounds are the neighbours' current values, not their defaults. With the default scale,
// threshold 2 gets -1.0 to 0.5; thresholds 0 and 5 have one neighbour each, so kOuterBound closes
// the open side.
void checkThreshold(Window& dialog, int k) {
  const float lower = k == 0 ? -kOuterBound : scaleThresholds[k - 1];
  const float upper = k == kThresholdCount - 1 ? kOuterBound : scaleThresholds[k + 1];
  scaleThresholds[k] = readFloatField(dialog, ScaleId::FirstThreshold + k, scaleThresholds[k], lower, upper);
}

}  // namespace

const DialogTemplate& colorTemplate() { return kColorTemplate; }

WindowProc colorDialogProc(Window& owner, std::shared_ptr<bool> ended) {
  return [&owner, ended](Window& dialog, const Message& m) -> intptr_t {
    // An ended dialog may still hear of its edit losing the focus as it goes away; the
    // owner may be going away too.
    if (*ended) return 0;
    switch (m.type) {
      case MessageType::Create:
        for (int k = 0; k < kThresholdCount; ++k)
          dialog.setText(ScaleId::FirstThreshold + k, formatFloat(scaleThresholds[k]));
        return 0;
      case MessageType::Paint: drawPreview(dialog); return 0;
      case MessageType::Close:
        *ended = true;
        // The flag is set before this call, so a message arriving while the dialog ends stops at
        // the check above.
        platform().endDialog(dialog, 0);
        return 1;
      case MessageType::Command:
        if (m.id == ScaleId::Ok) {
          owner.repaint();
          *ended = true;
          platform().endDialog(dialog, 1);
          return 1;
        }
        if (m.id == ScaleId::Defaults) {
          for (int k = 0; k < kThresholdCount; ++k) dialog.setText(ScaleId::FirstThreshold + k, kDefaultTexts[k]);
          // Replaced as a whole: going through checkThreshold one by one would bound each default
          // by old neighbours, and 0.5 for threshold 3 would not fit while threshold 2 is still
          // 2.0.
          scaleThresholds = kDefaultThresholds;
          owner.repaint();
          return 1;
        }
        if (m.id >= ScaleId::FirstThreshold && m.id < ScaleId::FirstThreshold + kThresholdCount) {
          // Waiting for the focus to leave keeps half-typed numbers out of the scale.
          if (m.code == kEditLostFocus) {
            checkThreshold(dialog, m.id - ScaleId::FirstThreshold);
            owner.repaint();
          }
          return 1;
        }
        return 0;
      default: return 0;
    }
  };
}

}  // namespace corvalo
