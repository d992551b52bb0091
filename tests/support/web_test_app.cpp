#include "support/web_test_app.h"

#include <QCoreApplication>
#include <cstdlib>

#include "support/qt_app.h"

#if defined(__SANITIZE_ADDRESS__)
// The web engine's own library (built without the sanitizer) frees some of its objects through a
// base of another size, which the sanitizer reports as a new/delete size mismatch inside the
// engine whenever a page is deleted. That check stays off for the test programs; every other
// check stays on.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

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
