#pragma once
// The port of a session on the desktop: the platform's message boxes, file dialogs and
// progress dialog, owned by the session's window.
#include "core/session/port.h"
#include "core/session/session.h"

namespace corvalo {

class DialogPort final : public Port {
 public:
  // The dialogs' owner is `session`'s window at the time they open.
  explicit DialogPort(const Session& session) : session_(session) {}
  // A Yes/No/Cancel box with the question icon; Cancel is no.
  bool ask(const std::string& text, const std::string& caption) override;
  // An OK box: no icon, the warning icon or the error icon.
  void tell(const std::string& text, const std::string& caption, Tone tone) override;
  std::optional<std::string> chooseFile(FileKind kind, bool saving) override;
  std::unique_ptr<Progress> progress(const std::string& caption) override;

 private:
  const Session& session_;
};

}  // namespace corvalo
