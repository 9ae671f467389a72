/*
 * Repeats one training run with consecutive seeds, each in a child process of this same
 * executable, and gathers the results. runTrials keeps up to `jobs` children going, waits on their
 * output pipes with poll, and at the end of a pipe reaps the child and parses its JSON. Results
 * are stored by trial number, so lines come out in seed order however the trials finish. A failure
 * or Ctrl-C stops new trials, while those already running are still collected.
 */
#include "cli/trials.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

#include "cli/report.h"
#include "cli/trial_table.h"
#include "engine/run/run_threads.h"

extern char** environ;

namespace corvalo {

namespace {

// The handler does no more than set this flag; the loop in runTrials acts on it.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onTrialInterrupt(int) { interrupted = 1; }

// A running trial. Nothing here cleans up by itself: runTrials must close fd and wait for pid
// before dropping the entry.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  size_t index = 0;  // trial number
  std::string out;
};

// The arguments of one trial: the options that shape a run, with its seed, and its
// share of the cores (the threads change no result).
std::vector<std::string> trialArguments(const CliOptions& o, uint32_t seed, uint32_t threads) {
  std::vector<std::string> args = {"corvalo-train", o.networkFile, "--seed", std::to_string(seed),
                                   "--json", "--quiet"};
  if (o.epochs) args.insert(args.end(), {"--epochs", std::to_string(*o.epochs)});
  if (o.method) args.insert(args.end(), {"--method", *o.method});
  if (o.keepBest) args.emplace_back("--keep-best");
  if (o.patience) args.insert(args.end(), {"--patience", std::to_string(*o.patience)});
  // A --threads given by the user goes to each trial unchanged; otherwise the trial gets its
  // computed share.
  args.insert(args.end(), {"--threads", std::to_string(o.threads.value_or(threads))});
  return args;
}

bool spawnTrial(const CliOptions& o, uint32_t seed, uint32_t threads, Child& child) {
  int fds[2];
  // Close-on-exec keeps a trial from inheriting the pipes of others, where a stray write end would
  // hold back their end of file. The copy made on standard output does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> args = trialArguments(o, seed, threads);
  std::vector<char*> argv;
  // These pointers lead into args, which must stay unchanged until posix_spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int failed = posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end, or read would never report the end of the child's
  // output.
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    reportError(std::string("cannot start a trial: ") + std::strerror(failed));
    return false;
  }
  child.fd = fds[0];
  return true;
}

std::optional<TrialResult> resultOf(const Child& child, uint32_t seed) {
  // With exceptions turned off, broken or empty output gives a discarded value, which becomes "no
  // result" here.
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
  // Added in 64 bits so the sum cannot wrap: a first seed of 4294967290 allows 6 trials, and 7 are
  // refused.
  if (static_cast<uint64_t>(first) + n - 1 > UINT32_MAX) {
    reportError("--seed " + std::to_string(first) + " --trials " + std::to_string(n) + ": the seeds do not fit 32 bits");
    return 2;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t jobs = o.jobs ? *o.jobs : (cores > 0 ? cores : 1);
  // Shares the cores among the jobs, with at least one thread each: 8 cores and 3 jobs give 2
  // threads, 4 cores and 8 jobs give 1.
  const uint32_t threads = static_cast<uint32_t>(std::clamp<size_t>(cores / jobs, 1, kMaxRunThreads));

  struct sigaction action {};
  action.sa_handler = onTrialInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  interrupted = 0;

  std::vector<std::optional<TrialResult>> results(n);
  std::vector<Child> active;
  size_t next = 0;
  size_t printed = 0;
  bool failed = false;
  if (!o.json) std::fputs(trialHeader().c_str(), stdout);
  while (true) {
    while (!failed && !interrupted && next < n && active.size() < jobs) {
      Child child;
      child.index = next;
      if (!spawnTrial(o, first + static_cast<uint32_t>(next), threads, child)) {
        failed = true;
        break;
      }
      ++next;
      active.push_back(std::move(child));
    }
    // Reached with nothing running only when all trials are done or no more may start.
    if (active.empty()) break;

    std::vector<pollfd> fds;
    for (const Child& c : active) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      // Ctrl-C: the trials have it too, end their epoch and report; pass it on in case
      // it came from elsewhere.
      if (errno == EINTR && interrupted)
        for (const Child& c : active) kill(c.pid, SIGINT);
      continue;
    }
    // Runs backwards because a finished trial is erased from active: only entries already visited
    // shift, so fds[k] and active[k] still match.
    for (size_t k = fds.size(); k-- > 0;) {
      // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the read
      // then returns 0.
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
      if (!results[c.index]) {
        reportError("the trial with seed " + std::to_string(seed) + " gave no result");
        failed = true;
      }
      // This ends the life of the reference c, so it comes last.
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Lines in seed order, whichever trial ends first.
    while (!o.json && printed < n && results[printed]) {
      std::fputs(trialLine(*results[printed]).c_str(), stdout);
      std::fflush(stdout);
      ++printed;
    }
  }
  signal(SIGINT, SIG_DFL);

  std::vector<TrialResult> done;
  for (const auto& r : results)
    if (r) done.push_back(*r);
  if (o.json) {
    std::printf("%s\n", trialsJson(done).dump().c_str());
  } else {
    // The loop above stops at the first missing result. If trial 2 of 4 gave none, the lines of 3
    // and 4 are printed here.
    for (; printed < n; ++printed)
      if (results[printed]) std::fputs(trialLine(*results[printed]).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(closingTable(done).c_str(), stdout);
  }
  return failed ? 1 : 0;
}

}  // namespace corvalo
