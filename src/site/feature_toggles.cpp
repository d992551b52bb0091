/*
 * Wires a feature centre's buttons to free handlers and switches the five daily chores from a
 * static table. Switch reads the state from the clicked button's caption rather than from the
 * flag. It then applies the row's steps in order, through member pointers to the button and to the
 * FeatureFlags entry, and runs the chore through the row's function. Each row's click counter is
 * shared by every window that uses the table, and it lets a click made during a first run end the
 * earlier switch-on's remaining steps.
 */
#include "site/feature_toggles.h"

#include <array>
#include <atomic>

#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "site/chores.h"
#include "site/daily_run.h"
#include "site/heartbeat.h"
#include "site/hosts.h"
#include "site/site_request.h"
#include "runtime/threads.h"

namespace tsly {

namespace {

// What a click can do: change the caption, write the flag, log a line, or run the chore.
enum class Step { Caption, Flag, Log, Run };

// One chore toggle: its captions, flag, lines, first run and the order of its steps.
struct Toggle {
  // Which button of a FeatureCenterWindow; it is read and set on the window the click came from.
  ButtonEx FeatureCenterWindow::*button;
  // The caption shown while the chore is off; a button showing it means the click switches on.
  const char* offCaption;
  const char* onCaption;
  // The entry of app.featureFlags written by the Flag step; the daily run reads the same entry.
  std::atomic<int> FeatureFlags::*flag;
  const char* onLine;
  const char* offLine;
  // Called for the Run step with the window's app; the double-watch one only starts a worker.
  void (*run)(AppState& app);
  std::array<Step, 4> onSteps;
  std::array<Step, 3> offSteps;
  // Clicks on this toggle so far (UI thread): a first run lets the window's events through, so
  // a click during it can switch the toggle off before the steps after the run are taken.
  mutable std::atomic<unsigned> switches{0};
};

// Fits MainSiteSignIn to the table's one-argument run, with the done line for a switch-on run.
void MainSiteSignInOnce(AppState& app) { MainSiteSignIn(app, "每日主站签到已完成"); }

// Returns at once: the award is claimed on a worker that holds app by reference.
void DoubleWatchOnce(AppState& app) {
  StartThread([&app] { ReceiveDoubleWatchAwardThread(app); });
}

// Runs before its flag is set, and when switched off it clears the flag before the caption.
const Toggle kDailyGiftBag{&FeatureCenterWindow::dailyGiftBagToggleButton,
                           "开启每日礼包领取",
                           "关闭每日礼包领取",
                           &FeatureFlags::dailyGiftBag,
                           "每日礼包已加入线程中，现在执行一次，之后将在每日0点自动执行",
                           "已关闭每日礼包线程",
                           &ReceiveDailyGiftBag,
                           {Step::Caption, Step::Log, Step::Run, Step::Flag},
                           {Step::Flag, Step::Caption, Step::Log}};
const Toggle kDoubleWatch{&FeatureCenterWindow::doubleWatchToggleButton,
                          "开启双端奖励",
                          "关闭双端奖励",
                          &FeatureFlags::doubleWatch,
                          "双端奖励已加入线程中，现在执行一次，之后将在每日0点自动执行",
                          "已关闭双端奖励线程",
                          &DoubleWatchOnce,
                          {Step::Caption, Step::Log, Step::Flag, Step::Run},
                          {Step::Flag, Step::Caption, Step::Log}};
const Toggle kMainSiteSignIn{&FeatureCenterWindow::mainSiteSignInToggleButton,
                             "开启主站签到",
                             "关闭主站签到",
                             &FeatureFlags::mainSiteSignIn,
                             "主站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                             "已关闭主站签到线程",
                             &MainSiteSignInOnce,
                             {Step::Caption, Step::Flag, Step::Log, Step::Run},
                             {Step::Caption, Step::Flag, Step::Log}};
const Toggle kLiveSignIn{&FeatureCenterWindow::liveSignInToggleButton,
                         "开启直播站签到",
                         "关闭直播站签到",
                         &FeatureFlags::liveSignIn,
                         "直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                         "已关闭直播站签到线程",
                         &LiveSignIn,
                         {Step::Caption, Step::Flag, Step::Log, Step::Run},
                         {Step::Caption, Step::Flag, Step::Log}};
const Toggle kSilverToCoin{&FeatureCenterWindow::silverToCoinToggleButton,
                           "开启银瓜子-硬币",
                           "关闭银瓜子-硬币",
                           &FeatureFlags::silverToCoin,
                           "silver2coin已加入线程中，现在执行一次，之后将在每日0点自动执行",
                           "已关闭silver2coin线程",
                           &ExchangeSilverToCoin,
                           {Step::Caption, Step::Flag, Step::Log, Step::Run},
                           {Step::Caption, Step::Flag, Step::Log}};

void Switch(const Toggle& toggle, FeatureCenterWindow& window) {
  AppState& app = window.app();
  ButtonEx& button = window.*(toggle.button);
  // Example: a gift bag button showing "开启每日礼包领取" switches on; any other text, the on caption
  // included, switches off.
  const bool switchOn = button.GetText() == toggle.offCaption;
  auto apply = [&](Step step) {
    switch (step) {
      case Step::Caption:
        button.SetText(switchOn ? toggle.onCaption : toggle.offCaption);
        break;
      case Step::Flag:
        (app.featureFlags.*(toggle.flag)) = switchOn ? 1 : 0;
        break;
      case Step::Log:
        AppendLogLine(switchOn ? toggle.onLine : toggle.offLine);
        break;
      case Step::Run:
        toggle.run(app);
        break;
    }
  };
  // Counted before any step, so a click made while this call's Run step lets events through gets a
  // higher number.
  const unsigned click = ++toggle.switches;
  // A later click during the run finds the on caption, takes its off steps and bumps the counter;
  // this loop then stops before its remaining steps.
  if (switchOn) {
    for (Step step : toggle.onSteps) {
      // Switched again while the run let events through: that click's state stands.
      if (toggle.switches != click) break;
      apply(step);
    }
  } else {
    // None of the off steps runs the chore, so they are taken with no counter check.
    for (Step step : toggle.offSteps) apply(step);
  }
}

}  // namespace

// Each handler applies its row to the window whose button was clicked.
void OnFeatureDailyGiftBagToggle(FeatureCenterWindow& window) { Switch(kDailyGiftBag, window); }
void OnFeatureDoubleWatchToggle(FeatureCenterWindow& window) { Switch(kDoubleWatch, window); }
void OnFeatureMainSiteSignInToggle(FeatureCenterWindow& window) { Switch(kMainSiteSignIn, window); }
void OnFeatureLiveSignInToggle(FeatureCenterWindow& window) { Switch(kLiveSignIn, window); }
void OnFeatureSilverToCoinToggle(FeatureCenterWindow& window) { Switch(kSilverToCoin, window); }

// Only logs that no gift server was found.
void OnFeatureGiftServerToggle(FeatureCenterWindow&) {
  AppendLogLine("正在寻找礼物服务器中...");
  AppendLogLine("未检测到礼物服务器");
}

void OnFeatureSilverBoxToggle(FeatureCenterWindow& window) {
  // Logs the raw answer for the free silver award, then a line asking for help with it.
  AppendLogLine(SiteCall(window.app().session, LiveApiBase() + "/mobile/freeSilverAward", 0));
  AppendLogLine("[开发者] 瓜子宝箱部分出错，以上为返回的错误json，如果能提供解决方案那非常感谢");
}

// Each lambda holds a pointer to this window, so the handlers act on the window whose buttons they
// were set on; the heartbeat toggle goes to its own free handler.
void WireFeatureToggles(FeatureCenterWindow& window) {
  FeatureCenterWindow* w = &window;
  window.heartbeatToggleButton.OnClick([w] { OnFeatureHeartbeatToggle(*w); });
  window.doubleWatchToggleButton.OnClick([w] { OnFeatureDoubleWatchToggle(*w); });
  window.mainSiteSignInToggleButton.OnClick([w] { OnFeatureMainSiteSignInToggle(*w); });
  window.dailyGiftBagToggleButton.OnClick([w] { OnFeatureDailyGiftBagToggle(*w); });
  window.liveSignInToggleButton.OnClick([w] { OnFeatureLiveSignInToggle(*w); });
  window.giftServerToggleButton.OnClick([w] { OnFeatureGiftServerToggle(*w); });
  window.silverBoxToggleButton.OnClick([w] { OnFeatureSilverBoxToggle(*w); });
  window.silverToCoinToggleButton.OnClick([w] { OnFeatureSilverToCoinToggle(*w); });
}

}  // namespace tsly
