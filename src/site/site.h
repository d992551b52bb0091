#pragma once
// The site layer as the shell's windows reach it: built once by the program entry, with the
// program's state, and handed to the windows through RunTessaly. It owns the site's own state:
// the user information, the live-site sign-in, the heartbeat, the daily run and the feature
// centre's toggles.
#include "shell/app_state.h"
#include "shell/site_services.h"
#include "site/chores.h"
#include "site/daily_run.h"
#include "site/feature_center_toggles.h"
#include "site/heartbeat.h"
#include "site/user_info.h"

namespace tsly {

class Site : public SiteServices {
 public:
  // `app` outlives this object and every window and worker it wires.
  explicit Site(AppState& app);

  void StartUserInfoFetch() override;
  // Start, refresh, URL change and custom cookie (the session capture); medals, the refresh label,
  // the feature centre, the gift bag and the four site timers.
  void WireMainWindow(MainWindow& window) override;

 protected:
  // A subclass that stands in for the site reaches the objects the site is made of.
  AppState& app_;
  UserInformation userInformation_;
  LiveSignInChore liveSignIn_;
  Heartbeat heartbeat_;
  DailyRun dailyRun_;
  FeatureCenterToggles featureCenter_;
};

}  // namespace tsly
