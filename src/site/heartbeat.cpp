#include "site/heartbeat.h"

#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "site/hosts.h"
#include "site/site_request.h"

namespace tsly {

namespace {

constexpr int kTickMs = 1000;

void ShowStatus(AppState& app, LabelEx MainWindow::*label, const Text& text, Colour colour) {
  if (auto window = app.MainWindowShared()) {
    ((*window).*label).SetText(text);
    ((*window).*label).SetTextColour(colour);
  }
}

void ShowResult(AppState& app, LabelEx MainWindow::*label, const Text& response, const char* errorLine,
                bool show) {
  // `response` is the API's whole answer or "" (no answer, an error page, a cut body).
  if (ApiCode(response) == "0") {
    if (show) ShowStatus(app, label, "OK", 65280);
  } else {
    if (show) ShowStatus(app, label, "ERROR", 255);
    AppendLogLine(errorLine);
  }
}

}  // namespace

void Heartbeat::HeartbeatPair() {
  const unsigned offsAtStart = switchOffs_;
  ShowStatus(app_, &MainWindow::pcHeartbeatStatusLabel, "Hearting", 0xFFFF);
  ShowStatus(app_, &MainWindow::mobileHeartbeatStatusLabel, "Hearting", 0xFFFF);
  const Text live = LiveApiBase();
  const Text pc = RequestWholeApiAnswer(app_.session, live + "/User/userOnlineHeart", HttpMethod::kGet);
  const Text mobile = RequestWholeApiAnswer(app_.session, live + "/mobile/userOnlineHeart", HttpMethod::kGet);
  const bool show = switchOffs_ == offsAtStart;
  ShowResult(app_, &MainWindow::pcHeartbeatStatusLabel, pc, "pc端心跳出现错误！", show);
  ShowResult(app_, &MainWindow::mobileHeartbeatStatusLabel, mobile, "pe端心跳出现错误！", show);
}

void Heartbeat::OnFeatureHeartbeatToggle(FeatureCenterWindow& window) {
  std::atomic<int>& heartbeat = app_.featureFlags.heartbeat;
  const std::shared_ptr<MainWindow> main = app_.MainWindowShared();
  if (heartbeat != 1) {
    AppendLogLine("直播间心跳已启动");
    heartbeat = 1;
    window.ShowToggle(kHeartbeatToggle, true);
    HeartbeatPair();
    heartbeatCountdown_ = 300;
    // The pair lets the window's events through; a click that switched the heartbeat off
    // meanwhile has stopped the timer, and it stays stopped.
    if (main && heartbeat == 1) main->heartbeatTimer.SetPeriod(kTickMs);
    return;
  }
  ++switchOffs_;
  heartbeat = 0;
  window.ShowToggle(kHeartbeatToggle, false);
  if (main) {
    main->heartbeatTimer.SetPeriod(0);
  }
  heartbeatCountdown_ = 300;
  if (main) {
    main->heartbeatCountdownLabel.SetText("300秒后");
    main->pcHeartbeatStatusLabel.SetText("Waiting");
    main->mobileHeartbeatStatusLabel.SetText("Waiting");
    main->pcHeartbeatStatusLabel.SetTextColour(0x606060);
    main->mobileHeartbeatStatusLabel.SetTextColour(0x606060);
  }
  AppendLogLine("直播间心跳已关闭");
}

void Heartbeat::OnMainHeartbeatTimer() {
  // The count goes back to 300 before the pair, so a tick delivered while the pair's requests
  // let events through only counts down.
  int left = heartbeatCountdown_.load();
  while (left != 0) {
    if (heartbeatCountdown_.compare_exchange_weak(left, left - 1)) {
      if (auto main = app_.MainWindowShared()) {
        main->heartbeatCountdownLabel.SetText(ToText(left - 1) + "秒后");
      }
      return;
    }
  }
  heartbeatCountdown_ = 300;
  HeartbeatPair();
}

}  // namespace tsly
