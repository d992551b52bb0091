#include "site/site.h"

#include "shell/main_window.h"
#include "site/gift_bag_window.h"
#include "site/session_capture.h"
#include "site/user_info.h"

namespace tsly {

Site::Site(AppState& app) : app_(app), heartbeat_(app), dailyRun_(app), featureCenter_(app, heartbeat_) {}

void Site::StartUserInfoFetch() { StartFetchUserInfoThread(app_); }

void Site::WireMainWindow(MainWindow& window) {
  WireSessionCapture(window);
  AppState& app = app_;
  window.medalsButton.OnClick([&app] { OnMainMedalsButtonClick(app); });
  window.userInfoRefreshLabel.OnLeftButtonDown(
      [&app](int x, int y) { OnMainUserInfoRefreshLabelMouseDown(app, x, y); });
  window.featureCenterButton.OnClick([this, &window] { featureCenter_.OnMainFeatureCenterButtonClick(window); });
  window.giftBagButton.OnClick([&window] { OnMainGiftBagButtonClick(window); });
  window.userInfoRefreshTimer.OnTimer([&app] { OnMainUserInfoRefreshTimer(app); });
  window.dailyTaskTimer.OnTimer([this] { dailyRun_.OnMainDailyTaskTimer(); });
  window.heartbeatTimer.OnTimer([this] { heartbeat_.OnMainHeartbeatTimer(); });
  window.doubleWatchTimer.OnTimer([&app] { OnMainDoubleWatchTimer(app); });
}

}  // namespace tsly
