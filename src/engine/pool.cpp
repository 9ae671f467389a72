/*
 * Runs a task on a fixed set of helper threads and the calling thread, each with its own part
 * number. The caller publishes the task, raises a generation counter, does part 0 itself and waits
 * until the pending count reaches zero. There is one task slot, so calls to runTask must not
 * overlap. Waiting threads spin briefly, then sleep on the atomic.
 */
#include "engine/pool.h"

#include <system_error>

namespace corvalo {

namespace {

// A few microseconds of spinning before sleeping: the passes hand out tasks in quick
// succession, and a sleep and wake-up costs more than that.
constexpr int kSpins = 4000;

inline void relax() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Waits until `value` differs from `old`, spinning first.
template <typename T>
T awaitChange(const std::atomic<T>& value, T old) {
  for (int i = 0; i < kSpins; ++i) {
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    relax();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

WorkerPool::WorkerPool(int32_t threads) {
  if (threads <= 1) return;
  helpers_.reserve(static_cast<size_t>(threads - 1));
  for (int32_t part = 1; part < threads; ++part) {
    try {
      helpers_.emplace_back([this, part] { helperLoop(part); });
    } catch (const std::system_error&) {
      // A refused thread ends the build-up, and the pool works with the helpers it has.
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
  // Task and count are written before the release increment below, so a helper that sees the new
  // generation also sees them.
  pending_.store(static_cast<int32_t>(helpers_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  entry(task, 0);
  for (int32_t left = pending_.load(std::memory_order_acquire); left != 0;)
    left = awaitChange(pending_, left);
}

void WorkerPool::helperLoop(int32_t part) {
  uint32_t seen = 0;
  for (;;) {
    seen = awaitChange(generation_, seen);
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
    // Reset before the round advances, or a released thread could reach the next barrier and be
    // counted on top of the old arrivals.
    arrived_.store(0, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    return;
  }
  awaitChange(round_, round);
}

}  // namespace corvalo
