#include "core/engine/run/worker_thread.h"

#include <unistd.h>

#include <climits>

namespace corvalo {

size_t workerStackSize() {
  // Linux refuses stacks below its minimum (16 KiB with glibc 2.36 on x86-64; not a
  // compile-time constant there), so a 4 KiB request fails outright. The worker's
  // deepest path, one epoch plus a blocking hand-over to the UI thread (headless or
  // Qt), runs in that minimum, also under ASan+UBSan and TSan at -O1 (measured).
  const long minimum = sysconf(_SC_THREAD_STACK_MIN);
  return minimum > 0 ? static_cast<size_t>(minimum) : static_cast<size_t>(PTHREAD_STACK_MIN);
}

WorkerThread::~WorkerThread() { join(); }

void* WorkerThread::entry(void* self) {
  static_cast<WorkerThread*>(self)->body_();
  return nullptr;
}

bool WorkerThread::start(std::function<void()> body, size_t stackSize) {
  join();
  body_ = std::move(body);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, stackSize) == 0 &&
            pthread_create(&thread_, &attr, &WorkerThread::entry, this) == 0;
  pthread_attr_destroy(&attr);
  started_ = ok;
  return ok;
}

void WorkerThread::join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

}  // namespace corvalo
