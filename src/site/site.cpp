#include "site/site.h"

#include "shell/feature_center_window.h"
#include "shell/main_window.h"
#include "site/daily_run.h"
#include "site/feature_toggles.h"
#include "site/gift_bag_window.h"
#include "site/heartbeat.h"
#include "site/session_capture.h"
#include "site/user_info.h"

namespace tsly {

void Site::StartUserInfoFetch() { StartFetchUserInfoThread(app_); }

void Site::WireMainWindow(MainWindow& window) {
  WireSessionCapture(window);
  AppState& app = app_;
  window.medalsButton.OnClick([&app] { OnMainMedalsButtonClick(app); });
  window.userInfoRefreshLabel.OnLeftButtonDown(
      [&app](int x, int y) { OnMainUserInfoRefreshLabelMouseDown(app, x, y); });
  window.giftBagButton.OnClick([&window] { OnMainGiftBagButtonClick(window); });
  window.userInfoRefreshTimer.OnTimer([&app] { OnMainUserInfoRefreshTimer(app); });
  window.dailyTaskTimer.OnTimer([&app] { OnMainDailyTaskTimer(app); });
  window.heartbeatTimer.OnTimer([&app] { OnMainHeartbeatTimer(app); });
  window.doubleWatchTimer.OnTimer([&app] { OnMainDoubleWatchTimer(app); });
}

void Site::WireFeatureCenter(FeatureCenterWindow& window) { WireFeatureToggles(window); }

}  // namespace tsly
