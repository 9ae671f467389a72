#pragma once
// The unit kinds a network can be built from, its weight initialisation, and their file
// tokens ("SIGMOID", "TANH", ...). Sigmoid units with the squared error, drawn from the
// plain [-1, 1] range, are the defaults: a network that names none of these is that one.
#include <optional>
#include <string_view>

#include "core/settings/profile.h"

namespace corvalo {

enum class HiddenActivation : int32_t { Sigmoid = 0, Tanh = 1, Relu = 2 };

// Sigmoid and Linear outputs are trained on the squared error; Softmax on the
// cross-entropy, which with it gives the output delta target - output.
enum class OutputActivation : int32_t { Sigmoid = 0, Linear = 1, Softmax = 2 };

// Range: every bias and weight a unit draw in [-1, 1]. Glorot: the draw times
// sqrt(6 / (fan-in + fan-out)); He: times sqrt(6 / fan-in) (fan-out of an output is 1).
enum class Initialization : int32_t { Range = 0, Glorot = 1, He = 2 };

const char* activationToken(HiddenActivation a);
const char* activationToken(OutputActivation a);
const char* initializationToken(Initialization i);

// The value of a token, in any letter case; none for anything else.
std::optional<HiddenActivation> parseHiddenActivation(std::string_view token);
std::optional<OutputActivation> parseOutputActivation(std::string_view token);
std::optional<Initialization> parseInitialization(std::string_view token);

}  // namespace corvalo
