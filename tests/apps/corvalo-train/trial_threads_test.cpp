#include "apps/corvalo-train/trial_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace corvalo {
namespace {

// Later trials end first; the results still come in trial order, never more than
// `jobs` at once.
TEST(TrialThreads, EndInTrialOrderWithAtMostJobsAtOnce) {
  for (size_t jobs : {1u, 3u, 9u, 20u}) {
    SCOPED_TRACE(jobs);
    std::atomic<int> active{0}, most{0};
    std::vector<int> result(9, -1);
    std::vector<size_t> order;
    TrialThreads t;
    t.count = 9;
    t.jobs = jobs;
    t.run = [&](size_t i) {
      const int now = ++active;
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * (9 - static_cast<int>(i))));
      result[i] = static_cast<int>(i * i);  // each trial owns its slot
      --active;
    };
    t.ended = [&](size_t i) {
      EXPECT_EQ(result[i], static_cast<int>(i * i)) << i;
      order.push_back(i);
    };
    EXPECT_EQ(runTrialThreads(t), 9u);
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_LE(most.load(), static_cast<int>(jobs));
    EXPECT_GE(most.load(), 1);
  }
}

// Once startMore says no, no further trial starts; those started all end.
TEST(TrialThreads, StartMoreStopsTheStarts) {
  std::atomic<int> ran{0};
  std::vector<size_t> order;
  TrialThreads t;
  t.count = 10;
  t.jobs = 2;
  size_t asked = 0;
  t.startMore = [&] { return ++asked <= 4; };
  t.run = [&](size_t) { ++ran; };
  t.ended = [&](size_t i) { order.push_back(i); };
  EXPECT_EQ(runTrialThreads(t), 4u);
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace corvalo
