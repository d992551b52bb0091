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

void ReleaseOnUi(std::shared_ptr<void> object) {
  if (!object) return;
  PostToUi([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace tsly
