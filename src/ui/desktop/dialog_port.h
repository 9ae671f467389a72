#pragma once
// The port of a session on the desktop: the platform's message boxes, file dialogs and
// progress dialog, owned by the control panel.
#include <functional>

#include "core/session/port.h"

namespace corvalo {

class Window;

class DialogPort final : public Port {
 public:
  // The dialogs' owner is the window `owner` points to at the time they open (none
  // while it is null).
  explicit DialogPort(Window* const& owner) : owner_(owner) {}
  // A Yes/No/Cancel box with the question icon; Cancel is no.
  bool ask(const std::string& text, const std::string& caption) override;
  // An OK box: no icon, the warning icon or the error icon.
  void tell(const std::string& text, const std::string& caption, Tone tone) override;
  // The chooser given by chooseFilesWith (the panel's dialogs), else a plain dialog
  // with the kind's extension.
  std::optional<std::string> chooseFile(FileKind kind, bool saving) override;
  using FileChooser = std::function<std::optional<std::string>(FileKind kind, bool saving)>;
  void chooseFilesWith(FileChooser chooser) { chooser_ = std::move(chooser); }
  std::unique_ptr<Progress> progress(const std::string& caption) override;
  // The out-of-memory box, the save prompts and the end of the process.
  [[noreturn]] void outOfMemory(const std::string& text) override;

 private:
  Window* const& owner_;
  FileChooser chooser_;
};

}  // namespace corvalo
