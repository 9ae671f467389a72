/*
 * Copies a session's settings and flags into the panel's controls, and reads the hidden-layer
 * count back out of its field. The stored layer count includes the input and output layers, so the
 * field shows it less two. Nothing here changes the session.
 */
#include "ui/desktop/session_view.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/settings/profile.h"
#include "ui/platform/platform.h"
#include "ui/resources/ids.h"

namespace corvalo {

void showSessionData(Window& w, const Session& session, bool running) {
  const TrainingSettings& settings = session.settings;
  const PanelFlags& flags = session.flags;
  // The hidden rows in use, kept within the five whatever a file said.
  const int used = std::clamp(settings.layerCount - 2, 0, maxHiddenLayers);
  auto number = [](long v) { return std::to_string(v); };
  w.setText(Id::HiddenLayers, number(settings.layerCount - 2));
  w.setText(Id::Inputs, number(settings.layerSizes[0]));
  for (int i = 1; i <= maxHiddenLayers; ++i) {
    const bool inUse = i <= used;
    w.setText(Id::Hidden1 + i - 1, inUse ? number(settings.layerSizes[i]) : "");
    w.enable(Id::Hidden1 + i - 1, inUse && !running);
    w.enable(Id::Hidden1Label + i - 1, inUse);
  }
  // The outputs follow the last hidden row in use: a layerCount of 4 gives `used` 2, and the size
  // comes from layerSizes[3].
  w.setText(Id::Outputs, number(settings.layerSizes[used + 1]));

  // A data file's title and count show while its data are loaded.
  w.setText(Id::TrainingFileDisplay, flags.trainingLoaded ? fileTitle(settings.trainingFile) : "");
  w.setText(Id::TrainingPatterns, flags.trainingLoaded ? "Patterns: " + number(session.trainingSet.count) : "");
  w.setText(Id::WeightsFileDisplay, fileTitle(settings.weightsFile));
  w.setText(Id::TestingFileDisplay, flags.testingLoaded ? fileTitle(settings.testFile) : "");
  w.setText(Id::TestingPatterns, flags.testingLoaded ? "Patterns: " + number(session.testingSet.count) : "");

  w.enable(Id::Test, flags.testingLoaded && !running);
  w.enable(Id::Stop, running);
  w.toolbarEnable(Id::Stop, running);
  w.enable(Id::Train, flags.trainingLoaded && !running);
  w.toolbarEnable(Id::Train, flags.trainingLoaded && !running);
  // With no training data and no run, Train is disabled and the toolbar's Stop is shown as
  // checked.
  if (!flags.trainingLoaded && !running) w.toolbarCheck(Id::Stop, true);
  w.enable(Id::SaveWeights, flags.weightsReady && !running);
  for (int id : {Id::TrainingData, Id::LoadWeights, Id::TestingData, Id::HiddenLayers}) w.enable(id, !running);
  w.enableMenuItem(Id::ApplyToFile, networkHasWeights(session) && !running);
}

bool networkHasWeights(const Session& session) { return session.network && session.flags.weightsReady; }

int32_t hiddenLayersField(const Window& w) {
  const std::string text = w.text(Id::HiddenLayers);
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  // The number must reach the end of the text: an empty field and "3x" both give 0. A number too
  // long for strtol saturates and so ends as -1 below.
  if (end == p || *end != '\0') return 0;
  return v < minHiddenLayers || v > maxHiddenLayers ? -1 : static_cast<int32_t>(v);
}

}  // namespace corvalo
