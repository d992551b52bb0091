#include "shell/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/kit.h"
#include "shell/main_window.h"
#include "shell/shell_hooks.h"

namespace tsly {

GuardedText appVersionText;
std::atomic<int> appVersionNumber{0};

void EmptyInitA() {}
void EmptyInitB() {}
void EmptyInitC() {}

void StartupInitB() {
  if (shellHooks().startGdiplus) shellHooks().startGdiplus();
  EmptyInitB();
}

void StartupInitA() { EmptyInitA(); }
void StartupInitC() { EmptyInitC(); }

void AppStartup() {
  appVersionText.Set(kAppVersionText);
  appVersionNumber = kAppVersionNumber;
  LoadWindow(CreateMainWindow(), false);
}

void ApplyWebEngineSandboxRule(unsigned effectiveUid) {
  if (effectiveUid == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

int RunTessaly(int argc, char** argv, const std::function<void()>& installSite) {
  ApplyWebEngineSandboxRule(geteuid());
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(true);

  InstallShellHooks();
  if (installSite) installSite();
  StartupInitB();
  StartupInitA();
  StartupInitC();
  AppStartup();

  const char* exitAfterShown = std::getenv("TSLY_EXIT_AFTER_SHOWN");
  if (exitAfterShown != nullptr && std::strcmp(exitAfterShown, "1") == 0) {
    // Leave once the events of the first show have been handled (start-up measurements).
    QTimer::singleShot(0, &app, [] { QApplication::exit(0); });
  }
  return app.exec();
}

}  // namespace tsly
