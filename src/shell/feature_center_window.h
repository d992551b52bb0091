#pragma once
// The feature centre: the toggles of the site chores, the heartbeat, auto-login and run at boot.
// Built afresh on each opening and destroyed on closing; the flags outlive it in featureFlags.
#include "kit/kit.h"

namespace tsly {

class FeatureCenterWindow : public KitWindow {
 public:
  FeatureCenterWindow();

  // Creates the form, connects the shell's handlers and then the site's (siteHooks()).
  void Build() override;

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
};

}  // namespace tsly
