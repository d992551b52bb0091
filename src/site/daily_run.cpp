#include "site/daily_run.h"

#include "runtime/text.h"
#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "site/chores.h"
#include "site/hosts.h"
#include "runtime/threads.h"
#include "site/site_request.h"
#include "site/site_threads.h"
#include "web/wininet_request.h"

namespace tsly {

namespace {
constexpr int kDoubleWatchDelayMs = 600000;
}

void MainSiteSignIn(AppState& app, const Text& doneLine) {
  WinInetRequestParams params;
  params.url = UserSpaceUrl();
  params.cookies = &app.session.cookie;
  HttpRequestWinInet(params);
  // The status line heads the answer's header block ("HTTP/1.1 200 OK"); a request that got no
  // answer leaves no such line.
  Text status;
  const Text& headers = params.responseHeaders;
  if (headers.compare(0, 5, "HTTP/") == 0) {
    const Text line = headers.substr(0, headers.find("\r\n"));
    const size_t blank = line.find(' ');
    if (blank != Text::npos) status = line.substr(blank + 1);
  }
  if (IsSuccessStatus(status) && !params.bodyCut) {
    AppendLogLine(doneLine);
  } else {
    // A page cut short is no visit either: told as the WinHTTP request tells it.
    AppendLogLine("主站签到失败：" + StatusFailureCause(params.bodyCut ? "713 读取数据失败!" : status));
  }
}

void DailyRun::OnMainDailyTaskTimer() {
  const Text hour = ToText(GetHour(GetCurrentDateTime()));
  if (hour != "0") {
    dailyTasksLatch_ = 0;
    return;
  }
  if (dailyTasksLatch_ != 0) {
    dailyTasksLatch_ = 1;
    return;
  }
  AppendLogLine("正在执行每日任务...");
  // The worker holds the program's state and the site's sign-in, never this object.
  StartThread([&app = app_, &liveSignIn = liveSignIn_] { RunDailyTasksThread(app, liveSignIn); });
  dailyTasksLatch_ = 1;
}

void RunDailyTasks(AppState& app, LiveSignInChore& liveSignIn) {
  const FeatureFlags& featureFlags = app.featureFlags;
  if (featureFlags.dailyGiftBag == 1) StartThread([&app] { ReceiveDailyGiftBagThread(app); });
  if (featureFlags.doubleWatch == 1) {
    if (auto window = app.MainWindowShared()) {
      window->doubleWatchTimer.SetPeriod(kDoubleWatchDelayMs);
      ReleaseOnUi(std::move(window));
    }
  }
  if (featureFlags.mainSiteSignIn == 1) {
    MainSiteSignIn(app, "每日主站签到已完成！");
  }
  if (featureFlags.liveSignIn == 1) StartThread([&liveSignIn] { liveSignIn.LiveSignInThread(); });
  if (featureFlags.silverToCoin == 1) StartThread([&app] { ExchangeSilverToCoinThread(app); });
}

void RunDailyTasksThread(AppState& app, LiveSignInChore& liveSignIn) { RunDailyTasks(app, liveSignIn); }

void OnMainDoubleWatchTimer(AppState& app) {
  StartThread([&app] { ReceiveDoubleWatchAwardThread(app); });
  if (auto window = app.MainWindowShared()) window->doubleWatchTimer.SetPeriod(0);
}

}  // namespace tsly
