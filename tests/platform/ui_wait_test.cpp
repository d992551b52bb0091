// A transfer waited for on the UI thread: the windows go on repainting and answering meanwhile,
// under the busy cursor, and a request made by a handler in that time works as any other.
#include "platform/ui_wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http_engine.h"
#include "support/bounded_wait.h"
#include "support/qt_app.h"
#include "support/test_http_server.h"

namespace tsly {
namespace {

using test::HttpResponse;
using test::RawConnection;
using test::RawHttpServer;
using test::RawRequest;

// Holds the calling thread (a server's) until `done`; a few seconds at most, so that a UI thread
// that does not handle its events fails the case instead of hanging it.
bool HoldUntil(const std::atomic<bool>& done) { return test::WaitUntil([&] { return done.load(); }, 5000); }

// Counts a widget's paint events.
class PaintCounter : public QObject {
 public:
  std::atomic<int> paints{0};
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

std::string Body(http_engine::Transfer& transfer) {
  std::string body;
  char buffer[256];
  while (size_t n = transfer.Read(buffer, sizeof buffer)) body.append(buffer, n);
  return body;
}

http_engine::Transfer MakeTransfer(const RawHttpServer& server) {
  http_engine::Request request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.target = "/";
  request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = 10000;
  return http_engine::Transfer(request);
}

struct WaitCase {
  const char* name;
  size_t bodyBytesFirst;  // body bytes sent before the server holds; npos: the head is held too
};

class UiWaitTest : public ::testing::TestWithParam<WaitCase> {
 protected:
  void SetUp() override { test::EnsureTestApp(); }
};

// While the server holds its answer, a repaint and a queued call (input arrives the same way) are
// handled on the UI thread, which shows the busy cursor; afterwards the cursor is back and the
// answer is whole.
TEST_P(UiWaitTest, TheUiThreadHandlesItsEventsWhileATransferWaits) {
  const WaitCase& c = GetParam();
  const std::string body = "0123456789abcdefghij";
  QWidget window;
  window.resize(80, 40);
  window.show();
  test::Flush();
  PaintCounter counter;
  window.installEventFilter(&counter);

  std::atomic<bool> handled{false}, painted{false}, heldInTime{false};
  Qt::CursorShape cursor = Qt::ArrowCursor;
  bool cursorSet = false;
  RawHttpServer server([&](RawConnection& connection) {
    RawRequest request;
    if (!connection.ReadRequest(request)) return;
    const std::string whole = HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 20"}, body);
    const size_t head = whole.size() - body.size();
    const size_t first = c.bodyBytesFirst == std::string::npos ? 0 : head + c.bodyBytesFirst;
    connection.Write(whole.substr(0, first));
    const int paintsBefore = counter.paints;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          cursorSet = QGuiApplication::overrideCursor() != nullptr;
          if (cursorSet) cursor = QGuiApplication::overrideCursor()->shape();
          window.update();
          handled = true;
        },
        Qt::QueuedConnection);
    painted = test::WaitUntil([&] { return counter.paints > paintsBefore; }, 5000);
    heldInTime = HoldUntil(handled);
    connection.Write(whole.substr(first));
  });

  http_engine::Transfer transfer = MakeTransfer(server);
  {
    const test::WaitGuard guard("the transfer's wait on the UI thread");
    ASSERT_EQ(transfer.Start(), http_engine::Stage::kOk);
    EXPECT_EQ(transfer.status(), 200);
    EXPECT_EQ(Body(transfer), body);
  }
  EXPECT_FALSE(transfer.Broken());
  EXPECT_TRUE(heldInTime) << "the queued call waited for the transfer";
  EXPECT_TRUE(painted) << "the window did not repaint while the transfer waited";
  EXPECT_TRUE(cursorSet);
  EXPECT_EQ(cursor, Qt::BusyCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Waits, UiWaitTest,
                         ::testing::Values(WaitCase{"ForTheHead", std::string::npos}, WaitCase{"MidBody", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handler run while one transfer waits makes a transfer of its own, which waits the same way:
// each gets its own answer, the inner one first.
TEST(UiWaitNestingTest, ATransferMadeWhileAnotherWaitsGetsItsOwnAnswer) {
  test::EnsureTestApp();
  auto inner = test::StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 5"}, "inner"); });
  std::string innerBody;
  std::atomic<bool> innerDone{false};
  RawHttpServer outer([&](RawConnection& connection) {
    RawRequest request;
    if (!connection.ReadRequest(request)) return;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          http_engine::Transfer transfer = MakeTransfer(*inner);
          if (transfer.Start() == http_engine::Stage::kOk) innerBody = Body(transfer);
          innerDone = true;
        },
        Qt::QueuedConnection);
    HoldUntil(innerDone);
    connection.Write(HttpResponse("HTTP/1.1 200 OK", {"Content-Length: 5"}, "outer"));
  });
  http_engine::Transfer transfer = MakeTransfer(outer);
  {
    const test::WaitGuard guard("the outer transfer's wait, with the inner one nested in it");
    ASSERT_EQ(transfer.Start(), http_engine::Stage::kOk);
    EXPECT_EQ(Body(transfer), "outer");
  }
  EXPECT_TRUE(innerDone);
  EXPECT_EQ(innerBody, "inner");
}

// Off the UI thread the work runs where it is called, and what it throws comes out of the call.
TEST(UiWaitWorkerTest, WorkRunsInPlaceOffTheUiThreadAndItsExceptionComesOut) {
  test::EnsureTestApp();
  std::thread::id ranOn;
  std::thread worker([&] { RunWithoutFreezingUi([&] { ranOn = std::this_thread::get_id(); }); });
  const std::thread::id workerId = worker.get_id();
  test::JoinWithin(worker);
  EXPECT_EQ(ranOn, workerId);
  {
    const test::WaitGuard guard("the wait on the UI thread");
    EXPECT_THROW(RunWithoutFreezingUi([] { throw std::runtime_error("x"); }), std::runtime_error);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The tests' bounded waits: a wait whose wake-up is lost fails within seconds, with a message,
// instead of holding the test program until the test runner's limit.
TEST(BoundedWaitTest, ANestedWaitWhoseWakeUpIsLostFailsAtItsLimit) {
  test::EnsureTestApp();
  std::atomic<bool> woken{false};
  // The worker ends without setting the flag or waking the UI thread: its wake-up is lost.
  std::thread worker([] {});
  test::JoinWithin(worker);
  EXPECT_NONFATAL_FAILURE(
      {
        const test::WaitGuard guard("the nested wait", 300);
        while (!woken && !guard.Expired()) {
          QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
      },
      "the nested wait did not end within 300 ms");
}

// A wait that cannot be given up (it does not look at its guard) ends the test program with the
// failure once its limit and a short grace have passed.
TEST(BoundedWaitDeathTest, AWaitThatCannotBeGivenUpEndsTheProgramWithTheFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> wait;
  };
  const Case cases[] = {
      {"a worker's result that never comes",
       [] {
         std::promise<int> lost;  // its worker never sets it
         test::GetWithin(lost.get_future(), "the worker's result", 300);
       }},
      {"a nested wait on the UI thread that nothing wakes",
       [] {
         test::EnsureTestApp();
         const std::atomic<bool> done{false};  // its worker never sets it
         const test::WaitGuard guard("the nested wait", 300);
         while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.wait(), ::testing::ExitedWithCode(1), "did not end within 300 ms, nor once woken");
  }
}

}  // namespace
}  // namespace tsly
