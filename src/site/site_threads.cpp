#include "site/site_threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

namespace tsly {

void StartWorker(std::function<void()> routine) { std::thread(std::move(routine)).detach(); }

void PostToUi(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    work();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace tsly
