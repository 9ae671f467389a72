/*
 * Checks what a reset brings back and what it leaves alone, and how a method's text is parsed and
 * written. The tests work on local values only, so neither depends on the other or on an order.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>

namespace corvalo::test {
namespace {

// Entry 6 lies past the three default layers, so its 42 must survive the reset, while entry 1 is
// in use and goes from 9 back to 5.
TEST(Settings, ResetRestoresDefaultsAndKeepsUnusedLayerEntries) {
  TrainingSettings settings;
  PanelFlags flags;
  settings.layerSizes[6] = 42;
  settings.layerSizes[1] = 9;
  settings.rpropWtMax = 3.0f;
  settings.epochs = 7u;
  settings.methodName = "rprop";
  settings.trainingFile = "/tmp/x.trn";
  flags.trainingLoaded = flags.weightsReady = flags.testingLoaded = true;
  flags.networkDirty = flags.weightsDirty = true;
  resetSettings(settings, flags);
  EXPECT_EQ(settings.layerCount, 3);
  EXPECT_EQ(settings.layerSizes[0], 1);
  EXPECT_EQ(settings.layerSizes[1], 5);
  EXPECT_EQ(settings.layerSizes[2], 1);
  EXPECT_EQ(settings.layerSizes[6], 42);
  EXPECT_EQ(settings.rpropWtMax, 50.0f);
  EXPECT_EQ(settings.rpropWtMin, 0.000001f);
  EXPECT_EQ(settings.epochs, 100000u);
  EXPECT_EQ(settings.gain, 0.1f);
  EXPECT_EQ(settings.methodName, "PATTERN");
  EXPECT_TRUE(settings.trainingFile.empty());
  EXPECT_FALSE(flags.trainingLoaded || flags.weightsReady || flags.testingLoaded || flags.networkDirty ||
               flags.weightsDirty);
}

TEST(Settings, ParseTrainingMethod) {
  struct Case {
    const char* text;
    TrainingMethod method;
    // The parser lowers the caller's string in place even when no method matches: "SHUFFLE " keeps
    // its trailing space, becomes "shuffle " and falls back to Pattern.
    const char* after;
  };
  const Case cases[] = {
      {"QuickProp", TrainingMethod::QuickProp, "quickprop"},
      {"PATTERN", TrainingMethod::Pattern, "pattern"},
      {"batch", TrainingMethod::Batch, "batch"},
      {"RPROP", TrainingMethod::Rprop, "rprop"},
      {"Dbd", TrainingMethod::Dbd, "dbd"},
      {"SHUFFLE", TrainingMethod::Shuffle, "shuffle"},
      {"SHUFFLE ", TrainingMethod::Pattern, "shuffle "},
      {"", TrainingMethod::Pattern, ""},
      {"momentum", TrainingMethod::Pattern, "momentum"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(parseTrainingMethod(text), c.method) << c.text;
    EXPECT_EQ(text, c.after);
  }
  // Pattern is also the fallback, so a token the parser did not know would fail here for every
  // method but Pattern.
  for (int m = 1; m <= 6; ++m) {
    std::string token = methodToken(static_cast<TrainingMethod>(m));
    EXPECT_EQ(parseTrainingMethod(token), static_cast<TrainingMethod>(m));
  }
}

}  // namespace
}  // namespace corvalo::test
