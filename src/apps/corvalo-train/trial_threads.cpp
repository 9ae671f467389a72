/*
 * Starts trials up to the job limit, sleeps until at least one ends, joins it and hands the
 * results on by index. Besides its trial, a worker touches just the finished list, under the lock;
 * the other bookkeeping stays on the calling thread.
 */
#include "apps/corvalo-train/trial_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvalo {

size_t runTrialThreads(const TrialThreads& trials) {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<size_t> finished;  // guarded by lock
  std::vector<std::thread> threads(trials.count);
  std::vector<bool> done(trials.count, false);
  size_t next = 0, running = 0, handed = 0;
  while (true) {
    // Only this thread decides what starts, so that `startMore` and `ended` need no lock.
    while (next < trials.count && running < trials.jobs && trials.startMore()) {
      const size_t i = next++;
      threads[i] = std::thread([&, i] {
        trials.run(i);
        std::lock_guard<std::mutex> hold(lock);
        finished.push_back(i);
        changed.notify_one();
      });
      ++running;
    }
    if (running == 0) break;
    std::vector<size_t> ends;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return !finished.empty(); });
      ends.assign(finished.begin(), finished.end());
      finished.clear();
    }
    for (size_t i : ends) {
      threads[i].join();
      // If trial 1 ends before trial 0, it is marked here and waits; both are handed over once 0
      // has ended.
      done[i] = true;
      --running;
    }
    while (handed < next && done[handed]) trials.ended(handed++);
  }
  return next;
}

}  // namespace corvalo
