#pragma once
// The feature centre: the toggles of the site chores, the heartbeat, auto-login and run at boot.
// Built afresh on each opening and destroyed on closing; the flags outlive it in AppState.
// The site opens it (site/feature_center_toggles) and handles its site toggles; this file builds
// the form and handles the window's own controls.
#include <atomic>

#include "kit/kit.h"
#include "shell/app_state.h"

namespace tsly {

struct FeatureToggle;

class FeatureCenterWindow : public KitWindow {
 public:
  explicit FeatureCenterWindow(AppState& app);

  // Creates the form and connects the window's own handlers.
  void Build() override;

  AppState& app() const { return app_; }

  // Writes `toggle`'s on or off caption to its button.
  void ShowToggle(const FeatureToggle& toggle, bool on);
  // The state a toggle with a flag shows when the window opens: its flag's. The site's window
  // counts a switch-on still under way as on too.
  virtual bool ToggleIsOn(const FeatureToggle& toggle) const;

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

  // ---- this window's own handlers (UI thread) ----
  // Shadow and opening animation, then the on captions of the toggles that are on.
  void OnFeatureWindowCreated();
  // The two toggles below change their caption and state only once the setting is in the file
  // (run at boot: and its autostart entry is written or removed; else the entry stays as it was).
  void OnFeatureAutoLoginToggle();
  void OnFeatureAutorunToggle();
  void OnFeatureCloseClick();

 private:
  AppState& app_;
};

// One toggle of the feature centre: its button and place, its captions and the flag that holds
// its state. A click reads the state from the flag; the caption only shows it.
struct FeatureToggle {
  ButtonEx FeatureCenterWindow::*button;
  int row;     // 0 to 2
  int column;  // 0 to 3
  const char* offCaption;  // the form's; begins "开启"
  const char* onCaption;   // begins "关闭"; none for a feature not available yet, which never switches
  std::atomic<int> FeatureFlags::*flag;  // none for those two and for run at boot (its state is in the file)
};

// The one place each toggle's captions are written.
inline const FeatureToggle kHeartbeatToggle{&FeatureCenterWindow::heartbeatToggleButton, 0, 0,
                                            "开启直播间心跳", "关闭直播间心跳", &FeatureFlags::heartbeat};
inline const FeatureToggle kDoubleWatchToggle{&FeatureCenterWindow::doubleWatchToggleButton, 0, 1,
                                              "开启双端奖励", "关闭双端奖励", &FeatureFlags::doubleWatch};
inline const FeatureToggle kMainSiteSignInToggle{&FeatureCenterWindow::mainSiteSignInToggleButton, 0, 2,
                                                 "开启主站签到", "关闭主站签到", &FeatureFlags::mainSiteSignIn};
inline const FeatureToggle kDailyGiftBagToggle{&FeatureCenterWindow::dailyGiftBagToggleButton, 0, 3,
                                               "开启每日礼包领取", "关闭每日礼包领取", &FeatureFlags::dailyGiftBag};
inline const FeatureToggle kLiveSignInToggle{&FeatureCenterWindow::liveSignInToggleButton, 1, 0,
                                             "开启直播站签到", "关闭直播站签到", &FeatureFlags::liveSignIn};
inline const FeatureToggle kGiftServerToggle{&FeatureCenterWindow::giftServerToggleButton, 1, 1,
                                             "*开启礼物领取", nullptr, nullptr};
inline const FeatureToggle kSilverBoxToggle{&FeatureCenterWindow::silverBoxToggleButton, 1, 2,
                                            "*开启瓜子宝箱", nullptr, nullptr};
inline const FeatureToggle kSilverToCoinToggle{&FeatureCenterWindow::silverToCoinToggleButton, 1, 3,
                                               "开启银瓜子-硬币", "关闭银瓜子-硬币", &FeatureFlags::silverToCoin};
inline const FeatureToggle kAutoLoginToggle{&FeatureCenterWindow::autoLoginToggleButton, 2, 0,
                                            "开启自动登录", "关闭自动登录", &FeatureFlags::autoLogin};
inline const FeatureToggle kAutorunToggle{&FeatureCenterWindow::autorunToggleButton, 2, 1,
                                          "开启开机启动", "关闭开机启动", nullptr};

inline const FeatureToggle* const kFeatureToggles[] = {
    &kHeartbeatToggle,  &kDoubleWatchToggle, &kMainSiteSignInToggle, &kDailyGiftBagToggle,
    &kLiveSignInToggle, &kGiftServerToggle,  &kSilverBoxToggle,      &kSilverToCoinToggle,
    &kAutoLoginToggle,  &kAutorunToggle,
};

}  // namespace tsly
