#pragma once
// A small modal dialog that asks for one number in a range: "Hide Small Weights..." of
// the network view.
#include <optional>

#include "ui/platform/platform.h"

namespace corvalo {

struct NumberQuestion {
  const char* caption;
  const char* label;
  float current;
  float min;
  float max;
  bool whole;  // a whole number (a layer), else any value in the range
};

// Ids of the dialog's controls.
namespace NumberId {
inline constexpr int Field = 10;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
}  // namespace NumberId

// The value accepted with OK; nullopt after Cancel or the close box. A value out of range
// shows the range message and keeps the dialog open.
std::optional<float> askNumber(Window& owner, const NumberQuestion& question);

}  // namespace corvalo
