#pragma once
// Saving what a window draws as a PNG file, for the error plot and the network view.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "ui/platform/platform.h"

namespace corvalo {

// Draws a picture of width x height pixels on a canvas.
using PaintInto = std::function<void(Canvas&, int32_t width, int32_t height)>;

// Asks for a PNG file name (suggesting `suggestedName`) and writes `paint` drawn at the
// window's client size, or at twice that size when the name ends in "@2x.png". Tells
// the user when the file could not be written. False when nothing was written.
bool saveWindowImage(Window& w, const char* suggestedName, const PaintInto& paint);

// Asks where to write a file of one kind (the save dialog with its filters, default
// extension, title and suggested name); nullopt when the user cancels.
std::optional<std::string> askFileToWrite(Window& w, std::span<const FileDialogSpec::Filter> filters,
                                          const char* extension, const char* title, const char* suggestedName);

// Tells the user that `fileName` could not be written.
void sayNotWritten(Window& w, const std::string& fileName);

// 2 for a file name ending in "@2x.png" (any letter case), else 1.
int32_t imageScaleFor(const std::string& fileName);

}  // namespace corvalo
