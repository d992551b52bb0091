#pragma once
// What the program holds while it runs: its own version, the signed-in session, the feature
// switches, the update's state and the main window. src/app owns the one AppState; windows get it as a constructor
// argument and worker routines capture it by reference, so it must outlive every window and worker.
#include <atomic>
#include <memory>
#include <mutex>

#include "runtime/text.h"
#include "shell/updater.h"
#include "web/cookie_variable.h"

namespace tsly {

class MainWindow;

// No real session's cookie text comes near this; one answer could otherwise add thousands of
// items, which would then go out with every request and into the configuration file.
inline constexpr std::size_t kMaxSessionCookieBytes = 16 * 1024;
// Logs that a merge into the session cookie was refused and the cookie kept.
void LogSessionCookieMergeRefused(std::size_t wouldBe);

struct SiteSession {
  // name=value items joined by "; "
  GuardedText cookie{kMaxSessionCookieBytes, &LogSessionCookieMergeRefused};
  GuardedText csrfToken;  // the value of the last bili_jct item
};

// All 0 at start; whole values, read and written from several threads.
struct FeatureFlags {
  std::atomic<int> dailyGiftBag{0};
  std::atomic<int> doubleWatch{0};
  std::atomic<int> mainSiteSignIn{0};
  std::atomic<int> liveSignIn{0};
  std::atomic<int> silverToCoin{0};
  std::atomic<int> autoLogin{0};
  std::atomic<int> heartbeat{0};
};

class AppState {
 public:
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The program's own version: the text is shown and logged, and names it against an update's
  // version name; the number is compared with the maker's version number.
  const Text appVersionText = "1.0.2";
  const int appVersionNumber = 10002;

  SiteSession session;
  FeatureFlags featureFlags;
  Updater updater;

  // The main window (the latest one set); null before start-up builds it and after it is gone.
  MainWindow* MainWindowOrNull() const;
  // The same window held for the caller: a worker keeps it alive while it writes to it.
  std::shared_ptr<MainWindow> MainWindowShared() const;
  // Not owning: the window lives as long as the kit keeps it loaded.
  void SetMainWindow(const std::shared_ptr<MainWindow>& window);

 private:
  mutable std::mutex mainWindowMutex_;
  std::weak_ptr<MainWindow> mainWindow_;
};

}  // namespace tsly
