#pragma once
// The shell knows nothing of the site routines; the site layer installs them here at start-up
// (InstallSite in site/), and the shell's windows call them through these slots. An empty slot
// does nothing.
#include <functional>

namespace tsly {

class MainWindow;
class FeatureCenterWindow;

struct SiteHooks {
  // Worker-thread entry of the user-information fetch.
  std::function<void()> fetchUserInfoThread;
  // Connects the site's handlers to the controls of a newly built window.
  std::function<void(MainWindow&)> wireMainWindow;
  std::function<void(FeatureCenterWindow&)> wireFeatureCenter;
};

SiteHooks& siteHooks();

}  // namespace tsly
