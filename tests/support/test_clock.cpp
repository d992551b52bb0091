#include "support/test_clock.h"

#include <mutex>
#include <utility>

namespace tsly::test {
namespace {

class FunctionClock : public Clock {
 public:
  DateTime Now() const override {
    std::function<DateTime()> now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now = now_;
    }
    return now ? now() : Clock::Now();
  }
  void Set(std::function<DateTime()> now) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now_ = std::move(now);
    }
    Install(this);
  }

 private:
  mutable std::mutex mutex_;
  std::function<DateTime()> now_;
};

}  // namespace

void SetClock(std::function<DateTime()> now) {
  // Never destroyed: a worker of a test may still read the time while the program ends.
  static FunctionClock* const clock = new FunctionClock();
  clock->Set(std::move(now));
}

}  // namespace tsly::test
