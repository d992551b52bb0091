#include "site/heartbeat.h"

#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "site/hosts.h"
#include "site/site_request.h"

namespace tsly {

std::atomic<int> heartbeatCountdown{300};

namespace {

const char* const kHeartbeatOff = "开启直播间心跳";
constexpr int kTickMs = 1000;

void ShowStatus(AppState& app, LabelEx MainWindow::*label, const Text& text, Colour colour) {
  if (auto window = app.MainWindowShared()) {
    ((*window).*label).SetText(text);
    ((*window).*label).SetTextColour(colour);
  }
}

// Switch-offs so far. A pair lets the window's events through while it waits, so
// the heartbeat can be switched off under it; its results then leave the grey "Waiting" alone.
std::atomic<unsigned> switchOffs{0};

void ShowResult(AppState& app, LabelEx MainWindow::*label, const Text& response, const char* errorLine,
                bool show) {
  if (Field(response, "code\":", ",") == "0") {
    if (show) ShowStatus(app, label, "OK", 65280);
  } else {
    if (show) ShowStatus(app, label, "ERROR", 255);
    AppendLogLine(errorLine);
  }
}

}  // namespace

void HeartbeatPair(AppState& app) {
  const unsigned offsAtStart = switchOffs;
  ShowStatus(app, &MainWindow::pcHeartbeatStatusLabel, "Hearting", 0xFFFF);
  ShowStatus(app, &MainWindow::mobileHeartbeatStatusLabel, "Hearting", 0xFFFF);
  const Text pc = SiteApiCall(app.session, LiveApiBase() + "/User/userOnlineHeart", 0);
  const Text mobile = SiteApiCall(app.session, LiveApiBase() + "/mobile/userOnlineHeart", 0);
  const bool show = switchOffs == offsAtStart;
  ShowResult(app, &MainWindow::pcHeartbeatStatusLabel, pc, "pc端心跳出现错误！", show);
  ShowResult(app, &MainWindow::mobileHeartbeatStatusLabel, mobile, "pe端心跳出现错误！", show);
}

void OnFeatureHeartbeatToggle(FeatureCenterWindow& window) {
  AppState& app = window.app();
  FeatureFlags& featureFlags = app.featureFlags;
  const std::shared_ptr<MainWindow> main = app.MainWindowShared();
  if (window.heartbeatToggleButton.GetText() == kHeartbeatOff) {
    AppendLogLine("直播间心跳已启动");
    featureFlags.heartbeat = 1;
    window.heartbeatToggleButton.SetText("关闭直播间心跳");
    HeartbeatPair(app);
    heartbeatCountdown = 300;
    // The pair lets the window's events through; a click that switched the heartbeat off
    // meanwhile has stopped the timer, and it stays stopped.
    if (main && featureFlags.heartbeat == 1) main->heartbeatTimer.SetPeriod(kTickMs);
    return;
  }
  ++switchOffs;
  featureFlags.heartbeat = 0;
  window.heartbeatToggleButton.SetText(kHeartbeatOff);
  if (main) {
    main->heartbeatTimer.SetPeriod(0);
  }
  heartbeatCountdown = 300;
  if (main) {
    main->heartbeatCountdownLabel.SetText("300秒后");
    main->pcHeartbeatStatusLabel.SetText("Waiting");
    main->mobileHeartbeatStatusLabel.SetText("Waiting");
    main->pcHeartbeatStatusLabel.SetTextColour(0x606060);
    main->mobileHeartbeatStatusLabel.SetTextColour(0x606060);
  }
  AppendLogLine("直播间心跳已关闭");
}

void OnMainHeartbeatTimer(AppState& app) {
  // The count goes back to 300 before the pair, so a tick delivered while the pair's requests
  // let events through only counts down.
  int left = heartbeatCountdown.load();
  while (left != 0) {
    if (heartbeatCountdown.compare_exchange_weak(left, left - 1)) {
      if (auto main = app.MainWindowShared()) {
        main->heartbeatCountdownLabel.SetText(ToText(left - 1) + "秒后");
      }
      return;
    }
  }
  heartbeatCountdown = 300;
  HeartbeatPair(app);
}

}  // namespace tsly
