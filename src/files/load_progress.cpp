/*
 * Turns byte counts into dialog updates, each setting the threshold for the next; without a
 * dialog, loading simply continues.
 */
#include "files/load_progress.h"

#include <filesystem>
#include <system_error>

#include "files/state.h"

namespace corvalo {

LoadProgress::LoadProgress(const std::string& fileName)
    : dialog_(platform().createProgressDialog(mainWindow, "Loading " + fileTitle(fileName))) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  if (!error) bytes_ = size;
}

bool LoadProgress::report(uint64_t done, const std::string& text) {
  next_ = done + kStep;
  if (!dialog_) return true;
  // In a 4 MiB file, 2 MiB into the second pass is 6 of 8, so 75.
  const uint64_t all = 2 * bytes_;
  const int percent = all == 0 ? 0 : static_cast<int>(done >= all ? 100 : done * 100 / all);
  return dialog_->update(text, percent);
}

}  // namespace corvalo
