/*
 * Maps training methods to tokens and back through one table, and restores the default settings. A
 * value outside the table and a word that matches no entry both end as Pattern.
 */
#include "core/settings/settings.h"

#include "core/settings/ascii.h"

namespace corvalo {

namespace {
struct MethodEntry {
  TrainingMethod method;
  const char* token;
  const char* lower;
};
// The order in which parseTrainingMethod compares.
constexpr MethodEntry kMethods[] = {
    {TrainingMethod::Pattern, "PATTERN", "pattern"},
    {TrainingMethod::Batch, "BATCH", "batch"},
    {TrainingMethod::Rprop, "RPROP", "rprop"},
    {TrainingMethod::QuickProp, "QUICKPROP", "quickprop"},
    {TrainingMethod::Dbd, "DBD", "dbd"},
    {TrainingMethod::Shuffle, "SHUFFLE", "shuffle"},
};
}  // namespace

const char* methodToken(TrainingMethod method) {
  for (const auto& m : kMethods)
    if (m.method == method) return m.token;
  return "PATTERN";
}

void resetSettings(TrainingSettings& settings, PanelFlags& flags) {
  ProfileInt keep[kMaxLayers - 5];
  // Saved around the assignment below, which would set these entries to 0.
  for (int i = 5; i < kMaxLayers; ++i) keep[i - 5] = settings.layerSizes[i];
  settings = TrainingSettings{};
  for (int i = 5; i < kMaxLayers; ++i) settings.layerSizes[i] = keep[i - 5];
  // learningRateChanged and firstOnlineClickPending are left as they are.
  flags.trainingLoaded = false;
  flags.weightsReady = false;
  flags.weightsDirty = false;
  flags.testingLoaded = false;
  flags.networkDirty = false;
}

TrainingMethod parseTrainingMethod(std::string& text) {
  for (char& c : text) c = lowerAscii(c);
  // `text` is lower case by now, so a plain comparison with `lower` is enough.
  for (const auto& m : kMethods)
    if (text == m.lower) return m.method;
  return TrainingMethod::Pattern;
}

}  // namespace corvalo
