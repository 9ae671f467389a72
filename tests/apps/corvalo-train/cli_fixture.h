#pragma once
// Runs a command-line trainer in a temporary folder of its own and reads what it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace corvalo::test {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Cli : public ::testing::Test {
 protected:
  // Runs this suite's trainer from inside the temporary folder, or a folder within it; a
  // run that hangs is ended after 60 s (status 124).
  Result run(const std::string& args, const std::string& folder = ".") {
    return runProgram(CORVALO_TRAIN, args, folder);
  }
  // The same with another trainer.
  Result runProgram(const char* program, const std::string& args, const std::string& folder = ".") {
    const std::string cmd = "cd " + quote((dir_ / folder).string()) + " && timeout 60 " + quote(program) + " " + args +
                            " >" + quote((dir_ / "stdout.txt").string()) + " 2>" +
                            quote((dir_ / "stderr.txt").string());
    Result r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir_ / "stdout.txt");
    r.err = slurp(dir_ / "stderr.txt");
    return r;
  }
  // Starts this suite's trainer in the temporary folder without waiting for it, with
  // stdout.txt and stderr.txt as its output.
  pid_t start(const std::vector<std::string>& args) {
    const std::string out = path("stdout.txt").string();
    const std::string err = path("stderr.txt").string();
    std::vector<const char*> argv = {CORVALO_TRAIN};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    fs::remove(err);
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
        _exit(99);
      execv(CORVALO_TRAIN, const_cast<char* const*>(argv.data()));
      _exit(98);
    }
    return child;
  }
  // Waits until the progress line of a process that start() began shows running epochs.
  bool waitForEpochs() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (slurp(path("stderr.txt")).find("epoch ") == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  fs::path path(const std::string& name) const { return dir_ / name; }
  // A file as the trainer's messages name it.
  std::string full(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  // Copies an example file into the temporary folder.
  void example(const std::string& name) { fs::copy_file(fs::path(CORVALO_EXAMPLES_DIR) / name, dir_ / name); }
  // A network file naming the given data files, with the settings the examples use.
  void network(const std::string& name, const std::string& lines) {
    write(name, "[TRAINING] RPROP\r\n[PLOTMEM] 0\r\n[ERRORMARGIN] 0.4\r\n" + lines);
  }

  TempDir scratch_;
  const fs::path dir_ = scratch_.dir();
};

// The key=value pairs of the summary line.
inline std::map<std::string, std::string> summary(const std::string& out) {
  std::map<std::string, std::string> kv;
  std::istringstream in(out);
  std::string pair;
  while (in >> pair) {
    const auto eq = pair.find('=');
    if (eq != std::string::npos) kv[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return kv;
}

inline size_t lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace corvalo::test
