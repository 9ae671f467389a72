#pragma once
// The colours and axis ticks of the decision surface, apart from any window.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/platform/canvas.h"

namespace corvalo {

// The colour of class (output) k, for its patterns and its key; ten colours that stay
// apart for most colour vision, then again from the first.
Color classColor(int32_t k);

// What the network answers at one point of the plane, read as classes: the output with
// the largest answer (the first of equal ones; one that is not a number never wins) and
// how sure it is, the lead of that answer over the next largest, 0 to 1 (0 when any
// answer is not a number).
struct ClassAnswer {
  int32_t winner = 0;
  float confidence = 0.0f;
};
ClassAnswer classAnswer(const float* outputs, int32_t count);

// The surface's colour for a class answer: the winner's colour, from nearly white at no
// lead to its full strength at a lead of 1, in kShades steps so that equal leads make
// bands of one colour.
inline constexpr int32_t kShades = 8;
Color classShade(const ClassAnswer& answer);

// One output of 0 to 1 on a diverging scale: blue at 0, white at 0.5, red at 1, in
// 2 x kShades steps; grey for a value that is not a number.
Color divergingColor(float value);

// Round values (1, 2 or 5 times a power of ten) from lo to hi, inclusive: at most `most`
// of them, unless fewer than 2 would fit, and then the 2 or more of the next smaller
// step; empty for an empty or unusable range.
std::vector<double> roundTicks(double lo, double hi, int32_t most);

// A tick value as its label, with the decimals its step has ("0.25" is not a step: 0.2
// and 0.5 are); "0" for a value that is zero within the step.
std::string tickLabel(double value, double step);

}  // namespace corvalo
