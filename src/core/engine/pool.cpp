#include "core/engine/pool.h"

#include <sched.h>

#include <system_error>

namespace corvalo {

namespace {

// About 100 microseconds of spinning (a pause is some 25 ns), then of yielding the
// processor, before sleeping: the passes hand out tasks in quick succession, a thread
// that finishes its share early waits that long for the others, and a sleep and wake-up
// costs more than that; yielding lets a thread that the busy machine holds back run.
constexpr int32_t kSpins = 4000;
constexpr int32_t kYields = 50;

inline void relax() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Waits until `value` differs from `old`, spinning first.
template <typename T>
T awaitChange(const std::atomic<T>& value, T old, int32_t spins) {
  for (int32_t i = 0; i < spins; ++i) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    relax();
  }
  for (int32_t i = 0; spins > 0 && i < kYields; ++i) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    sched_yield();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

int32_t availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

WorkerPool::WorkerPool(int32_t threads) {
  if (threads <= 1) return;
  // Spinning while the threads outnumber the cores only keeps the working ones waiting.
  spins_ = threads <= availableCores() ? kSpins : 0;
  helpers_.reserve(static_cast<size_t>(threads - 1));
  for (int32_t part = 1; part < threads; ++part) {
    try {
      helpers_.emplace_back([this, part] { helperLoop(part); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  stop_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void WorkerPool::runTask(void* task, Entry entry) {
  if (helpers_.empty()) {
    entry(task, 0);
    return;
  }
  task_ = task;
  entry_ = entry;
  pending_.store(static_cast<int32_t>(helpers_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  entry(task, 0);
  for (int32_t left = pending_.load(std::memory_order_acquire); left != 0;) left = awaitChange(pending_, left, spins_);
}

void WorkerPool::helperLoop(int32_t part) {
  uint32_t seen = 0;
  for (;;) {
    seen = awaitChange(generation_, seen, spins_);
    if (stop_.load(std::memory_order_relaxed)) return;
    entry_(task_, part);
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_all();
  }
}

void WorkerPool::barrier() {
  const int32_t parties = threads();
  if (parties == 1) return;
  const uint32_t round = round_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) == parties - 1) {
    arrived_.store(0, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    return;
  }
  awaitChange(round_, round, spins_);
}

}  // namespace corvalo
