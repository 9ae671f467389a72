/*
 * Finds out whether a file the run writes is also one it reads or writes under another option.
 * outputFiles expands the options into the files they produce, and sameFileClash turns names into
 * identities and compares them. The answer reflects the disk at the time of the call, so it
 * belongs before the first output is written.
 */
#include "apps/corvalo-train/same_file.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/export/export_model.h"
#include "core/formats/csv/scaling.h"

namespace corvalo {

namespace {

struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path path;  // absolute, links resolved as far as the name exists

  bool operator==(const Identity& o) const {
    // `path` stays empty for an existing file, so it is compared only when neither exists.
    if (exists != o.exists) return false;
    return exists ? device == o.device && inode == o.inode : path == o.path;
  }
};

Identity identityOf(const std::string& name) {
  Identity id;
  struct stat st {};
  // stat follows symbolic links, so a link and its target, like two hard links, get the same
  // identity.
  if (::stat(name.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  if (ec) {
    id.path = std::filesystem::path(name).lexically_normal();
    return id;
  }
  // Resolves the part of the path that exists: with /a/link pointing to /b, a new /a/link/x.net
  // becomes /b/x.net and matches that name.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(full, ec);
  id.path = ec ? full.lexically_normal() : resolved;
  return id;
}

}  // namespace

std::vector<RunFile> outputFiles(const CliOptions& options) {
  std::vector<RunFile> files;
  for (const OutputTarget& t : outputTargets(options)) {
    if (!*t.file) continue;
    const std::string& name = **t.file;
    const std::string option = t.option;
    files.push_back({option, name});
    // A name ending in ".h" is the export's own refusal.
    if (option == "--export-c" && headerNameFor(name) != name)
      files.push_back({option + " (its header)", headerNameFor(name)});
    if (option == "--save-network") files.push_back({option + " (its scale file)", scaleFileNameFor(name)});
    if (option == "--save-best" && !bestWeightsFile(name).empty()) {
      files.push_back({option + " (its weights file)", bestWeightsFile(name)});
      files.push_back({option + " (its scale file)", scaleFileNameFor(name)});
    }
  }
  return files;
}

std::optional<std::string> sameFileClash(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs) {
  std::vector<Identity> out;
  for (const RunFile& f : outputs) out.push_back(identityOf(f.name));
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Starting at i + 1 compares each pair of outputs once and no output with itself. Inputs are
    // not compared with one another, as reading a file twice loses nothing.
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (out[i] == out[j])
        return outputs[i].role + " and " + outputs[j].role + " name the same file " + outputs[i].name;
    for (const RunFile& in : inputs)
      if (out[i] == identityOf(in.name))
        return outputs[i].role + " and " + in.role + " name the same file " + outputs[i].name;
  }
  return std::nullopt;
}

}  // namespace corvalo
