#pragma once
// What every reader fuzzer shares: a headless platform with a main window holding the
// controls the readers touch, a fresh program state per input, and the input written to
// a temporary file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/session/files.h"
#include "core/session/session.h"
#include "ui/desktop/dialog_port.h"
#include "ui/platform/headless/headless.h"
#include "ui/resources/ids.h"

namespace corvalo::test {

inline constexpr ControlTemplate kControls[] = {
    {Id::TrainingFileDisplay, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::TrainingPatterns, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::WeightsFileDisplay, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::SaveWeights, ControlKind::PushButton, "", 0, 0, 10, 10},
    {Id::TestingFileDisplay, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::TestingPatterns, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::Test, ControlKind::PushButton, "", 0, 0, 10, 10},
    {Id::Train, ControlKind::PushButton, "", 0, 0, 10, 10},
    {Id::Stop, ControlKind::PushButton, "", 0, 0, 10, 10},
    {Id::HiddenLayers, ControlKind::Edit, "1", 0, 0, 10, 10},
    {Id::Inputs, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::Outputs, ControlKind::Display, "", 0, 0, 10, 10},
    {Id::Hidden1 + 0, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 1, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 2, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 3, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1 + 4, ControlKind::Edit, "", 0, 0, 10, 10},
    {Id::Hidden1Label + 0, ControlKind::Label, "", 0, 0, 10, 10},
    {Id::Hidden1Label + 1, ControlKind::Label, "", 0, 0, 10, 10},
    {Id::Hidden1Label + 2, ControlKind::Label, "", 0, 0, 10, 10},
    {Id::Hidden1Label + 3, ControlKind::Label, "", 0, 0, 10, 10},
    {Id::Hidden1Label + 4, ControlKind::Label, "", 0, 0, 10, 10},
};
inline constexpr ToolbarButton kToolbar[] = {
    {Id::Train, 15, true, true, "Train"},
    {Id::Stop, 16, true, true, "Stop"},
};
inline constexpr DialogTemplate kPanel{"FuzzPanel", "Corvalo32", 0, 0, 300, 200, "", 8, kControls, {}, kToolbar};

class Harness {
 public:
  Harness() {
    setPlatform(&hp_);
    window_ = hp_.createDialogWindow(kPanel, nullptr);
    owner_ = window_.get();
    char name[] = "/tmp/corvalo-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path_ = name;
  }
  ~Harness() { std::remove(path_.c_str()); }

  // A fresh state and the input as a file; returns the file's path.
  const std::string& prepare(const uint8_t* data, size_t size) {
    session.network.reset();
    releasePatterns(session.trainingSet);
    releasePatterns(session.testingSet);
    resetSettings(session.settings, session.flags);
    hp_.messages.clear();
    hp_.cursorHistory.clear();
    hp_.progressUpdates.clear();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path_;
  }

  // After every reader the cursor is an arrow again.
  void check() const {
    if (hp_.cursor != Cursor::Arrow) std::abort();
  }

  HeadlessPlatform& platform() { return hp_; }

  // The session the readers read into, telling through the desktop's dialogs.
  Session session{&dialogs_};

 private:
  Window* owner_ = nullptr;
  DialogPort dialogs_{owner_};
  HeadlessPlatform hp_;
  std::unique_ptr<Window> window_;
  std::string path_;
};

inline Harness& harness() {
  static Harness h;
  return h;
}

}  // namespace corvalo::test

namespace corvalo {
// The harness's session and its parts by the names the targets use.
inline Session& session = test::harness().session;
inline TrainingSettings& settings = session.settings;
inline PanelFlags& flags = session.flags;
inline std::unique_ptr<NeuralNet>& network = session.network;
inline PatternSet& trainingSet = session.trainingSet;
inline PatternSet& testingSet = session.testingSet;
}  // namespace corvalo
