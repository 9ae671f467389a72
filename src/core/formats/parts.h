#pragma once
// Work on a file cut into parts, one thread a part.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace corvalo {

// Runs part(k) for every k below `count`: part 0 on this thread, each other part on a
// thread of its own, or here after part 0 when its thread cannot start. Until the other
// threads are done this thread calls waiting() about once a millisecond (to show
// progress), then returns.
template <class Part, class Waiting>
void runParts(size_t count, const Part& part, const Waiting& waiting) {
  std::atomic<size_t> busy{0};
  std::vector<std::thread> started;
  std::vector<size_t> unstarted;
  for (size_t k = 1; k < count; ++k) {
    busy.fetch_add(1, std::memory_order_relaxed);
    try {
      started.emplace_back([&part, &busy, k] {
        part(k);
        busy.fetch_sub(1, std::memory_order_release);
      });
    } catch (const std::system_error&) {
      busy.fetch_sub(1, std::memory_order_relaxed);
      unstarted.push_back(k);
    }
  }
  if (count > 0) part(size_t{0});
  for (size_t k : unstarted) part(k);
  while (busy.load(std::memory_order_acquire) > 0) {
    waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::thread& t : started) t.join();
}

template <class Part>
void runParts(size_t count, const Part& part) {
  runParts(count, part, [] {});
}

}  // namespace corvalo
