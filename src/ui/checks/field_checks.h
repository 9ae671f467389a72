#pragma once
// The checks a typed field value passes when the user leaves the field, shared by the
// main window and the parameter dialogs, and the way floats are shown in fields.
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings/float_text.h"
#include "core/settings/ranges.h"
#include "ui/platform/platform.h"

namespace corvalo {

// Reads field `id` of `w` as a whole number in [min, max]. Accepted: the value is
// written back and returned. Rejected: the range message is shown, `current` is written
// back, the field gets the focus with its text selected, and `current` is returned.
int32_t readIntField(Window& w, int id, int32_t current, int32_t min, int32_t max);

// The same for a single-precision value; the bounds are compared in single precision.
float readFloatField(Window& w, int id, float current, float min, float max);

// The same checks, with nullopt for a rejected value (or while another rejection is
// under way), so that a caller can tell a rejection from an accepted equal value.
std::optional<int32_t> checkIntField(Window& w, int id, int32_t current, int32_t min, int32_t max);
std::optional<float> checkFloatField(Window& w, int id, float current, float min, float max);

// The same with a setting's legal range.
inline int32_t readIntField(Window& w, int id, int32_t current, ranges::Range<int32_t> range) {
  return readIntField(w, id, current, range.min, range.max);
}
inline float readFloatField(Window& w, int id, float current, ranges::Range<float> range) {
  return readFloatField(w, id, current, range.min, range.max);
}

}  // namespace corvalo
