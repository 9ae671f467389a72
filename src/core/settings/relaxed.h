#pragma once
// A value shared between the UI thread and the training worker that needs no ordering:
// whole loads and stores (32 or 16 bits), read and written like a plain value.
#include <atomic>

namespace corvalo {

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T v = T{}) noexcept : value_(v) {}  // NOLINT(google-explicit-constructor)
  Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
  Relaxed& operator=(const Relaxed& other) noexcept {
    store(other.load());
    return *this;
  }
  Relaxed& operator=(T v) noexcept {
    store(v);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT(google-explicit-constructor)
  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace corvalo
