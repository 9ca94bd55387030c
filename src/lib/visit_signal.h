// VisitSignal: tells the overlay pointer loop that a visit came on screen,
// so that between visits the loop sleeps on a condition instead of waking
// on a timer. Visits are counted: a waiter names the count it has seen, and
// a visit announced after that never goes unnoticed, however close to the
// wait it came.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace tovik {

class VisitSignal {
 public:
  // The number of visits announced so far.
  std::uint64_t started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  void announce() {
    {
      std::lock_guard lock(mutex_);
      ++started_;
    }
    changed_.notify_all();
  }

  // Waits until more than `seen` visits were announced; answers false when
  // a stop request ended the wait instead.
  bool wait_past(std::uint64_t seen, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    const bool woken = changed_.wait(lock, stop, [&] { return started_ > seen; });
    --waiting_;
    return woken;
  }

  // How many threads wait right now; lets a test see the loop asleep.
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t started_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace tovik
