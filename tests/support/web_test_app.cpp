#include "support/web_test_app.h"

#include <QCoreApplication>
#include <cstdlib>

#include "support/qt_app.h"

namespace tsly::test {

void EnsureWebTestApp() {
  if (!QCoreApplication::instance()) {
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
  }
  EnsureTestApp();
}

}  // namespace tsly::test
