// Guarded<T>: a value behind a mutex that remembers a holder that failed
// (left by an exception) while holding it. Such a lock is "broken": later
// callers get nothing and answer with their own failure text (or refuse),
// so that nobody goes on with a value that may be half changed.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tovik {

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->broken_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit Guarded(T value = T{}) : value_(std::move(value)) {}

  // The locked value, or nothing when the lock is broken.
  std::optional<Guard> lock() {
    std::optional<Guard> guard(std::in_place, *this);
    if (broken_) return std::nullopt;
    return guard;
  }

 private:
  std::mutex mutex_;
  bool broken_ = false;  // only read and written under mutex_
  T value_;
};

}  // namespace tovik
