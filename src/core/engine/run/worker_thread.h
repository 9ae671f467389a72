#pragma once
// One thread started with a small stack of its own, for the training worker.
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace corvalo {

// The stack given to the worker: the platform's smallest thread stack.
size_t workerStackSize();

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();  // joins a thread still running
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `body` on a new thread with `stackSize` bytes of stack. False when the
  // thread could not be created (then `body` never runs). At most one at a time: a
  // finished thread is joined first.
  bool start(std::function<void()> body, size_t stackSize = workerStackSize());
  // Waits until the thread has returned; nothing to do without a thread.
  void join();
  bool joinable() const { return started_; }

 private:
  static void* entry(void* self);
  pthread_t thread_{};
  bool started_ = false;
  std::function<void()> body_;
};

}  // namespace corvalo
