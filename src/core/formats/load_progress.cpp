/*
 * Measures the file at the start of a load and passes progress on to the display; a size that
 * cannot be had stays 0, which keeps the counting pass at 0 %.
 */
#include "core/formats/load_progress.h"

#include <filesystem>
#include <system_error>

#include "core/formats/file_names.h"

namespace corvalo {

LoadProgress::LoadProgress(ProgressDisplay* display, const std::string& fileName)
    : dialog_(display ? display->progress("Loading " + fileTitle(fileName)) : nullptr) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  if (!error) bytes_ = size;
}

bool LoadProgress::report(uint64_t done, const std::string& text, int percent) {
  next_ = done + kStep;
  // Without a dialog nobody can cancel, so the load goes on.
  if (!dialog_) return true;
  return dialog_->update(text, percent);
}

}  // namespace corvalo
