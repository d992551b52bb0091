#include "site/install.h"

#include "shell/site_hooks.h"

namespace tsly {

void InstallSite() {
  SiteHooks& hooks = siteHooks();
  hooks.wireMainWindow = [](MainWindow& window) {
    (void)window;
    // Each site module connects its handlers to the main window's controls here.
  };
  hooks.wireFeatureCenter = [](FeatureCenterWindow& window) {
    (void)window;
    // Each site module connects its toggles here.
  };
}

}  // namespace tsly
