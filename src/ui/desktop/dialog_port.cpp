/*
 * Turns a session's questions, messages, file choices and progress into platform dialogs, owned by
 * whatever window owner_ refers to at that moment. ask, tell and chooseFile hold an ArrowMeanwhile
 * until their answer is back, while progress hands out a wrapper that forwards updates to the
 * platform's dialog.
 */
#include "ui/desktop/dialog_port.h"

#include "ui/desktop/out_of_memory.h"
#include "ui/desktop/wait_cursor.h"
#include "ui/platform/platform.h"

namespace corvalo {

namespace {

class DialogProgress final : public Progress {
 public:
  explicit DialogProgress(std::unique_ptr<ProgressDialog> dialog) : dialog_(std::move(dialog)) {}
  bool update(const std::string& text, int percent) override { return dialog_->update(text, percent); }

 private:
  // Sole owner: destroying the Progress destroys the dialog with it.
  std::unique_ptr<ProgressDialog> dialog_;
};

const char* extensionOf(FileKind kind) {
  switch (kind) {
    case FileKind::Network: return "net";
    case FileKind::TrainingData: return "trn";
    case FileKind::Weights: return "wts";
    case FileKind::Output: return "out";
    case FileKind::TestingData: return "tst";
  }
  // Reached only by a value outside the cases above.
  return nullptr;
}

}  // namespace

bool DialogPort::ask(const std::string& text, const std::string& caption) {
  const ArrowMeanwhile arrow;
  return platform().messageBox(owner_, text, caption, MessageIcon::Question, MessageButtons::YesNoCancel) ==
         Answer::Yes;
}

void DialogPort::tell(const std::string& text, const std::string& caption, Tone tone) {
  const MessageIcon icon = tone == Tone::Error     ? MessageIcon::Error
                           : tone == Tone::Warning ? MessageIcon::Warning
                                                   : MessageIcon::None;
  const ArrowMeanwhile arrow;
  platform().messageBox(owner_, text, caption, icon, MessageButtons::Ok);
}

std::optional<std::string> DialogPort::chooseFile(FileKind kind, bool saving) {
  const ArrowMeanwhile arrow;
  // An installed chooser replaces the plain dialog entirely, so the spec below is not built.
  if (chooser_) return chooser_(kind, saving);
  FileDialogSpec spec;
  spec.defaultExtension = extensionOf(kind);
  // Opening demands an existing file; saving accepts a new name and asks before replacing an old
  // file.
  spec.fileMustExist = !saving;
  spec.pathMustExist = true;
  spec.overwritePrompt = saving;
  return saving ? platform().saveFileDialog(owner_, spec) : platform().openFileDialog(owner_, spec);
}

std::unique_ptr<Progress> DialogPort::progress(const std::string& caption) {
  std::unique_ptr<ProgressDialog> dialog = platform().createProgressDialog(owner_, caption);
  // Passes the null on to the caller, because DialogProgress::update uses its dialog unchecked.
  if (!dialog) return nullptr;
  return std::make_unique<DialogProgress>(std::move(dialog));
}

// The text is ignored, and outOfMemoryExit must not return, as this method is declared noreturn.
void DialogPort::outOfMemory(const std::string&) { outOfMemoryExit(owner_); }

}  // namespace corvalo
