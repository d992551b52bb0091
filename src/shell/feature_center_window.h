#pragma once
// The feature centre: the toggles of the site chores, the heartbeat, auto-login and run at boot.
// Built afresh on each opening and destroyed on closing; the flags outlive it in AppState.
#include "kit/kit.h"
#include "shell/app_state.h"
#include "shell/site_services.h"

namespace tsly {

class FeatureCenterWindow : public KitWindow {
 public:
  FeatureCenterWindow(AppState& app, SiteServices& site);

  // Creates the form, connects the shell's handlers and then the site's
  // (SiteServices::WireFeatureCenter).
  void Build() override;

  AppState& app() const { return app_; }

  ButtonEx titleBar;  // the title bar's background, under titleLabel
  LabelEx titleLabel;
  // Row 1.
  ButtonEx heartbeatToggleButton;
  ButtonEx doubleWatchToggleButton;
  ButtonEx mainSiteSignInToggleButton;
  ButtonEx dailyGiftBagToggleButton;
  // Row 2.
  ButtonEx liveSignInToggleButton;
  ButtonEx giftServerToggleButton;
  ButtonEx silverBoxToggleButton;
  ButtonEx silverToCoinToggleButton;
  // Row 3.
  ButtonEx autoLoginToggleButton;
  ButtonEx autorunToggleButton;

  ButtonEx featureCloseButton;

 private:
  AppState& app_;
  SiteServices& site_;
};

}  // namespace tsly
