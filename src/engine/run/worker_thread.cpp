#include "engine/run/worker_thread.h"

#include <unistd.h>

#include <climits>

namespace corvalo {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

size_t workerStackSize() {
  // Linux refuses stacks below its minimum (16 KiB with glibc 2.36 on x86-64; not a
  // compile-time constant there), and a 4 KiB request fails outright. The worker's
  // deepest path, one epoch plus a hand-over to the UI thread, runs in that minimum,
  // also under ASan and TSan at -O2 (measured); the sanitized builds get 64 KiB to
  // spare their larger unoptimised frames.
  long minimum = sysconf(_SC_THREAD_STACK_MIN);
  if (minimum <= 0) minimum = PTHREAD_STACK_MIN;
  const size_t size = static_cast<size_t>(minimum);
  const size_t sanitized = size_t{64} * 1024;
  return kSanitized && size < sanitized ? sanitized : size;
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
