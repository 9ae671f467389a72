// The worker pool: every part runs once per task, part 0 on the calling thread, and a
// barrier holds every part until all have arrived. Also run under ThreadSanitizer.
#include "core/engine/pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvalo::test {
namespace {

TEST(WorkerPool, OneThreadRunsOnTheCaller) {
  WorkerPool pool(1);
  EXPECT_EQ(pool.threads(), 1);
  std::thread::id ran;
  int calls = 0;
  auto task = [&](int32_t part) {
    EXPECT_EQ(part, 0);
    ran = std::this_thread::get_id();
    pool.barrier();  // nothing to wait for
    ++calls;
  };
  pool.run(task);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ran, std::this_thread::get_id());
}

TEST(WorkerPool, EveryPartOncePerTaskAndBarriersBetweenPhases) {
  for (int32_t threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    ASSERT_EQ(pool.threads(), threads);
    std::vector<int> slot(static_cast<size_t>(threads), 0);
    std::vector<int> calls(static_cast<size_t>(threads), 0);
    std::vector<int> wrong(static_cast<size_t>(threads), 0);
    std::thread::id caller;
    for (int round = 1; round <= 200; ++round) {
      auto task = [&](int32_t part) {
        ++calls[part];
        if (part == 0) caller = std::this_thread::get_id();
        // Each phase writes its own slot and, after the barrier, reads every other one.
        for (int phase = 0; phase < 3; ++phase) {
          slot[part] = round * 10 + phase;
          pool.barrier();
          for (int t = 0; t < threads; ++t) wrong[part] += slot[t] != round * 10 + phase;
          pool.barrier();
        }
      };
      pool.run(task);
    }
    for (int t = 0; t < threads; ++t) {
      EXPECT_EQ(calls[t], 200) << "part " << t;
      EXPECT_EQ(wrong[t], 0) << "part " << t;
    }
    EXPECT_EQ(caller, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace corvalo::test
