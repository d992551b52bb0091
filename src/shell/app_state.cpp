/*
 * Logs refused session-cookie merges and holds the main window as a weak reference behind a mutex,
 * so any thread may read or replace it.
 */
#include "shell/app_state.h"

#include "shell/log_console.h"

namespace tsly {

void LogSessionCookieMergeRefused(std::size_t wouldBe) {
  AppendLogLine("服务器设置的Cookie过多（合并后将有" + ToText(static_cast<unsigned long long>(wouldBe)) +
                "字节），已保留原有Cookie");
}

MainWindow* AppState::MainWindowOrNull() const { return MainWindowShared().get(); }

std::shared_ptr<MainWindow> AppState::MainWindowShared() const {
  std::lock_guard<std::mutex> lock(mainWindowMutex_);
  // lock() gives null once the window is gone.
  return mainWindow_.lock();
}

void AppState::SetMainWindow(const std::shared_ptr<MainWindow>& window) {
  std::lock_guard<std::mutex> lock(mainWindowMutex_);
  mainWindow_ = window;
}

}  // namespace tsly
