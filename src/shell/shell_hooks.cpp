/*
 * Holds the one process-wide set of shell slots and fills it at start-up. Three slots are set here
 * directly, and the rest come from each piece's own install routine.
 */
#include "shell/shell_hooks.h"

#include "kit/kit.h"
#include "runtime/threads.h"
#include "shell/about_window.h"
#include "shell/config.h"
#include "shell/dev_cookie_window.h"
#include "shell/main_window.h"
#include "shell/update_check.h"
#include "shell/window_shadow.h"

namespace tsly {

// A function-local static is built on the first call, so any file can reach the same slots.
ShellHooks& shellHooks() {
  static ShellHooks hooks;
  return hooks;
}

void InstallShellHooks() {
  ShellHooks& hooks = shellHooks();
  hooks.startGdiplus = [] { StartGdiplus(); };
  hooks.setMainWindowShadow = [](MainWindow& window) { SetWindowShadow(GetWindowHandle(window)); };
  hooks.endProgram = [](int code) { EndProgram(code); };
  InstallUpdateHooks();
  InstallAboutHooks();
  InstallConfigHooks();
  InstallDevCookieWindowHooks();
}

}  // namespace tsly
