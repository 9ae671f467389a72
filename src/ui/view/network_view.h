#pragma once
// The network view: the current network drawn layer by layer, every weight and bias
// line coloured by the colour scale, with a legend at the left edge. Created hidden with
// the NET_MENU menu; closing only hides it.
#include <cstdint>

#include "ui/platform/platform.h"

namespace corvalo {

// Commands of the view's menu.
namespace ViewCommand {
inline constexpr int Close = 24338;
inline constexpr int Weights = 9103;
inline constexpr int LearningRates = 9104;
inline constexpr int Colors = 9101;
inline constexpr int SaveImage = 24339;
inline constexpr int Hinton = 9105;
inline constexpr int HideSmallWeights = 9106;
inline constexpr int FitToWindow = 9108;
inline constexpr int ShowNames = 9109;
inline constexpr int SevenColors = 9110;
inline constexpr int ContinuousScale = 9111;
// The keyboard's zoom, about the window's centre.
inline constexpr int ZoomIn = 9112;
inline constexpr int ZoomOut = 9113;
// The list of layers to show: LayerList + 0 is every layer, LayerList + i the weights
// into layer i alone.
inline constexpr int LayerList = 9120;
}  // namespace ViewCommand

// What the lines stand for.
inline constexpr int32_t kWeightsMode = 1;
inline constexpr int32_t kLearningRatesMode = 2;
inline constexpr int32_t kHintonMode = 3;  // one layer's weights as squares

// Window procedure of the network view. User1 is the refresh request of a training run:
// it recolours the lines in place (the worker waits in its send meanwhile). The wheel
// zooms about the pointer (View > Zoom In and Zoom Out, Ctrl++ and Ctrl+-, about the
// window's centre), dragging pans, a double click fits the network to the window.
intptr_t networkViewProc(Window& w, const Message& m);

// Returns the view's own state to that of program start and closes its colour dialogs
// (for tests, which share one process).
void resetNetworkView();

}  // namespace corvalo
