#pragma once
// The site layer as the shell's windows reach it: built once by the program entry, with the
// program's state, and handed to the windows through RunTessaly.
#include "shell/app_state.h"
#include "shell/site_services.h"

namespace tsly {

class Site : public SiteServices {
 public:
  // `app` outlives this object and every window and worker it wires.
  explicit Site(AppState& app) : app_(app) {}

  void StartUserInfoFetch() override;
  // Start, refresh, URL change and custom cookie (the session capture); medals, the refresh label,
  // the gift bag and the four site timers.
  void WireMainWindow(MainWindow& window) override;
  // The chore toggles, the heartbeat and the two features not available yet.
  void WireFeatureCenter(FeatureCenterWindow& window) override;

 private:
  AppState& app_;
};

}  // namespace tsly
