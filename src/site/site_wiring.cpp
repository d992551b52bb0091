/*
 * Binds free-function site handlers to the main window's controls and timers by address. Unlike
 * Site::WireMainWindow, it wires no session capture and no feature centre button, and its handlers
 * reach no Site object.
 */
#include "site/site_wiring.h"

#include "shell/main_window.h"
#include "site/daily_run.h"
#include "site/gift_bag_window.h"
#include "site/heartbeat.h"
#include "site/user_info.h"

namespace tsly {

void WireSiteMainWindow(MainWindow& window) {
  window.medalsButton.OnClick(&OnMainMedalsButtonClick);
  window.userInfoRefreshLabel.OnLeftButtonDown(&OnMainUserInfoRefreshLabelMouseDown);
  window.giftBagButton.OnClick(&OnMainGiftBagButtonClick);
  window.userInfoRefreshTimer.OnTimer(&OnMainUserInfoRefreshTimer);
  window.dailyTaskTimer.OnTimer(&OnMainDailyTaskTimer);
  window.heartbeatTimer.OnTimer(&OnMainHeartbeatTimer);
  window.doubleWatchTimer.OnTimer(&OnMainDoubleWatchTimer);
}

}  // namespace tsly
