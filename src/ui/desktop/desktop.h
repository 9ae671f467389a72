#pragma once
// The desktop's one session and the windows that show it. The windows name the parts of
// that session as below; each name refers into the one session.
#include <memory>
#include <optional>
#include <string>

#include "core/session/session.h"

namespace corvalo {

class Window;

extern Session desktop;
class DialogPort;
// The desktop session's port.
DialogPort& desktopPort();

inline std::unique_ptr<NeuralNet>& network = desktop.network;
inline TrainingSettings& settings = desktop.settings;
inline PanelFlags& flags = desktop.flags;
inline PatternSet& trainingSet = desktop.trainingSet;
inline PatternSet& testingSet = desktop.testingSet;
inline std::optional<Scaling>& currentScaling = desktop.currentScaling;
inline std::optional<Scaling>& testingScaling = desktop.testingScaling;
inline TrainingRun& trainingRun = desktop.trainingRun;
inline ErrorHistory& errorHistory = desktop.errorHistory;
inline std::string& networkFileName = desktop.networkFileName;

// The control panel (the session's window); the error plot and the network view. Set
// by start-up; null until the windows exist.
extern Window* mainWindow;
extern Window* errorPlotWindow;
extern Window* networkViewWindow;

}  // namespace corvalo
