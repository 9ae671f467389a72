#pragma once
// Where a long read tells how far it is, and learns that the person cancelled it.
#include <memory>
#include <string>

namespace corvalo {

class Progress {
 public:
  virtual ~Progress() = default;
  // The step has come to `text`, `percent` of it done; false once the person cancelled.
  virtual bool update(const std::string& text, int percent) = 0;
};

// What shows a step's progress (a session's port); a reader asks for it only once it
// knows that it has a file's data to read.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // The progress of a step called `caption`, shown until the object goes; null: none.
  virtual std::unique_ptr<Progress> progress(const std::string& caption) = 0;
};

}  // namespace corvalo
