#pragma once
// Slots through which the main window and the start-up reach shell pieces that live in other
// files (update check, about window, developer-cookie window, configuration confirm). Each piece
// fills its slots from its own install routine, which InstallShellHooks calls; an empty slot
// does nothing, so nothing pretends to run before its piece is there.
#include <functional>

namespace tsly {

class MainWindow;

struct ShellHooks {
  // Start-up: GDI+ stand-in, once per process before any window.
  std::function<void()> startGdiplus;
  // Worker routine of the update check, started by OnMainWindowCreated.
  std::function<void()> checkForUpdateThread;
  // Handlers of main-window controls owned by other shell pieces.
  std::function<void()> onUpdateButtonClick;
  std::function<void()> onUpdateCheckTimer;
  std::function<void()> onAboutButtonClick;
  std::function<void()> onDeveloperCookieButtonClick;
  std::function<void()> onConfirmLoginButtonClick;
  // The drop shadow of a newly created skinned window (the main window's, here).
  std::function<void(MainWindow&)> setMainWindowShadow;
  // Ends the process at once with the code (the main close button); tests replace it.
  std::function<void(int)> endProgram;
};

ShellHooks& shellHooks();

// Fills shellHooks() from the shell pieces; called once at start-up before the main window loads.
void InstallShellHooks();

}  // namespace tsly
