#include "apps/corvalo-train/trials.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvalo-train/json.h"
#include "apps/corvalo-train/report.h"
#include "apps/corvalo-train/stop_signals.h"
#include "apps/corvalo-train/trial_table.h"
#include "core/engine/run/run_threads.h"

extern char** environ;

namespace corvalo {

namespace {

struct Child {
  pid_t pid = -1;
  int fd = -1;
  int errFd = -1;  // its standard error, told only when the trial fails
  size_t index = 0;  // trial number
  std::string out;
};

// What a trial wrote on standard error.
std::string messagesOf(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

// The arguments of one trial: the options that shape a run, with its seed, and its
// share of the cores (the threads change no result).
std::vector<std::string> trialArguments(const CliOptions& o, uint32_t seed, uint32_t threads) {
  std::vector<std::string> args = {"corvalo-train", o.networkFile, "--seed", std::to_string(seed),
                                   "--json", "--quiet"};
  if (o.epochs) args.insert(args.end(), {"--epochs", std::to_string(*o.epochs)});
  if (o.method) args.insert(args.end(), {"--method", *o.method});
  if (o.keepBest) args.emplace_back("--keep-best");
  if (o.patience) args.insert(args.end(), {"--patience", std::to_string(*o.patience)});
  args.insert(args.end(), {"--threads", std::to_string(o.threads.value_or(threads))});
  return args;
}

// A trial ends with its parent, however the parent ends: alone it would train on to its
// epoch limit. `mask` is the signal mask the trial starts with.
bool spawnTrial(const CliOptions& o, uint32_t seed, uint32_t threads, const sigset_t& mask, Child& child) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The warnings every trial gives have been told by the check before the first.
  const int errFd = memfd_create("trial-messages", MFD_CLOEXEC);
  std::vector<std::string> args = trialArguments(o, seed, threads);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  child.pid = fork();
  if (child.pid == 0) {
    // Only calls that are safe after fork until the exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent ended before the line above
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    dup2(fds[1], STDOUT_FILENO);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    execve("/proc/self/exe", argv.data(), environ);
    _exit(127);
  }
  const int error = errno;
  close(fds[1]);
  if (child.pid < 0) {
    close(fds[0]);
    if (errFd >= 0) close(errFd);
    reportError(std::string("cannot start a trial: ") + std::strerror(error));
    return false;
  }
  child.fd = fds[0];
  child.errFd = errFd;
  return true;
}

std::optional<TrialResult> resultOf(const Child& child, uint32_t seed) {
  const nlohmann::json doc = nlohmann::json::parse(child.out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("summary")) return std::nullopt;
  nlohmann::json entry = doc["summary"];
  entry["seed"] = seed;
  return trialFromJson(entry);
}

}  // namespace

int runTrials(const CliOptions& o) {
  const uint32_t n = *o.trials;
  const uint32_t first = o.seed.value_or(1u);
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t jobs = o.jobs ? *o.jobs : (cores > 0 ? cores : 1);
  const uint32_t threads = static_cast<uint32_t>(std::clamp<size_t>(cores / jobs, 1, kMaxRunThreads));

  // The stop signals (caught since the check, so that one during it starts no trial)
  // arrive only while the loop waits in ppoll, so that none is missed between a look at
  // them and the wait. The first is passed on to the trials once.
  sigset_t stopSet, waitMask;
  sigemptyset(&stopSet);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSet, s);
  sigprocmask(SIG_BLOCK, &stopSet, &waitMask);
  bool passedOn = false;

  std::vector<std::optional<TrialResult>> results(n);
  std::vector<Child> active;
  size_t next = 0;
  size_t printed = 0;
  bool failed = false;
  if (!o.json) std::fputs(trialHeader().c_str(), stdout);
  while (true) {
    while (!failed && stopSignal() == 0 && next < n && active.size() < jobs) {
      Child child;
      child.index = next;
      if (!spawnTrial(o, first + static_cast<uint32_t>(next), threads, waitMask, child)) {
        failed = true;
        break;
      }
      ++next;
      active.push_back(std::move(child));
    }
    if (active.empty()) break;

    std::vector<pollfd> fds;
    for (const Child& c : active) fds.push_back({c.fd, POLLIN, 0});
    if (ppoll(fds.data(), fds.size(), nullptr, &waitMask) < 0) {
      // The trials end their epoch and report. One that had the signal too (Ctrl-C
      // reaches the whole process group) counts the two as one.
      if (errno == EINTR && stopSignal() != 0 && !passedOn) {
        passedOn = true;
        for (const Child& c : active) kill(c.pid, stopSignal());
      }
      continue;
    }
    for (size_t k = fds.size(); k-- > 0;) {
      if (fds[k].revents == 0) continue;
      Child& c = active[k];
      char buffer[4096];
      const ssize_t got = read(c.fd, buffer, sizeof buffer);
      if (got > 0) {
        c.out.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      close(c.fd);
      int status = 0;
      while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
      }
      const uint32_t seed = first + static_cast<uint32_t>(c.index);
      results[c.index] = resultOf(c, seed);
      const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (c.errFd >= 0) {
        if (!ended || !results[c.index]) std::fputs(messagesOf(c.errFd).c_str(), stderr);
        close(c.errFd);
      }
      if (!results[c.index]) {
        reportError("the trial with seed " + std::to_string(seed) + " gave no result");
        failed = true;
      }
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Lines in seed order, whichever trial ends first.
    while (!o.json && printed < n && results[printed]) {
      std::fputs(trialLine(*results[printed]).c_str(), stdout);
      std::fflush(stdout);
      ++printed;
    }
  }
  restoreStopSignals();
  sigprocmask(SIG_SETMASK, &waitMask, nullptr);

  std::vector<TrialResult> done;
  for (const auto& r : results)
    if (r) done.push_back(*r);
  // A stop signal starts no more trials: say how many of those asked never ran.
  const bool cut = stopSignal() != 0 && next < n;
  if (o.json) {
    nlohmann::json doc = trialsJson(done);
    doc["table"]["asked"] = n;
    if (failed) doc["error"] = errorJson(1);
    std::printf("%s\n", doc.dump().c_str());
  } else {
    for (; printed < n; ++printed)
      if (results[printed]) std::fputs(trialLine(*results[printed]).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(closingTable(done).c_str(), stdout);
    if (cut)
      std::printf("%zu of the %u trials asked ran; the stop signal started none of the other %zu\n", next, n,
                  static_cast<size_t>(n) - next);
  }
  return failed ? 1 : 0;
}

}  // namespace corvalo
