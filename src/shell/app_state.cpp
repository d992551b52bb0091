#include "shell/app_state.h"

namespace tsly {

MainWindow* AppState::MainWindowOrNull() const { return MainWindowShared().get(); }

std::shared_ptr<MainWindow> AppState::MainWindowShared() const {
  std::lock_guard<std::mutex> lock(mainWindowMutex_);
  return mainWindow_.lock();
}

void AppState::SetMainWindow(const std::shared_ptr<MainWindow>& window) {
  std::lock_guard<std::mutex> lock(mainWindowMutex_);
  mainWindow_ = window;
}

}  // namespace tsly
