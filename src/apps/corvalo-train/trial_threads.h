#pragma once
// Trials side by side in this process, each on a thread of its own, their results taken
// in trial order whatever order they end in.
#include <cstddef>
#include <functional>

namespace corvalo {

struct TrialThreads {
  size_t count = 0;  // trials 0 to count - 1
  size_t jobs = 1;   // at most this many at once
  // Runs trial i on its thread; it must share nothing with the others.
  std::function<void(size_t i)> run;
  // On the calling thread, before each trial starts: false starts no more.
  std::function<bool()> startMore = [] { return true; };
  // On the calling thread, once trial i and every earlier one have ended, in order.
  std::function<void(size_t i)> ended;
};

// Runs the trials and returns how many were started; every started one has ended and
// been handed to `ended` by then.
size_t runTrialThreads(const TrialThreads& trials);

}  // namespace corvalo
