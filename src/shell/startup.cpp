#include "shell/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/kit.h"
#include "runtime/threads.h"
#include "shell/main_window.h"
#include "shell/program_end.h"
#include "shell/window_shadow.h"

namespace tsly {

namespace {

// Empty: on this platform nothing needs setting up at these steps of start-up.
void EmptyInitA() {}
void EmptyInitB() {}
void EmptyInitC() {}

void StartupInitB() {
  StartGdiplus();
  EmptyInitB();
}

void StartupInitA() { EmptyInitA(); }
void StartupInitC() { EmptyInitC(); }

}  // namespace

void AppStartup(AppState& app, SiteServices& site) {
  LoadWindow(CreateMainWindow(app, site), false);
}

void ApplyWebEngineSandboxRule(unsigned effectiveUid) {
  if (effectiveUid == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

int RunTessaly(int argc, char** argv, AppState& app, SiteServices& site) {
  ApplyWebEngineSandboxRule(geteuid());
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(true);

  StartupInitB();
  StartupInitA();
  StartupInitC();
  AppStartup(app, site);

  const char* exitAfterShown = std::getenv("TSLY_EXIT_AFTER_SHOWN");
  if (exitAfterShown != nullptr && std::strcmp(exitAfterShown, "1") == 0) {
    // Leave once the events of the first show have been handled (start-up measurements).
    QTimer::singleShot(0, &application, [] { QApplication::exit(0); });
  }
  const int code = RunMessageLoop();
  // Workers may still be running: the program ends here, on the one path, instead of returning
  // through the program entry, whose objects they use.
  EndTessaly(code);
  return code;
}

}  // namespace tsly
