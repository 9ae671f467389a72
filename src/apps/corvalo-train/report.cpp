/*
 * Turns a run's messages into single lines on standard error and remembers the first error and the
 * first captioned warning. reportMessage flattens the text, drops a file error the text does not
 * name, and only then looks for the file concerned. firstProblem hands back what was kept and is
 * empty until such a message has come. The remembered problems and the noted file names last as
 * long as the process.
 */
#include "apps/corvalo-train/report.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "apps/corvalo-train/options.h"
#include "core/formats/file_error.h"
#include "core/formats/state.h"  // messageFileName
#include "core/settings/profile.h"

namespace corvalo {

namespace {

std::optional<RunProblem> firstError;
std::optional<RunProblem> firstBox;
std::vector<std::string> runFiles;

void print(const char* kind, const std::string& text) {
  std::fprintf(stderr, "%s: %s: %s\n", kCliName, kind, text.c_str());
}

std::string fullName(const std::string& name) {
  if (name.empty()) return name;
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  return ec ? name : full.lexically_normal().string();
}

// The file a message is about: the one whose open or write failed, else the known
// file whose name (as messages give it) is the longest found in the text.
std::string fileOf(const std::string& text, const std::optional<FileError>& error,
                   const std::vector<std::string>& files) {
  if (error) return fullName(error->path);
  // Of two files shown as xor.net and big-xor.net, a text about the second contains both names, so
  // the longer match wins. On equal lengths the earlier candidate stays, which puts the noted run
  // files ahead of `files`.
  std::vector<std::string> candidates = runFiles;
  candidates.insert(candidates.end(), files.begin(), files.end());
  std::string best;
  size_t bestLength = 0;
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    const std::string shown = messageFileName(c);
    if (shown.size() > bestLength && text.find(shown) != std::string::npos) {
      best = c;
      bestLength = shown.size();
    }
  }
  return fullName(best);
}

// The message on one line, with the reason of a failed open or write of a file it names.
std::string oneLine(const std::string& message, std::optional<FileError>& error) {
  std::string text = message;
  for (char& c : text)
    if (c == '\n') c = ' ';
  // The reset reaches the caller's error too: reportMessage then passes none to fileOf, which
  // searches the text instead of blaming a file the text does not mention.
  if (error && text.find(messageFileName(error->path)) == std::string::npos) error.reset();
  if (error) text += " (" + error->reason + ")";
  return text;
}

bool isWarning(const std::string& caption) { return caption == profile.programTitle; }

}  // namespace

void reportMessage(const std::string& message, const std::string& caption, const std::vector<std::string>& files,
                   std::optional<FileError> error) {
  const std::string text = oneLine(message, error);
  const bool warning = isWarning(caption);
  auto& first = warning ? firstBox : firstError;
  if (!first) first = RunProblem{text, fileOf(text, error, files)};
  print(warning ? "warning" : "error", text);
}

std::string messageLine(const std::string& message, const std::string& caption, std::optional<FileError> error) {
  return std::string(kCliName) + ": " + (isWarning(caption) ? "warning" : "error") + ": " + oneLine(message, error) +
         "\n";
}

void reportError(const std::string& text) {
  if (!firstError) firstError = RunProblem{text, fileOf(text, std::nullopt, {})};
  print("error", text);
}

void reportWarning(const std::string& text) { print("warning", text); }

void noteRunFile(const std::string& name) {
  if (!name.empty()) runFiles.push_back(name);
}

// An error wins even over a warning box that came before it. Lines from reportWarning are not
// kept, so they can't turn up here.
std::optional<RunProblem> firstProblem() { return firstError ? firstError : firstBox; }

}  // namespace corvalo
