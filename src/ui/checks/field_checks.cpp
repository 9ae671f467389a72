#include "ui/checks/field_checks.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvalo {

namespace {

// Only this many characters of a field take part in a check.
constexpr size_t kFieldChars = 14;

std::string fieldText(Window& w, int id) {
  std::string text = w.text(id);
  if (text.size() > kFieldChars) text.resize(kFieldChars);
  return text;
}

std::string formatLong(long v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%li", v);
  return buffer;
}

// Narrows to single precision; values beyond its range become infinities.
float toFloat(double v) {
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

// True while a rejection shows its message and takes the focus back. The field that
// loses the focus meanwhile is not checked then: if it holds a rejected value too, the two
// fields would hand the focus (and their messages) to and fro for ever.
bool rejecting = false;

void reject(Window& w, int id, const std::string& message, const std::string& kept) {
  rejecting = true;
  platform().messageBox(&w, message, "Error", MessageIcon::Error, MessageButtons::Ok);
  w.setText(id, kept);
  w.setFocus(id);
  w.selectAll(id);
  rejecting = false;
}

}  // namespace

int32_t readIntField(Window& w, int id, int32_t current, int32_t min, int32_t max) {
  return checkIntField(w, id, current, min, max).value_or(current);
}

float readFloatField(Window& w, int id, float current, float min, float max) {
  return checkFloatField(w, id, current, min, max).value_or(current);
}

std::optional<int32_t> checkIntField(Window& w, int id, int32_t current, int32_t min, int32_t max) {
  if (rejecting) return std::nullopt;
  const std::string text = fieldText(w, id);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // A zero followed by anything (which includes no digits at all) is no number; any
  // other number may carry a tail, which is dropped.
  const bool rejected = text.empty() || (value == 0 && *end != '\0') || value < min || value > max;
  if (rejected) {
    char message[96];
    std::snprintf(message, sizeof message, "Enter a value between %li and %li", static_cast<long>(min),
                  static_cast<long>(max));
    reject(w, id, message, formatLong(current));
    return std::nullopt;
  }
  w.setText(id, formatLong(value));
  return static_cast<int32_t>(value);
}

std::optional<float> checkFloatField(Window& w, int id, float current, float min, float max) {
  if (rejecting) return std::nullopt;
  const std::string text = fieldText(w, id);
  char* end = nullptr;
  const float value = toFloat(std::strtod(text.c_str(), &end));
  const bool rejected = text.empty() || *end != '\0' || std::isnan(value) || value < min || value > max;
  if (rejected) {
    const std::string message = "Enter a value between " + formatFloat(min) + " and " + formatFloat(max);
    reject(w, id, message, formatFloat(current));
    return std::nullopt;
  }
  w.setText(id, formatFloat(value));
  return value;
}

}  // namespace corvalo
