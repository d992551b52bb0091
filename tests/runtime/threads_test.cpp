/*
 * Exercises the runtime's thread and process helpers through what they visibly do. StartThread
 * runs a routine on another thread and refuses a null routine, and a throwing routine ends only
 * its own thread. ProcessEvents drains the Qt queue only when called on the UI thread, and
 * RunMessageLoop returns the application's exit code. EndProgram ends the whole process with its
 * code, GetUptimeMs never goes back, and RunProgram hands arguments straight to the program and
 * reports exit codes. Waits go through test::GetWithin, so a routine that never runs fails the
 * test rather than hanging it.
 */
#include "runtime/threads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "runtime/files.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace tsly {
namespace {

// argc and argv are static because QCoreApplication needs them valid for its whole life; an
// application already made elsewhere is reused rather than built twice.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "runtime_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *app;
}

TEST(StartThread, RunsTheRoutineOnAnotherThread) {
  std::promise<std::thread::id> ran;
  ASSERT_TRUE(StartThread([&ran] { ran.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(test::GetWithin(ran.get_future(), "the routine's thread"), std::this_thread::get_id());
  EXPECT_FALSE(StartThread(nullptr));
}

TEST(StartThread, AnExceptionEndsOnlyItsThread) {
  std::promise<void> thrown;
  auto done = thrown.get_future();
  ASSERT_TRUE(StartThread([&thrown] {
    // The guard's destructor runs while the exception unwinds the routine's stack, so the promise
    // is set even though the routine throws.
    struct SignalOnExit {
      std::promise<void>& p;
      ~SignalOnExit() { p.set_value(); }
    } signal{thrown};
    throw std::runtime_error("boom");
  }));
  test::GetWithin(std::move(done), "the thread's end");  // the process is still here
  std::promise<int> next;
  ASSERT_TRUE(StartThread([&next] { next.set_value(1); }));
  EXPECT_EQ(test::GetWithin(next.get_future(), "the next routine"), 1);
}

TEST(ProcessEvents, HandlesPendingEventsOnTheUiThreadOnly) {
  QCoreApplication& app = App();
  std::atomic<int> handled{0};
  QMetaObject::invokeMethod(&app, [&handled] { ++handled; }, Qt::QueuedConnection);
  std::promise<void> workerDone;
  StartThread([&workerDone] {
    ProcessEvents();  // a worker has no business with the UI thread's queue
    workerDone.set_value();
  });
  test::GetWithin(workerDone.get_future(), "the worker");
  EXPECT_EQ(handled.load(), 0);
  ProcessEvents();
  EXPECT_EQ(handled.load(), 1);
}

TEST(RunMessageLoop, RunsUntilTheApplicationQuitsAndGivesItsCode) {
  App();
  QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(RunMessageLoop(), 7);
}

TEST(EndProgram, EndsTheProcessAtOnceWithTheCode) {
  // The threadsafe style runs the death test in a freshly started process, which matters here
  // because the child starts an extra thread before EndProgram.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartThread([] {
          // This thread never finishes, so the exit code can only come from EndProgram not waiting
          // for other threads.
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        });
        EndProgram(5);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST(GetUptimeMs, NeverGoesBack) {
  const unsigned long long first = GetUptimeMs();
  EXPECT_GT(first, 0u);
  EXPECT_GE(GetUptimeMs(), first);
}

TEST(RunProgram, PassesArgumentsWithoutAShell) {
  test::TempDir dir;
  // A shell would split this at the blank and the ";" and run `id`; as one argument it is
  // just a file name.
  const Text odd = dir.path() + "/a b; `id` $(id)";
  int code = -1;
  ASSERT_TRUE(RunProgram({"/usr/bin/touch", odd}, true, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/a"));

  // sh -c gives a known nonzero status, 3, to show the program's own exit code comes back through
  // code.
  ASSERT_TRUE(RunProgram({"/bin/sh", "-c", "exit 3"}, true, &code));
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(RunProgram({"/bin/true"}));
  // A program that cannot be started is reported as a failure, not as a run with some exit code;
  // an empty argument list fails the same way.
  EXPECT_FALSE(RunProgram({dir.path() + "/no-such-program"}, true, &code));
  EXPECT_FALSE(RunProgram({}));
}

}  // namespace
}  // namespace tsly
