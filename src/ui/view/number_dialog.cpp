/*
 * Runs one modal question and hands back the accepted number. The handler captures askNumber's
 * locals by reference, so they must live until runModal returns. Leaving the field and pressing OK
 * go through the same check, but only OK fills the answer.
 */
#include "ui/view/number_dialog.h"

#include "ui/checks/field_checks.h"

namespace corvalo {

namespace {

std::optional<float> checked(Window& w, const NumberQuestion& q, float current) {
  if (!q.whole) return checkFloatField(w, NumberId::Field, current, q.min, q.max);
  // Whole questions need whole bounds, since the casts drop fractions: a max of 3.7 would be
  // checked as 3.
  const auto value = checkIntField(w, NumberId::Field, static_cast<int32_t>(current), static_cast<int32_t>(q.min),
                                   static_cast<int32_t>(q.max));
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

}  // namespace

std::optional<float> askNumber(Window& owner, const NumberQuestion& q) {
  const ControlTemplate controls[] = {
      {kNoId, ControlKind::ShadedPanel, "", 8, 8, 168, 26},
      {kNoId, ControlKind::Label, q.label, 14, 16, 100, 8},
      {NumberId::Field, ControlKind::Edit, "", 116, 13, 52, 13},
      {NumberId::Ok, ControlKind::DefaultPushButton, "OK", 36, 44, 50, 14},
      {NumberId::Cancel, ControlKind::PushButton, "Cancel", 98, 44, 50, 14},
  };
  const DialogTemplate dialog{"NUMBER", q.caption, 60, 60, 184, 66, "MS Sans Serif", 8, controls, {}, {}};
  float value = q.current;
  std::optional<float> answer;
  platform().runModal(dialog, &owner, [&](Window& w, const Message& m) -> intptr_t {
    switch (m.type) {
      case MessageType::Create:
        // A whole 3.0f appears as "3", matching the integer check applied later.
        w.setText(NumberId::Field, q.whole ? std::to_string(static_cast<int32_t>(value)) : formatFloat(value));
        return 1;
      case MessageType::Close: platform().endDialog(w, 0); return 1;
      case MessageType::Command:
        if (m.id == NumberId::Field && m.code == kEditLostFocus) {
          // Keeps the last accepted number as the next check's current value; answer stays empty,
          // so Cancel still yields nullopt.
          if (auto v = checked(w, q, value)) value = *v;
        } else if (m.id == NumberId::Ok) {
          // Enter leaves the focus in the field: check what it holds now.
          if (auto v = checked(w, q, value)) {
            answer = *v;
            platform().endDialog(w, 1);
          }
        } else if (m.id == NumberId::Cancel) {
          // The result code is ignored by askNumber; the empty answer alone reports the cancel.
          platform().endDialog(w, 0);
        }
        return 1;
      default: return 0;
    }
  });
  return answer;
}

}  // namespace corvalo
