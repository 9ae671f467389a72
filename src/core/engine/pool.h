#pragma once
// WorkerPool: threads that stay for a whole training run and share out the work of each
// pass. The calling thread is always part 0, so a pool of one thread starts nothing
// and runs every task on the caller. Handing out a task allocates nothing.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvalo {

// The cores this process may run on (its affinity mask), at least 1.
int32_t availableCores();

class WorkerPool {
 public:
  // Starts `threads` - 1 helper threads (none when threads <= 1). If a thread cannot be
  // started, the pool keeps the ones it has.
  explicit WorkerPool(int32_t threads);
  ~WorkerPool();  // ends and joins the helpers
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The calling thread and the helpers.
  int32_t threads() const { return static_cast<int32_t>(helpers_.size()) + 1; }

  // Calls task(part) once for every part 0 ... threads()-1, part 0 on the calling thread,
  // and returns when every call has returned. Not reentrant.
  template <typename F>
  void run(F& task) {
    runTask(&task, [](void* t, int32_t part) { (*static_cast<F*>(t))(part); });
  }

  // Within a task: returns once every part has arrived here.
  void barrier();

 private:
  using Entry = void (*)(void*, int32_t);
  void runTask(void* task, Entry entry);
  void helperLoop(int32_t part);

  std::vector<std::thread> helpers_;
  int32_t spins_ = 0;  // busy-wait rounds before sleeping: none when threads outnumber cores
  void* task_ = nullptr;
  Entry entry_ = nullptr;
  // Raised once per task; helpers wait for it to change. Odd numbers never mean anything:
  // the value only counts tasks. kStop in `stop_` ends the helpers.
  std::atomic<uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> pending_{0};  // helpers still in the current task
  // The barrier: arrivals of the current round and the round number.
  std::atomic<int32_t> arrived_{0};
  std::atomic<uint32_t> round_{0};
};

}  // namespace corvalo
