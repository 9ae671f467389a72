#pragma once
// The session's only way to a person: a yes/no question, a problem or a warning to
// tell, a file to choose, and the progress of a long step with Cancel. The desktop
// answers with its dialogs, corvalo-train with its lines and "no", tests with a script.
#include <memory>
#include <optional>
#include <string>

#include "core/formats/problem.h"
#include "core/formats/progress.h"
#include "core/settings/settings.h"

namespace corvalo {

class Port : public ProgressDisplay {
 public:
  // True for yes.
  virtual bool ask(const std::string& text, const std::string& caption) = 0;
  virtual void tell(const std::string& text, const std::string& caption, Tone tone) = 0;
  // A problem; a port that adds the system's reason for a file (problem.fileError) tells
  // it its own way.
  virtual void tellProblem(const Problem& problem) { tell(problem.text, problem.caption, problem.tone); }
  // The memory ran out in the middle of a step (`text` says so); what was loaded is as
  // it was. The desktop ends after its save prompts, as its text says.
  virtual void outOfMemory(const std::string& text) { tell(text, "ERROR", Tone::Error); }
  // A file of `kind` to read, or to write when `saving`; none when the person declined.
  virtual std::optional<std::string> chooseFile(FileKind kind, bool saving) = 0;
  // progress(caption): the progress of a step, shown until the object goes; null: none.
};

}  // namespace corvalo
