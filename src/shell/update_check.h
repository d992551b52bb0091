#pragma once
// The update check: at start-up and every ten minutes, on a worker thread, the maker's
// "version1.txt" is compared with the program's own version.
namespace tsly {

class AppState;

// Said instead of a check, once, and by the update button, when no maker's server is set.
inline constexpr const char* kNoUpdateServerLine = "未设置更新服务器(TSLY_MAKER_SERVER)，不检查更新";

// A found update shows on `app`'s main window; a forced one opens the update window at once.
void CheckForUpdate(AppState& app);
void CheckForUpdateThread(AppState& app);
void OnMainUpdateCheckTimer(AppState& app);

}  // namespace tsly
