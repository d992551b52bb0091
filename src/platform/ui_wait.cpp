#include "platform/ui_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace tsly {
namespace {

// The busy cursor (the arrow with the hourglass: busy, yet taking input) while one wait lasts;
// nested waits stack and unwind in order.
class BusyCursor {
 public:
  BusyCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (shown_) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  }
  ~BusyCursor() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  bool shown_;
};

}  // namespace

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void RunWithoutFreezingUi(const std::function<void()>& work) {
  QAbstractEventDispatcher* dispatcher = OnUiThread() ? QAbstractEventDispatcher::instance() : nullptr;
  if (dispatcher == nullptr) {
    work();
    return;
  }
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
      dispatcher->wakeUp();
    });
  } catch (const std::system_error&) {
    work();  // no thread to spare: wait here, as a plain call would
    return;
  }
  {
    const BusyCursor busy;
    // Not a QEventLoop: the application quitting ends every loop, and `work` is not done then.
    // The worker's wake-up is kept until the dispatcher next looks, so it cannot be missed.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tsly
