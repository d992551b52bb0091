#include "site/site_threads.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tsly {


void PostToUi(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    work();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace tsly
