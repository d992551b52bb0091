// The feature centre's chore toggles clicked on the real window: captions, flags, lines, the
// order of their steps, and the two buttons of features not available yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "shell/feature_center_window.h"
#include "site/feature_center_toggles.h"
#include "site/heartbeat.h"
#include "support/kit_observe.h"
#include "support/site_env.h"

namespace tsly::test {
namespace {

struct ToggleCase {
  const char* name;
  ButtonEx FeatureCenterWindow::*button;
  const char* off;
  const char* on;
  std::atomic<int> FeatureFlags::*flag;
  const char* onLine;
  const char* offLine;
  const char* host;   // the request the first run makes
  const char* path;
  int flagDuringRun;  // the flag's value when that request arrives
  const char* firstChoreLine;
  bool runsOnUiThread;  // the click handler makes the first run itself (else a worker does)
};

const ToggleCase kToggles[] = {
    {"dailyGiftBag", &FeatureCenterWindow::dailyGiftBagToggleButton, "开启每日礼包领取", "关闭每日礼包领取",
     &FeatureFlags::dailyGiftBag, "每日礼包已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭每日礼包线程",
     "live", "/gift/v2/live/receive_daily_bag", 0, "V1 正在领取礼包中（receive_daily_bag）", true},
    {"doubleWatch", &FeatureCenterWindow::doubleWatchToggleButton, "开启双端奖励", "关闭双端奖励",
     &FeatureFlags::doubleWatch, "双端奖励已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭双端奖励线程",
     "live", "/activity/v1/task/receive_award", 1,
     "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金", false},
    {"mainSiteSignIn", &FeatureCenterWindow::mainSiteSignInToggleButton, "开启主站签到", "关闭主站签到",
     &FeatureFlags::mainSiteSignIn, "主站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭主站签到线程",
     "space", "/", 1, "每日主站签到已完成", true},
    {"liveSignIn", &FeatureCenterWindow::liveSignInToggleButton, "开启直播站签到", "关闭直播站签到",
     &FeatureFlags::liveSignIn, "直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭直播站签到线程",
     "live", "/sign/doSign", 1, "直播站签到完成 - 6000用户经验值,4辣条,600友爱金", true},
    {"silverToCoin", &FeatureCenterWindow::silverToCoinToggleButton, "开启银瓜子-硬币", "关闭银瓜子-硬币",
     &FeatureFlags::silverToCoin, "silver2coin已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭silver2coin线程",
     "live", "/pay/v1/Exchange/silver2coin", 1, "今日银瓜子换硬币完成！银瓜子-400 硬币+1", true},
};

class FeatureToggleTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    heartbeat_.emplace(app());
    toggles_.emplace(app(), *heartbeat_, siteLayer().liveSignIn());
    center = toggles().MakeFeatureCenter();
    LoadWindow(center);
    Settle();
  }
  void TearDown() override {
    site().OnRequest({});
    DestroyUnitWindow(*center);
    MainWindowTest::TearDown();
  }
  // The test's own, built as the site builds its.
  FeatureCenterToggles& toggles() { return *toggles_; }
  std::optional<Heartbeat> heartbeat_;
  std::optional<FeatureCenterToggles> toggles_;
  std::shared_ptr<FeatureCenterWindow> center;
};

class EachToggle : public FeatureToggleTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(EachToggle, OnOffOnWithItsStepsInOrder) {
  const ToggleCase& t = GetParam();
  ButtonEx& button = (*center).*(t.button);
  std::atomic<int>& flag = featureFlags().*(t.flag);
  EXPECT_EQ(button.GetText(), t.off);

  // What the flag and the log held when the first run's request came in.
  std::mutex seenMutex;
  std::vector<int> flagSeen;
  std::vector<size_t> linesSeen;
  LogWatch log;
  // The run's request is held until the click has returned (a guard ends the hold), so a run
  // made inside the click handler shows its line by then and a run on a worker cannot.
  std::atomic<bool> clickReturned{false};
  site().OnRequest([&](const RecordedRequest& r) {
    if (r.host != t.host || r.path != t.path) return;
    {
      std::lock_guard lock(seenMutex);
      flagSeen.push_back(flag.load());
      linesSeen.push_back(log.Count());
    }
    if (!t.runsOnUiThread) HoldUntil(clickReturned);
  });

  Click(button);
  const bool lineWhenClickReturned = log.Has(t.firstChoreLine);
  clickReturned = true;
  EXPECT_EQ(lineWhenClickReturned, t.runsOnUiThread) << t.name;
  ASSERT_TRUE(log.WaitForLine(t.firstChoreLine)) << t.name;
  EXPECT_EQ(button.GetText(), t.on);
  EXPECT_EQ(flag.load(), 1);
  EXPECT_EQ(log.Lines().front(), t.onLine);
  {
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(flagSeen.size(), 1u) << t.name;
    EXPECT_EQ(flagSeen[0], t.flagDuringRun) << t.name;
    EXPECT_EQ(linesSeen[0], 1u) << t.name;  // the on line came before the run
  }
  if (std::string(t.name) == "dailyGiftBag") {
    ASSERT_TRUE(log.WaitForLine("V2 礼包不可用或已领取（daily_bag）"));
  }

  LogWatch offLog;
  Click(button);
  EXPECT_EQ(offLog.Lines(), std::vector<Text>{t.offLine});
  EXPECT_EQ(button.GetText(), t.off);
  EXPECT_EQ(flag.load(), 0);

  LogWatch againLog;
  Click(button);
  ASSERT_TRUE(againLog.WaitForLine(t.firstChoreLine));
  EXPECT_EQ(flag.load(), 1);
  EXPECT_EQ(site().RequestsTo(t.host, t.path).size(), 2u);
  if (std::string(t.name) == "dailyGiftBag") {
    ASSERT_TRUE(againLog.WaitForLine("V2 礼包不可用或已领取（daily_bag）"));
  }
  Click(button);  // off again, for the next case
  EXPECT_EQ(flag.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Toggles, EachToggle, ::testing::ValuesIn(kToggles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FeatureToggleTest, DailyGiftBagLogsItsLinesBeforeTheFlagIsSet) {
  LogWatch log;
  toggles().OnFeatureDailyGiftBagToggle(*center);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"每日礼包已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                            "V1 正在领取礼包中（receive_daily_bag）", "领取完成：粉丝勋章礼包",
                                            "领取完成：每日签到礼包", "礼包领取完毕",
                                            "V2 礼包不可用或已领取（daily_bag）"}));
  EXPECT_EQ(featureFlags().dailyGiftBag.load(), 1);
  EXPECT_EQ(center->dailyGiftBagToggleButton.GetText(), "关闭每日礼包领取");
  toggles().OnFeatureDailyGiftBagToggle(*center);
}

// The first run lets the window's events through: a click that switches the gift bag off
// meanwhile wins, and the flag is not set behind the user's back once the run returns.
TEST_F(FeatureToggleTest, DailyGiftBagSwitchedOffDuringItsFirstRunStaysOff) {
  std::atomic<bool> queued{false};
  site().OnRequest([&](const RecordedRequest& r) {
    if (r.path == "/gift/v2/live/receive_daily_bag" && !queued.exchange(true)) {
      QueueClick(center->dailyGiftBagToggleButton);
    }
  });
  LogWatch log;
  Click(center->dailyGiftBagToggleButton);
  site().OnRequest({});
  Settle();
  EXPECT_TRUE(log.Has("已关闭每日礼包线程"));
  EXPECT_TRUE(log.Has("V2 礼包不可用或已领取（daily_bag）"));  // the run itself goes on to its end
  EXPECT_EQ(center->dailyGiftBagToggleButton.GetText(), "开启每日礼包领取");
  EXPECT_EQ(featureFlags().dailyGiftBag.load(), 0);
}

// The window answers while a first run waits for the site: another button works meanwhile, and
// the feature centre can even be closed under the run (only the kit holds it, as in the program),
// which then ends as usual.
TEST_F(FeatureToggleTest, TheWindowAnswersWhileAFirstRunWaits) {
  struct Case {
    const char* name;
    ButtonEx FeatureCenterWindow::*button;
    const char* path;  // of the first run's request, on the live host or the space host
    Text resultLine;
    std::atomic<int> FeatureFlags::*flag;
  };
  const Case cases[] = {
      {"live sign-in (WinHTTP)", &FeatureCenterWindow::liveSignInToggleButton, "/sign/doSign",
       "直播站签到完成 - 6000用户经验值,4辣条,600友爱金", &FeatureFlags::liveSignIn},
      {"main-site sign-in (WinINet)", &FeatureCenterWindow::mainSiteSignInToggleButton, "/", "每日主站签到已完成",
       &FeatureFlags::mainSiteSignIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = toggles().MakeFeatureCenter();
    LoadWindow(window);
    Settle();
    std::weak_ptr<FeatureCenterWindow> held = window;
    FeatureCenterWindow* w = window.get();
    window.reset();
    std::atomic<bool> queued{false}, ranInTime{false};
    site().OnRequest([&](const RecordedRequest& r) {
      if (r.path != c.path || queued.exchange(true)) return;
      ranInTime = RunOnUiWhileTheRequestWaits([w] {
        Click(w->giftServerToggleButton);
        Click(w->featureCloseButton);
      });
    });
    LogWatch log;
    Click(w->*(c.button));
    site().OnRequest({});
    EXPECT_TRUE(ranInTime);
    ASSERT_TRUE(ProcessEventsUntil([&] { return held.expired(); }));
    const std::vector<Text> lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "正在寻找礼物服务器中...");
    EXPECT_EQ(lines[2], "未检测到礼物服务器");
    EXPECT_EQ(lines[3], c.resultLine);
    EXPECT_EQ((featureFlags().*(c.flag)).load(), 1);
    featureFlags().*(c.flag) = 0;
  }
}

// The feature centre closed and opened again while a switch-on's first run waits for the site
// (the gift bag sets its flag only once that run returns): the new window shows the toggle on, and
// a click there switches it off for good; flag, caption and log agree once the run has ended.
TEST_F(FeatureToggleTest, WindowOpenedDuringAFirstRunShowsTheToggleOnAndSwitchesItOff) {
  struct Case {
    const char* name;
    const FeatureToggle& toggle;
    const char* host;
    const char* path;  // the first run's first request
    const char* onLine;
    const char* offLine;
  };
  const Case cases[] = {
      {"dailyGiftBag", kDailyGiftBagToggle, "live", "/gift/v2/live/receive_daily_bag",
       "每日礼包已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭每日礼包线程"},
      {"mainSiteSignIn", kMainSiteSignInToggle, "space", "/",
       "主站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭主站签到线程"},
      {"liveSignIn", kLiveSignInToggle, "live", "/sign/doSign",
       "直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭直播站签到线程"},
      {"silverToCoin", kSilverToCoinToggle, "live", "/pay/v1/Exchange/silver2coin",
       "silver2coin已加入线程中，现在执行一次，之后将在每日0点自动执行", "已关闭silver2coin线程"},
      {"heartbeat", kHeartbeatToggle, "live", "/User/userOnlineHeart", "直播间心跳已启动", "直播间心跳已关闭"},
  };
  for (const Case& c : cases) {
    for (const bool offDuringRun : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (offDuringRun ? ", switched off in the new window" : ", left on"));
      std::atomic<int>& flag = featureFlags().*(c.toggle.flag);
      auto first = toggles().MakeFeatureCenter();
      LoadWindow(first);
      Settle();
      std::weak_ptr<FeatureCenterWindow> firstHeld = first;
      FeatureCenterWindow* f = first.get();
      first.reset();  // only the kit holds it, as in the program

      std::shared_ptr<FeatureCenterWindow> reopened;
      Text shownWhenReopened, shownAfterClick;
      std::atomic<bool> queued{false}, ranInTime{false};
      site().OnRequest([&](const RecordedRequest& r) {
        if (r.host != c.host || r.path != c.path || queued.exchange(true)) return;
        ranInTime = RunOnUiWhileTheRequestWaits([&] {
          Click(f->featureCloseButton);
          reopened = toggles().MakeFeatureCenter();
          LoadWindow(reopened);
          shownWhenReopened = ((*reopened).*(c.toggle.button)).GetText();
          if (offDuringRun) {
            Click((*reopened).*(c.toggle.button));
            shownAfterClick = ((*reopened).*(c.toggle.button)).GetText();
          }
        });
      });
      LogWatch log;
      Click(f->*(c.toggle.button));  // returns once the first run has
      site().OnRequest({});
      Settle();
      ASSERT_TRUE(ranInTime);
      ASSERT_TRUE(reopened);
      ASSERT_TRUE(ProcessEventsUntil([&] { return firstHeld.expired(); }));
      ButtonEx& button = (*reopened).*(c.toggle.button);
      EXPECT_EQ(shownWhenReopened, c.toggle.onCaption);
      const auto lines = log.Lines();
      const auto count = [&](const char* line) { return std::count(lines.begin(), lines.end(), Text(line)); };
      EXPECT_EQ(count(c.onLine), 1);
      if (offDuringRun) {
        EXPECT_EQ(shownAfterClick, c.toggle.offCaption);
        EXPECT_EQ(count(c.offLine), 1);
        EXPECT_EQ(flag.load(), 0);
        EXPECT_EQ(button.GetText(), c.toggle.offCaption);
      } else {
        EXPECT_EQ(count(c.offLine), 0);
        EXPECT_EQ(flag.load(), 1);
        EXPECT_EQ(button.GetText(), c.toggle.onCaption);
      }
      if (c.toggle.flag == &FeatureFlags::heartbeat) {
        const std::vector<int> timers = RunningTimers(main());
        EXPECT_EQ(std::count(timers.begin(), timers.end(), 1000), offDuringRun ? 0 : 1) << "the heartbeat's timer";
      }
      // The next click switches from what the window shows, on or off.
      LogWatch next;
      Click(button);
      EXPECT_EQ(next.Lines().front(), offDuringRun ? c.onLine : c.offLine);
      EXPECT_EQ(flag.load(), offDuringRun ? 1 : 0);
      EXPECT_EQ(button.GetText(), offDuringRun ? c.toggle.onCaption : c.toggle.offCaption);
      if (flag == 1) Click(button);
      EXPECT_EQ(flag.load(), 0);
      DestroyUnitWindow(*reopened);
      Settle();
    }
  }
}

TEST_F(FeatureToggleTest, MainSiteSignInRequestsTheSpacePageAndMergesItsCookies) {
  LogWatch log;
  toggles().OnFeatureMainSiteSignInToggle(*center);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"主站签到已加入线程中，现在执行一次，之后将在每日0点自动执行", "每日主站签到已完成"}));
  const auto requests = site().RequestsTo("space", "/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_NE(requests[0].Header("Cookie").find("bili_jct="), std::string::npos);
  const Text cookie = session().cookie.Read();
  EXPECT_NE(cookie.find("buvid3=F2C1A6D4"), Text::npos) << cookie;
  EXPECT_NE(cookie.find("b_nut=1702339200"), Text::npos) << cookie;
  toggles().OnFeatureMainSiteSignInToggle(*center);
}

TEST_F(FeatureToggleTest, SilverBoxLogsTheAnswerAndTheDeveloperLineEachClick) {
  const Text answer =
      "{\"code\":-10017,\"msg\":\"今天所有的宝箱已经领完!\",\"message\":\"今天所有的宝箱已经领完!\",\"data\":[]}";
  const Text developer = "[开发者] 瓜子宝箱部分出错，以上为返回的错误json，如果能提供解决方案那非常感谢";
  LogWatch log;
  Click(center->silverBoxToggleButton);
  Click(center->silverBoxToggleButton);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{answer, developer, answer, developer}));
  EXPECT_EQ(center->silverBoxToggleButton.GetText(), "*开启瓜子宝箱");
  const auto requests = site().RequestsTo("live", "/mobile/freeSilverAward");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // The site down: an empty line, then the developer line.
  env_.Set("TSLY_LIVE_API_BASE", ClosedBase());
  LogWatch downLog;
  toggles().OnFeatureSilverBoxToggle(*center);
  EXPECT_EQ(downLog.Lines(), (std::vector<Text>{"", developer}));
}

TEST_F(FeatureToggleTest, GiftServerAlwaysLogsTheSameTwoLines) {
  LogWatch log;
  Click(center->giftServerToggleButton);
  Click(center->giftServerToggleButton);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"正在寻找礼物服务器中...", "未检测到礼物服务器", "正在寻找礼物服务器中...",
                                            "未检测到礼物服务器"}));
  EXPECT_EQ(center->giftServerToggleButton.GetText(), "*开启礼物领取");
  EXPECT_EQ(site().RequestCount(), 0u);
}

// The state is the flag's, whatever the caption shows: an unknown caption with the flag on counts
// as on, and a caption changed by hand does not turn a toggle that is off into one that is on.
TEST_F(FeatureToggleTest, TheFlagIsTheStateWhateverTheCaption) {
  center->liveSignInToggleButton.SetText("x");
  featureFlags().liveSignIn = 1;
  LogWatch log;
  toggles().OnFeatureLiveSignInToggle(*center);
  EXPECT_EQ(log.Lines(), std::vector<Text>{"已关闭直播站签到线程"});
  EXPECT_EQ(center->liveSignInToggleButton.GetText(), "开启直播站签到");
  EXPECT_EQ(featureFlags().liveSignIn.load(), 0);

  center->liveSignInToggleButton.SetText("关闭直播站签到");
  LogWatch onLog;
  toggles().OnFeatureLiveSignInToggle(*center);
  EXPECT_EQ(onLog.Lines(), (std::vector<Text>{"直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                              "直播站签到完成 - 6000用户经验值,4辣条,600友爱金"}));
  EXPECT_EQ(featureFlags().liveSignIn.load(), 1);
  toggles().OnFeatureLiveSignInToggle(*center);
}

// The site down during a toggle: the window is back at once (refused) and each chore says what
// failed; the toggle is on all the same.
TEST_F(FeatureToggleTest, SiteDownDuringToggles) {
  const std::string down = ClosedBase();
  env_.Set("TSLY_LIVE_API_BASE", down);
  env_.Set("TSLY_USER_SPACE_URL", down);
  LogWatch log;
  toggles().OnFeatureLiveSignInToggle(*center);
  toggles().OnFeatureSilverToCoinToggle(*center);
  toggles().OnFeatureMainSiteSignInToggle(*center);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                            "直播站签到失败：无法连接服务器",
                                            "silver2coin已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                            "ERROR silver2coin出错：无法连接服务器",
                                            "主站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                            "主站签到失败：无法连接服务器"}));
  EXPECT_EQ(center->liveSignInToggleButton.GetText(), "关闭直播站签到");
  for (auto* f : {&featureFlags().liveSignIn, &featureFlags().silverToCoin, &featureFlags().mainSiteSignIn}) {
    EXPECT_EQ(f->load(), 1);
  }
}

// A site that takes the connection and never answers: the toggle waits out the request's
// time-out, keeps the window's events flowing meanwhile, then says that no answer came.
TEST_F(FeatureToggleTest, SiteThatNeverAnswersEndsAtTheTimeOut) {
  SilentListener silent(/*hold=*/true);
  env_.Set("TSLY_LIVE_API_BASE", silent.Base());
  int ticks = 0;
  TimerEx probe;
  probe.Create(*center, 200, [&] { ++ticks; });
  LogWatch log;
  toggles().OnFeatureLiveSignInToggle(*center);
  probe.SetPeriod(0);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                            "直播站签到失败：无法连接服务器"}));
  EXPECT_EQ(silent.Accepted(), 1);
  EXPECT_GT(ticks, 0);  // the UI thread handled its events while it waited
}

}  // namespace
}  // namespace tsly::test
