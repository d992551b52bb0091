#include "shell/dev_cookie_window.h"

#include <memory>

namespace tsly {

// The form has no close button of its own: the system frame lets the user move and close it, and
// so does Escape.
DevCookieWindow::DevCookieWindow() : KitWindow(50, 50, 883, 574, "开发者cookies", Frame::Standard) {
  SetClosesOnEscape(true);
}

void DevCookieWindow::Build() {
  devBrowser.Create(*this, 16, 40, 848, 520);
  onCreated = [this] { OnDevCookieWindowCreated(*this); };
}

void OnDevCookieWindowCreated(DevCookieWindow& window) { window.devBrowser.SetUrl(""); }

}  // namespace tsly
