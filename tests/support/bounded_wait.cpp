/*
 * Puts a time limit on waits in tests. Each live WaitGuard registers an Entry with one detached
 * watchdog thread. When an entry passes its deadline, the watchdog marks it expired and wakes the
 * event dispatcher of the thread that made it. If the guard still lives after a further grace
 * period, the watchdog prints a failure and ends the program. A guard that ends after expiring but
 * within the grace period records a test failure in its destructor instead. WaitUntil polls a
 * predicate, and JoinWithin puts a guard around a thread join.
 */
#include "support/bounded_wait.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tsly::test {

using Clock = std::chrono::steady_clock;

struct WaitGuard::Entry {
  std::string what;
  int limitMs = 0;
  Clock::time_point deadline;
  // How long the wait gets, once woken at its limit, before the program ends.
  std::chrono::milliseconds grace{0};
  std::string test;
  QThread* thread = nullptr;  // where the guard was made: its event dispatcher, if any, is woken
  std::atomic<bool> expired{false};
};

namespace {

// One thread for the process, watching every guard that lives. Never destroyed: a guard may end
// while the program does.
class Watchdog {
 public:
  static Watchdog& Get() {
    static Watchdog* watchdog = new Watchdog;
    return *watchdog;
  }

  void Add(const std::shared_ptr<WaitGuard::Entry>& entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(entry);
    }
    // Notifying after the lock is released makes Run recompute its wake-up time, so a new deadline
    // earlier than the one it sleeps toward is not missed.
    changed_.notify_one();
  }

  void Remove(const std::shared_ptr<WaitGuard::Entry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
  }

 private:
  Watchdog() { std::thread([this] { Run(); }).detach(); }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Clock::time_point next = Clock::time_point::max();
      // An expired entry is next due at deadline plus grace: with a 500 ms limit the program ends
      // 1000 ms after the guard was made; with 10000 ms, after 13000 ms.
      for (const auto& e : entries_) next = std::min(next, e->expired ? e->deadline + e->grace : e->deadline);
      if (next == Clock::time_point::max()) {
        // Spurious or early wake-ups are harmless, because each entry's time is checked against
        // now before anything is done.
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, next);
      }
      const Clock::time_point now = Clock::now();
      for (const auto& e : entries_) {
        // The expired flag makes the wake-up happen only once per entry.
        if (!e->expired && now >= e->deadline) {
          e->expired = true;
          if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(e->thread)) {
            dispatcher->wakeUp();
          }
        } else if (e->expired && now >= e->deadline + e->grace) {
          std::fflush(stdout);
          std::fprintf(stderr, "[  FAILED  ] %s: %s did not end within %d ms, nor once woken; the test program ends here\n",
                       e->test.c_str(), e->what.c_str(), e->limitMs);
          std::fflush(stderr);
          // _Exit runs no destructors or exit handlers, so a stuck thread cannot hold up the exit;
          // the streams are flushed by hand beforehand.
          std::_Exit(1);
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<WaitGuard::Entry>> entries_;
};

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    // The predicate is always checked before the clock, so a limit of 0 still returns true when
    // the condition already holds.
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

WaitGuard::WaitGuard(std::string what, int limitMs) : entry_(std::make_shared<Entry>()) {
  entry_->what = std::move(what);
  entry_->limitMs = limitMs;
  entry_->deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  // The grace equals the limit, capped at 3000 ms.
  entry_->grace = std::chrono::milliseconds(std::min(limitMs, 3000));
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    entry_->test = std::string(test->test_suite_name()) + "." + test->name();
  }
  entry_->thread = QThread::currentThread();
  Watchdog::Get().Add(entry_);
}

WaitGuard::~WaitGuard() {
  Watchdog::Get().Remove(entry_);
  // An entry that expired but reached here ended within the grace period, so the test fails
  // without the program ending.
  if (entry_->expired) {
    ADD_FAILURE() << entry_->what << " did not end within " << entry_->limitMs
                  << " ms (a wake-up that was lost?); it ended only after that";
  }
}

bool WaitGuard::Expired() const { return entry_->expired; }

// Only the join is guarded: if it blocks past the limit plus the grace, the whole program ends.
void JoinWithin(std::thread& thread, const std::string& what, int limitMs) {
  const WaitGuard guard(what, limitMs);
  thread.join();
}

}  // namespace tsly::test
