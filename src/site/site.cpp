/*
 * Site builds its parts from the shared program state and connects them to the main window's
 * controls and timers. Some of its parts get references to other parts. Each handler it wires
 * reaches those parts through `this`, so the Site must outlive the window's controls.
 */
#include "site/site.h"

#include "shell/main_window.h"
#include "site/gift_bag_window.h"
#include "site/session_capture.h"

namespace tsly {

// Members are built in the order they are declared, so liveSignIn_ and heartbeat_ exist before
// dailyRun_ and featureCenter_ take references to them; declaring them in another order would hand
// over unbuilt objects.
Site::Site(AppState& app)
    : app_(app),
      userInformation_(app),
      liveSignIn_(app),
      heartbeat_(app),
      dailyRun_(app, liveSignIn_),
      featureCenter_(app, heartbeat_, liveSignIn_) {}

void Site::StartUserInfoFetch() { userInformation_.StartFetchUserInfoThread(); }

void Site::WireMainWindow(MainWindow& window) {
  WireSessionCapture(window);
  // The double-watch handler captures the AppState itself rather than `this`.
  AppState& app = app_;
  window.medalsButton.OnClick([this] { userInformation_.OnMainMedalsButtonClick(); });
  window.userInfoRefreshLabel.OnLeftButtonDown(
      [this](int x, int y) { userInformation_.OnMainUserInfoRefreshLabelMouseDown(x, y); });
  // The feature centre and gift bag handlers keep a reference to `window`, which must outlive its
  // own buttons.
  window.featureCenterButton.OnClick([this, &window] { featureCenter_.OnMainFeatureCenterButtonClick(window); });
  window.giftBagButton.OnClick([&window] { OnMainGiftBagButtonClick(window); });
  window.userInfoRefreshTimer.OnTimer([this] { userInformation_.OnMainUserInfoRefreshTimer(); });
  window.dailyTaskTimer.OnTimer([this] { dailyRun_.OnMainDailyTaskTimer(); });
  window.heartbeatTimer.OnTimer([this] { heartbeat_.OnMainHeartbeatTimer(); });
  window.doubleWatchTimer.OnTimer([&app] { OnMainDoubleWatchTimer(app); });
}

}  // namespace tsly
