#include "site/install.h"

#include "shell/site_hooks.h"
#include "site/feature_toggles.h"
#include "site/session_capture.h"
#include "site/site_wiring.h"
#include "site/user_info.h"

namespace tsly {

void InstallSite() {
  SiteHooks& hooks = siteHooks();
  hooks.fetchUserInfoThread = &FetchUserInfoThread;
  hooks.wireMainWindow = [](MainWindow& window) {
    // Each site module connects its handlers to the main window's controls here.
    WireSessionCapture(window);
    WireSiteMainWindow(window);
  };
  hooks.wireFeatureCenter = [](FeatureCenterWindow& window) {
    // Each site module connects its toggles here.
    WireFeatureCenter(window);
  };
}

}  // namespace tsly
