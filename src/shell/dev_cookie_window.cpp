#include "shell/dev_cookie_window.h"

#include <memory>

namespace tsly {

// The form has no close button of its own: the system frame lets the user move and close it.
DevCookieWindow::DevCookieWindow() : KitWindow(50, 50, 883, 574, "开发者cookies", Frame::Standard) {}

void DevCookieWindow::Build() {
  devBrowser.Create(*this, 16, 40, 848, 520);
  onCreated = [this] { OnDevCookieWindowCreated(*this); };
}

void OnDevCookieWindowCreated(DevCookieWindow& window) { window.devBrowser.SetUrl(""); }

void OpenDevCookieWindow() { LoadWindow(std::make_shared<DevCookieWindow>(), false); }

}  // namespace tsly
