/*
 * Pumps Qt events only on the application's main thread, and only once an application object
 * exists.
 */
#include "web/web_events.h"

#include <QCoreApplication>
#include <QThread>

namespace tsly {

void WebProcessEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

}  // namespace tsly
