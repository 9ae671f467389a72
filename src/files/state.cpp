/*
 * Holds the shared network and window pointers, checks the network's shape against the settings,
 * and ends the program when memory runs out.
 */
#include "files/state.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "settings/settings.h"

namespace corvalo {

std::unique_ptr<NeuralNet> network;
Window* mainWindow = nullptr;
Window* errorPlotWindow = nullptr;
Window* networkViewWindow = nullptr;

int32_t truncateBound(float v) {
  if (std::isnan(v)) return 0;
  // As a float this limit is 2^31, so 2147483648 is clamped while the next lower float,
  // 2147483520, still casts. Casting an out-of-range value would be undefined.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool networkFitsSettings() {
  if (!network) return true;
  // Compared first, so that the loop below stays within the network's own layers.
  if (network->getLayerCount() != settings.layerCount) return false;
  for (int32_t i = 0; i < settings.layerCount; ++i)
    if (network->getLayerSizes()[i] != settings.layerSizes[i]) return false;
  return true;
}

namespace {
// The local static is built on first use, so prompts can be set even during another file's static
// initialisation.
std::function<void()>& outOfMemoryPrompts() {
  static std::function<void()> prompts;
  return prompts;
}
}  // namespace

void setOutOfMemoryPrompts(std::function<void()> prompts) {
  outOfMemoryPrompts() = std::move(prompts);
}

void outOfMemoryExit() {
  platform().messageBox(mainWindow,
                        "       Not enough memory for this operation!     \n"
                        "              Corvalo will now exit.             \n"
                        "Try a smaller network or close other applications.",
                        "ERROR", MessageIcon::Error, MessageButtons::Ok);
  // Calling an empty std::function would throw, hence the test.
  if (outOfMemoryPrompts()) outOfMemoryPrompts()();
  platform().exitProcess(-1);
  std::abort();  // exitProcess does not return
}

}  // namespace corvalo
