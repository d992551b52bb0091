#pragma once
// A process-wide value that several threads read and replace: whole values, never torn.
#include <mutex>
#include <utility>

namespace tsly {

template <class T>
class Guarded {
 public:
  T Read() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tsly
