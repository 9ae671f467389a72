/*
 * Turns a window's drawing into a PNG file by having the caller paint it again on an off-screen
 * canvas. The name is asked for first, because its ending decides the canvas size. A cancelled
 * dialog ends quietly, while a canvas that cannot be made and a failed save both lead to the same
 * warning.
 */
#include "ui/view/image_export.h"

#include <string>

#include "core/settings/ascii.h"
#include "core/settings/profile.h"

namespace corvalo {

namespace {

constexpr FileDialogSpec::Filter kPngFilters[] = {{"PNG Images (*.png)", "*.png"}};

}  // namespace

int32_t imageScaleFor(const std::string& fileName) {
  constexpr std::string_view suffix = "@2x.png";
  // With a shorter name the subtraction below would wrap around and substr would throw.
  if (fileName.size() < suffix.size()) return 1;
  const std::string_view tail = std::string_view(fileName).substr(fileName.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i)
    if (lowerAscii(tail[i]) != suffix[i]) return 1;
  return 2;
}

std::optional<std::string> askFileToWrite(Window& w, std::span<const FileDialogSpec::Filter> filters,
                                          const char* extension, const char* title, const char* suggestedName) {
  FileDialogSpec spec;
  spec.filters = filters;
  spec.defaultExtension = extension;
  spec.title = title;
  spec.pathMustExist = true;
  spec.overwritePrompt = true;
  spec.initialName = suggestedName;
  spec.folder = outputFolder();
  return platform().saveFileDialog(&w, spec);
}

void sayNotWritten(Window& w, const std::string& fileName) {
  platform().messageBox(&w, "Could not write file " + fileTitle(fileName) + "!", profile.programTitle,
                        MessageIcon::Warning, MessageButtons::Ok);
}

bool saveWindowImage(Window& w, const char* suggestedName, const PaintInto& paint) {
  const std::optional<std::string> name = askFileToWrite(w, kPngFilters, "png", "Save Image", suggestedName);
  if (!name) return false;
  const int32_t scale = imageScaleFor(*name);
  const Rect client = w.client();
  // A client area of 400 x 300 gives 800 x 600 pixels at scale 2.
  const int32_t width = client.width() * scale, height = client.height() * scale;
  std::unique_ptr<ImageCanvas> image = platform().createImage(width, height);
  if (image) {
    paint(*image, width, height);
    if (image->savePng(*name)) {
      noteFileWritten(*name);
      return true;
    }
  }
  sayNotWritten(w, *name);
  return false;
}

}  // namespace corvalo
