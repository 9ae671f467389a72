#include "apps/corvalo-train/report.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "apps/corvalo-train/options.h"
#include "core/formats/file_error.h"
#include "ui/panel/panel.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"

namespace corvalo {

namespace {

std::optional<Problem> firstError;
std::optional<Problem> firstBox;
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
std::string fileOf(const std::string& text, const std::optional<FileError>& error) {
  if (error) return fullName(error->path);
  std::vector<std::string> candidates = runFiles;
  for (const std::string* name :
       {&networkFileName, &settings.trainingFile, &settings.testFile, &settings.weightsFile, &settings.outputFile})
    candidates.push_back(*name);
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

}  // namespace

void reportMessage(const ShownMessage& message) {
  std::string text = message.text;
  for (char& c : text)
    if (c == '\n') c = ' ';
  auto error = takeFileError();
  if (error && text.find(messageFileName(error->path)) == std::string::npos) error.reset();
  const std::string file = fileOf(text, error);
  if (error) text += " (" + error->reason + ")";
  const bool warning = message.caption == profile.programTitle;
  auto& first = warning ? firstBox : firstError;
  if (!first) first = Problem{text, file};
  print(warning ? "warning" : "error", text);
}

void reportError(const std::string& text) {
  if (!firstError) firstError = Problem{text, fileOf(text, std::nullopt)};
  print("error", text);
}

void reportWarning(const std::string& text) { print("warning", text); }

void noteRunFile(const std::string& name) {
  if (!name.empty()) runFiles.push_back(name);
}

std::optional<Problem> firstProblem() { return firstError ? firstError : firstBox; }

}  // namespace corvalo
