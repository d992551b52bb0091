#pragma once
// Waits of the tests that end within seconds: a wake-up that never comes fails the test with a
// message instead of holding the test program until the test runner's limit.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace tsly::test {

// Long enough for anything a test waits for on a busy machine, short enough to fail at once.
inline constexpr int kWaitLimitMs = 10000;

// Polls `done` on the calling thread, without handling events (for that, ProcessEventsUntil),
// until it holds or `limitMs` passes; returns done().
bool WaitUntil(const std::function<bool()>& done, int limitMs = kWaitLimitMs);

// For a wait that cannot be given up half-way (joining a thread, a future, a wait on the UI
// thread that lets its events through): once `limitMs` has passed while the guard lives, a
// watchdog wakes the guard's thread (a nested wait there that missed its wake-up then returns),
// and the guard reports the failure when the wait has ended. If it still has not ended a little later,
// the watchdog prints the failure and ends the test program: the wait can only hang.
class WaitGuard {
 public:
  // `what` names the wait in the failure ("the worker", "the nested wait", ...).
  explicit WaitGuard(std::string what, int limitMs = kWaitLimitMs);
  ~WaitGuard();
  WaitGuard(const WaitGuard&) = delete;
  WaitGuard& operator=(const WaitGuard&) = delete;

  // The limit passed while the guard lived.
  bool Expired() const;

  struct Entry;

 private:
  std::shared_ptr<Entry> entry_;
};

// Joins `thread` under a guard.
void JoinWithin(std::thread& thread, const std::string& what = "a worker thread", int limitMs = kWaitLimitMs);

// The future's value, under a guard.
template <class T>
T GetWithin(std::future<T> future, const std::string& what = "a worker's result", int limitMs = kWaitLimitMs) {
  const WaitGuard guard(what, limitMs);
  return future.get();
}

}  // namespace tsly::test
