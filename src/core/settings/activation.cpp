/*
 * Maps the unit kinds and initialisations to their file tokens and back, with one table per
 * enumeration. Writing indexes the table by the enumerator's value; reading searches it and casts
 * the index found, so table order and enumerator values must agree.
 */
#include "core/settings/activation.h"

#include "core/settings/ascii.h"

namespace corvalo {

namespace {

bool sameToken(std::string_view text, std::string_view token) {
  if (text.size() != token.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(token[i])) return false;
  return true;
}

template <typename E, size_t N>
std::optional<E> parse(std::string_view text, const char* const (&tokens)[N]) {
  // The index is the result: "tanh" matches kHidden[1] and gives Tanh. N comes from the table, so
  // an added token is searched too.
  for (size_t i = 0; i < N; ++i)
    if (sameToken(text, tokens[i])) return static_cast<E>(i);
  return std::nullopt;
}

// Indexed by the enumerators' values.
constexpr const char* kHidden[] = {"SIGMOID", "TANH", "RELU"};
constexpr const char* kOutput[] = {"SIGMOID", "LINEAR", "SOFTMAX"};
constexpr const char* kInit[] = {"RANGE", "GLOROT", "HE"};

}  // namespace

// No range check: `a` must be a declared enumerator.
const char* activationToken(HiddenActivation a) { return kHidden[static_cast<int32_t>(a)]; }
const char* activationToken(OutputActivation a) { return kOutput[static_cast<int32_t>(a)]; }
const char* initializationToken(Initialization i) { return kInit[static_cast<int32_t>(i)]; }

std::optional<HiddenActivation> parseHiddenActivation(std::string_view t) {
  return parse<HiddenActivation>(t, kHidden);
}
std::optional<OutputActivation> parseOutputActivation(std::string_view t) {
  return parse<OutputActivation>(t, kOutput);
}
std::optional<Initialization> parseInitialization(std::string_view t) { return parse<Initialization>(t, kInit); }

}  // namespace corvalo
