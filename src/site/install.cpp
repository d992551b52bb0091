#include "site/install.h"

#include "shell/site_hooks.h"
#include "site/session_capture.h"

namespace tsly {

void InstallSite() {
  SiteHooks& hooks = siteHooks();
  hooks.wireMainWindow = [](MainWindow& window) {
    // Each site module connects its handlers to the main window's controls here.
    WireSessionCapture(window);
  };
  hooks.wireFeatureCenter = [](FeatureCenterWindow& window) {
    (void)window;
    // Each site module connects its toggles here.
  };
}

}  // namespace tsly
