#pragma once
// View > Decision Surface, for a network of two inputs: the network's answer over the
// plane of its inputs (for classes the colour of the class it picks, shaded by how sure
// it is; for one output a diverging scale), with the training patterns on top in the
// colours of their classes. During a run it is redrawn from copies of the weights taken
// while the worker waits, at most as often as keeps the window responsive. Made at its
// first showing; closing only hides it.
#include <chrono>
#include <cstdint>

#include "ui/platform/platform.h"

namespace corvalo {

// Commands of the window's menu (resources: surfaceMenu()).
namespace SurfaceCommand {
inline constexpr int Close = 9301;
inline constexpr int SaveImage = 9302;
inline constexpr int ShowPatterns = 9303;
}  // namespace SurfaceCommand

// The redraw that follows a copy taken during a run.
inline constexpr int kSurfaceRedrawTimer = 1;
// The shortest time between two copies during a run.
inline constexpr std::chrono::milliseconds kSurfaceInterval{100};

// Window procedure. User1 is a run's refresh request (the worker waits meanwhile): it
// takes a copy of the weights when one is due and asks for a redraw.
intptr_t decisionSurfaceProc(Window& w, const Message& m);

// The window, made hidden beside `owner` at the first call; null when it cannot be made.
Window* makeDecisionSurface(Window& owner);
// Shows the window (made at the first call) with the network as it is.
void showDecisionSurface(Window& owner);
// Where the window first opens and its size (at most `width` x `height`; its frame adds
// `chrome`): beside the main window's frame `main` within the work area `area`, never over
// it. Left of it first, as the error plot and the network view open to its right; else
// right of it, else below it; else smaller on the side with the most room; only without
// room anywhere at the area's right edge, over the main window.
Rect placeSurfaceBeside(const Rect& main, int32_t width, int32_t height, int32_t chrome, const Rect& area);
// The window, or null before its first showing.
Window* decisionSurfaceWindow();
// Redraws a shown window from the network; only where nothing changes the network.
void refreshDecisionSurface();
// Destroys the window and forgets its state (the end of the program; tests).
void closeDecisionSurface();

// Where the last picture put its plane, for tests and the pointer: the plot area in
// client pixels and the ranges of the two inputs in the network's units.
struct SurfaceFrame {
  Rect plot{};
  double xLow = 0.0, xHigh = 1.0;  // input 1, left to right
  double yLow = 0.0, yHigh = 1.0;  // input 2, bottom to top
  int32_t cell = 0;                // pixels per computed square; 0: no surface drawn
};
const SurfaceFrame& decisionSurfaceFrame();
// The pixel of a point of the plane (network units) in that frame.
Point surfacePixel(const SurfaceFrame& frame, double x, double y);

}  // namespace corvalo
