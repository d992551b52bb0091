/*
 * Switches the five daily chores on and off from a feature centre window, and wires all of that
 * window's buttons. Each chore's row in a table names its toggle, its log lines and the order of
 * its steps. Switch reads the shown state through IsOn, records the click in that chore's Clicks,
 * then takes the steps. A first run on the calling thread lets window events through, so Clicks
 * keeps a counter and a pending mark: a click made during the run wins, and windows that ask IsOn
 * see a pending switch-on as on.
 */
#include "site/feature_center_toggles.h"

#include "runtime/threads.h"
#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "site/chores.h"
#include "site/daily_run.h"
#include "site/heartbeat.h"
#include "site/hosts.h"
#include "site/site_request.h"

namespace tsly {

namespace {
// The four things a click can do; each table row lists them in the order its chore needs.
enum class Step { Caption, Flag, Log, Run };
}  // namespace

// One row per chore. The arrays are taken in order, and the on array stops early once a later
// click has come in.
struct FeatureCenterToggles::ChoreToggle {
  Chore chore;
  const FeatureToggle& shown;  // button, captions and flag
  const char* onLine;
  const char* offLine;
  std::array<Step, 4> onSteps;
  std::array<Step, 3> offSteps;
};

namespace {

using Chore = FeatureCenterToggles::Chore;
using ChoreToggle = FeatureCenterToggles::ChoreToggle;

// The gift bag runs before its flag is set, so flagPending keeps it shown as on during the run and
// a click then switches it off. Switching off clears the flag before the caption.
const ChoreToggle kDailyGiftBag{Chore::kDailyGiftBag, kDailyGiftBagToggle,
                                "每日礼包已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭每日礼包线程",
                                {Step::Caption, Step::Log, Step::Run, Step::Flag},
                                {Step::Flag, Step::Caption, Step::Log}};
// Sets the flag before the run, and the run only starts a worker for the award.
const ChoreToggle kDoubleWatch{Chore::kDoubleWatch, kDoubleWatchToggle,
                               "双端奖励已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭双端奖励线程",
                               {Step::Caption, Step::Log, Step::Flag, Step::Run},
                               {Step::Flag, Step::Caption, Step::Log}};
const ChoreToggle kMainSiteSignIn{Chore::kMainSiteSignIn, kMainSiteSignInToggle,
                                  "主站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭主站签到线程",
                                  {Step::Caption, Step::Flag, Step::Log, Step::Run},
                                  {Step::Caption, Step::Flag, Step::Log}};
const ChoreToggle kLiveSignIn{Chore::kLiveSignIn, kLiveSignInToggle,
                              "直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭直播站签到线程",
                              {Step::Caption, Step::Flag, Step::Log, Step::Run},
                              {Step::Caption, Step::Flag, Step::Log}};
const ChoreToggle kSilverToCoin{Chore::kSilverToCoin, kSilverToCoinToggle,
                                "silver2coin已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭silver2coin线程",
                                {Step::Caption, Step::Flag, Step::Log, Step::Run},
                                {Step::Caption, Step::Flag, Step::Log}};

// Lets IsOn find which chore, if any, a FeatureToggle belongs to; toggles not listed here go only
// by their flag.
const ChoreToggle* const kChoreToggles[] = {&kDailyGiftBag, &kDoubleWatch, &kMainSiteSignIn, &kLiveSignIn,
                                            &kSilverToCoin};

}  // namespace

class FeatureCenterToggles::WiredWindow final : public FeatureCenterWindow {
 public:
  WiredWindow(AppState& app, FeatureCenterToggles& toggles) : FeatureCenterWindow(app), toggles_(toggles) {}
  // Wires the handlers only after the base Build, so they go to the buttons that Build sets up.
  void Build() override {
    FeatureCenterWindow::Build();
    toggles_.Wire(*this);
  }
  // Answers with IsOn, so a switch-on whose flag is still pending counts as on.
  bool ToggleIsOn(const FeatureToggle& toggle) const override { return toggles_.IsOn(toggle); }

 private:
  FeatureCenterToggles& toggles_;
};

void FeatureCenterToggles::OnMainFeatureCenterButtonClick(MainWindow& main) {
  // Passes a factory for a wired window rather than a window, so featureCenter decides whether one
  // is built.
  main.featureCenter.Show(main, [this] { return MakeFeatureCenter(); });
}

std::shared_ptr<FeatureCenterWindow> FeatureCenterToggles::MakeFeatureCenter() {
  return std::make_shared<WiredWindow>(app_, *this);
}

// Each handler holds the window its button belongs to, so a click updates that window's caption;
// the heartbeat toggle goes to the heartbeat object.
void FeatureCenterToggles::Wire(FeatureCenterWindow& window) {
  FeatureCenterWindow* w = &window;
  window.heartbeatToggleButton.OnClick([this, w] { heartbeat_.OnFeatureHeartbeatToggle(*w); });
  window.doubleWatchToggleButton.OnClick([this, w] { OnFeatureDoubleWatchToggle(*w); });
  window.mainSiteSignInToggleButton.OnClick([this, w] { OnFeatureMainSiteSignInToggle(*w); });
  window.dailyGiftBagToggleButton.OnClick([this, w] { OnFeatureDailyGiftBagToggle(*w); });
  window.liveSignInToggleButton.OnClick([this, w] { OnFeatureLiveSignInToggle(*w); });
  window.giftServerToggleButton.OnClick([this, w] { OnFeatureGiftServerToggle(*w); });
  window.silverBoxToggleButton.OnClick([this, w] { OnFeatureSilverBoxToggle(*w); });
  window.silverToCoinToggleButton.OnClick([this, w] { OnFeatureSilverToCoinToggle(*w); });
}

void FeatureCenterToggles::OnFeatureDailyGiftBagToggle(FeatureCenterWindow& window) {
  Switch(kDailyGiftBag, window);
}
void FeatureCenterToggles::OnFeatureDoubleWatchToggle(FeatureCenterWindow& window) {
  Switch(kDoubleWatch, window);
}
void FeatureCenterToggles::OnFeatureMainSiteSignInToggle(FeatureCenterWindow& window) {
  Switch(kMainSiteSignIn, window);
}
void FeatureCenterToggles::OnFeatureLiveSignInToggle(FeatureCenterWindow& window) {
  Switch(kLiveSignIn, window);
}
void FeatureCenterToggles::OnFeatureSilverToCoinToggle(FeatureCenterWindow& window) {
  Switch(kSilverToCoin, window);
}

// Example: the gift bag in the middle of its first run has flag 0 and flagPending true, so this
// answers true. A toggle with no flag member pointer is never on.
bool FeatureCenterToggles::IsOn(const FeatureToggle& toggle) const {
  if (!toggle.flag) return false;
  for (const ChoreToggle* chore : kChoreToggles) {
    if (&chore->shown == &toggle && clicks_[static_cast<size_t>(chore->chore)].flagPending) return true;
  }
  return app_.featureFlags.*(toggle.flag) == 1;
}

void FeatureCenterToggles::Switch(const ChoreToggle& toggle, FeatureCenterWindow& window) {
  // Indexed by the Chore value, 0 to 4, which matches the five entries of clicks_.
  Clicks& clicks = clicks_[static_cast<size_t>(toggle.chore)];
  std::atomic<int>& flag = app_.featureFlags.*(toggle.shown.flag);
  // The state is the one every feature centre shows: the flag's, or a switch-on's still to set it.
  const bool switchOn = !IsOn(toggle.shown);
  // Set before any step, so a click made during this switch-on's run reads the toggle as on and
  // switches it off.
  clicks.flagPending = switchOn;
  // The click number this call owns; any later click makes count differ from it.
  const unsigned click = ++clicks.count;
  auto apply = [&](Step step) {
    switch (step) {
      case Step::Caption:
        window.ShowToggle(toggle.shown, switchOn);
        break;
      case Step::Flag:
        // This is the flag RunDailyTasks reads at hour 0; once it is written, IsOn needs the
        // pending mark no longer.
        flag = switchOn ? 1 : 0;
        clicks.flagPending = false;
        break;
      case Step::Log:
        AppendLogLine(switchOn ? toggle.onLine : toggle.offLine);
        break;
      case Step::Run:
        RunOnce(toggle.chore);
        break;
    }
  };
  // Trace for the gift bag: click 1 shows on, logs and runs. Click 2 comes in during the run,
  // reads on, takes all the off steps and makes count 2. Back here count != 1, so the Flag step is
  // skipped and the flag stays 0.
  if (switchOn) {
    for (Step step : toggle.onSteps) {
      // Switched again while the run let events through: that click's state stands.
      if (clicks.count != click) break;
      apply(step);
    }
  } else {
    // Taken whole with no count check; none of the off steps runs the chore.
    for (Step step : toggle.offSteps) apply(step);
  }
}

// The gift bag, both sign-ins and silver-to-coin run here on the calling thread and return when
// their requests end. The double-watch award is only handed to a worker.
void FeatureCenterToggles::RunOnce(Chore chore) {
  AppState& app = app_;
  switch (chore) {
    case Chore::kDailyGiftBag:
      ReceiveDailyGiftBag(app);
      break;
    case Chore::kDoubleWatch:
      StartThread([&app] { ReceiveDoubleWatchAwardThread(app); });
      break;
    case Chore::kMainSiteSignIn:
      MainSiteSignIn(app, "每日主站签到已完成");
      break;
    case Chore::kLiveSignIn:
      liveSignIn_.LiveSignIn();
      break;
    case Chore::kSilverToCoin:
      ExchangeSilverToCoin(app);
      break;
  }
}

// Only logs that no gift server was found.
void FeatureCenterToggles::OnFeatureGiftServerToggle(FeatureCenterWindow&) {
  AppendLogLine("正在寻找礼物服务器中...");
  AppendLogLine("未检测到礼物服务器");
}

void FeatureCenterToggles::OnFeatureSilverBoxToggle(FeatureCenterWindow&) {
  // Logs the site's raw body for the free silver award, followed by a line asking for help with
  // it.
  AppendLogLine(RequestSiteBody(app_.session, LiveApiBase() + "/mobile/freeSilverAward", HttpMethod::kGet));
  AppendLogLine("[开发者] 瓜子宝箱部分出错，以上为返回的错误json，如果能提供解决方案那非常感谢");
}

}  // namespace tsly
