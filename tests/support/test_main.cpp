// The test programs' main: gtest's, with one bound more. A test that runs far longer than any of
// ours does (a wait in it lost its wake-up and no guard of its own watches it) fails, or, when it
// cannot end, ends the program with its name, instead of waiting out the test runner's limit.
#include <gtest/gtest.h>

#include <optional>

#include "support/bounded_wait.h"

namespace {

// The longest test waits out a request's 30 s time-out.
constexpr int kTestLimitMs = 120000;

class TestLimit : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { guard_.emplace("the test", kTestLimitMs); }
  void OnTestEnd(const ::testing::TestInfo&) override { guard_.reset(); }

 private:
  std::optional<tsly::test::WaitGuard> guard_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  // Ahead of the printer, so that a test failed by its limit is printed as failed.
  ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
  listeners.Append(new TestLimit);
  if (printer != nullptr) listeners.Append(printer);
  return RUN_ALL_TESTS();
}
