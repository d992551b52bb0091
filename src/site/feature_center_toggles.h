#pragma once
// The site's part of the feature centre: the site opens the window (shell/feature_center_window)
// and handles its five chore toggles, its heartbeat toggle (through the heartbeat) and the two
// buttons of features not available yet.
#include <array>
#include <memory>

namespace tsly {

class AppState;
class FeatureCenterWindow;
struct FeatureToggle;
class Heartbeat;
class LiveSignInChore;
class MainWindow;

// Built once by Site. Its handlers run on the UI thread.
class FeatureCenterToggles {
 public:
  // All three outlive this object and every window it opens.
  FeatureCenterToggles(AppState& app, Heartbeat& heartbeat, LiveSignInChore& liveSignIn)
      : app_(app), heartbeat_(heartbeat), liveSignIn_(liveSignIn) {}

  // featureCenterButton: loads the feature centre, or brings the open one to the front.
  void OnMainFeatureCenterButtonClick(MainWindow& main);
  // A feature centre that gets this object's handlers once it is built (by LoadWindow).
  std::shared_ptr<FeatureCenterWindow> MakeFeatureCenter();

  // Each switches its chore on (with one run at once) or off, taking its steps in its own order.
  void OnFeatureDailyGiftBagToggle(FeatureCenterWindow& window);
  void OnFeatureDoubleWatchToggle(FeatureCenterWindow& window);
  void OnFeatureMainSiteSignInToggle(FeatureCenterWindow& window);
  void OnFeatureLiveSignInToggle(FeatureCenterWindow& window);
  void OnFeatureSilverToCoinToggle(FeatureCenterWindow& window);
  // The two features not available yet: they only speak (and the silver box asks the site).
  void OnFeatureGiftServerToggle(FeatureCenterWindow& window);
  void OnFeatureSilverBoxToggle(FeatureCenterWindow& window);

  // What a feature centre shows for `toggle` and what its next click switches from: on when its
  // flag is on or a switch-on is under way that sets the flag once its first run returns.
  bool IsOn(const FeatureToggle& toggle) const;

  // The chore toggles' table (in the .cpp): each one's captions, flag, lines and order of steps.
  enum class Chore { kDailyGiftBag, kDoubleWatch, kMainSiteSignIn, kLiveSignIn, kSilverToCoin };
  struct ChoreToggle;

 private:
  // The feature centre as this object opens it.
  class WiredWindow;

  // One chore toggle's clicks.
  struct Clicks {
    // Clicks so far: a first run lets the window's events through, so a click during it can
    // switch the toggle off before the steps after the run are taken.
    unsigned count = 0;
    // A switch-on whose flag is still to be set (the gift bag sets it after its first run): the
    // toggle is on all the same.
    bool flagPending = false;
  };

  void Wire(FeatureCenterWindow& window);
  void Switch(const ChoreToggle& toggle, FeatureCenterWindow& window);
  // The chore's run at the moment it is switched on.
  void RunOnce(Chore chore);

  AppState& app_;
  Heartbeat& heartbeat_;
  LiveSignInChore& liveSignIn_;
  std::array<Clicks, 5> clicks_{};
};

}  // namespace tsly
