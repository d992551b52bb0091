#pragma once
// The update check: at start-up and every ten minutes, on a worker thread, the maker's
// "version1.txt" is compared with the program's own version.
namespace tsly {

class AppState;
class MainWindow;

// A found update shows on `app`'s main window; a forced one opens the update window at once.
void CheckForUpdate(AppState& app);
void CheckForUpdateThread(AppState& app);
void OnMainUpdateCheckTimer(AppState& app);
void OnMainUpdateButtonClick(MainWindow& window);

}  // namespace tsly
