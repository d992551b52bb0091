// The hour-0 run with a clock the test sets: through midnight, a start at 00:55, other hours,
// the double-watch timer and the order of the run's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "runtime/text.h"
#include "site/daily_run.h"
#include "support/kit_observe.h"
#include "support/site_env.h"
#include "support/test_clock.h"

namespace tsly::test {
namespace {

class DailyRunTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    dailyRun_.emplace(app(), siteLayer().liveSignIn());
    test::SetClock([this] {
      DateTime t;
      t.year = 2026;
      t.month = 12;
      t.day = day_.load();
      t.hour = hour_.load();
      t.minute = minute_.load();
      return t;
    });
  }
  void TearDown() override {
    test::SetClock({});
    MainWindowTest::TearDown();
  }
  // A tick of `run` (by default the test's own, ticked as the main window's timer ticks the
  // site's) at that time.
  void TickAt(int day, int hour, int minute, DailyRun* run = nullptr) {
    day_ = day;
    hour_ = hour;
    minute_ = minute;
    (run ? *run : *dailyRun_).OnMainDailyTaskTimer();
  }
  size_t Runs(const LogWatch& log) const {
    const auto lines = log.Lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), Text("正在执行每日任务...")));
  }
  // The main window's ten-minute timers that run: the update check's and the daily run's, and the
  // double-watch award's while it is armed.
  long TenMinuteTimers() {
    const std::vector<int> timers = RunningTimers(main());
    return std::count(timers.begin(), timers.end(), 600000);
  }
  std::optional<DailyRun> dailyRun_;
  std::atomic<int> day_{11}, hour_{23}, minute_{50};
};

TEST_F(DailyRunTest, RunsOncePerNightThroughMidnight) {
  featureFlags().dailyGiftBag = 1;
  LogWatch log;
  TickAt(11, 23, 45);
  TickAt(11, 23, 55);
  EXPECT_EQ(log.Count(), 0u);
  TickAt(12, 0, 5);
  EXPECT_EQ(Runs(log), 1u);
  ASSERT_TRUE(log.WaitForLine("V2 礼包不可用或已领取（daily_bag）"));
  const auto lines = log.Lines();
  EXPECT_EQ(lines.front(), "正在执行每日任务...");
  EXPECT_EQ(lines[1], "V1 正在领取礼包中（receive_daily_bag）");
  for (int minute : {15, 25, 35, 45, 55}) TickAt(12, 0, minute);
  Settle();
  EXPECT_EQ(Runs(log), 1u);
  EXPECT_EQ(site().RequestsTo("live", "/gift/v2/live/receive_daily_bag").size(), 1u);
  TickAt(12, 1, 5);
  TickAt(13, 0, 5);
  EXPECT_EQ(Runs(log), 2u);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return site().RequestsTo("live", "/xlive/app-room/v1/gift/daily_bag").size() == 2;
  }));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const auto l = log.Lines();
    return std::count(l.begin(), l.end(), Text("V2 礼包不可用或已领取（daily_bag）")) == 2;
  }));
}

TEST_F(DailyRunTest, LatchByHourTable) {
  struct Case {
    int hour;
    bool ranBefore;     // a run was started in this hour 0 before the tick
    bool runs;          // the tick starts a run
    bool zeroRunsNext;  // a tick in hour 0 right after it starts one
  };
  const Case cases[] = {{0, false, true, false}, {0, true, false, false},  {10, true, false, true},
                        {20, true, false, true}, {1, true, false, true},   {23, false, false, true},
                        {10, false, false, true}, {20, false, false, true}};
  for (const Case& c : cases) {
    // A fresh daily run, which has started a run in this hour 0 where the case says so.
    DailyRun run(app(), siteLayer().liveSignIn());
    LogWatch before;
    if (c.ranBefore) TickAt(12, 0, 10, &run);
    ASSERT_EQ(Runs(before), c.ranBefore ? 1u : 0u);
    LogWatch log;
    TickAt(12, c.hour, 30, &run);
    EXPECT_EQ(Runs(log), c.runs ? 1u : 0u) << c.hour;
    LogWatch next;
    TickAt(13, 0, 0, &run);
    EXPECT_EQ(Runs(next), c.zeroRunsNext ? 1u : 0u) << c.hour;
  }
  // With every flag off the run starts all the same and does nothing else.
  Settle();
  EXPECT_EQ(site().RequestCount(), 0u);
}

TEST_F(DailyRunTest, StartAtFiveToOneMakesNoRunThatNight) {
  featureFlags().liveSignIn = 1;
  LogWatch log;
  // The window appeared at 00:55; its first tick comes ten minutes later.
  TickAt(12, 1, 5);
  TickAt(12, 1, 15);
  EXPECT_EQ(log.Count(), 0u);
  Settle();
  EXPECT_EQ(site().RequestCount(), 0u);
}

TEST_F(DailyRunTest, DoubleWatchTimerFiresOnceAfterTheRun) {
  featureFlags().doubleWatch = 1;
  TickAt(12, 0, 3);
  ASSERT_TRUE(ProcessEventsUntil([&] { return TenMinuteTimers() == 3; }));
  // Switching the award off now does not stop it.
  featureFlags().doubleWatch = 0;
  LogWatch log;
  OnMainDoubleWatchTimer(app());
  EXPECT_EQ(TenMinuteTimers(), 2);
  ASSERT_TRUE(log.WaitForLine(
      "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"));
  EXPECT_EQ(site().RequestsTo("live", "/activity/v1/task/receive_award").size(), 1u);
}

// The gift bag starts before the main-site request; sign-in and exchange only after it returned.
TEST_F(DailyRunTest, StepsRunInTheirOrder) {
  featureFlags().dailyGiftBag = 1;
  featureFlags().mainSiteSignIn = 1;
  featureFlags().liveSignIn = 1;
  featureFlags().silverToCoin = 1;
  FakeAnswer space = site().Answer("space", "/");
  space.delayMs = 200;
  site().SetAnswer("space", "/", space);
  LogWatch log;
  RunDailyTasks(app(), siteLayer().liveSignIn());
  EXPECT_TRUE(log.Has("每日主站签到已完成！"));
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return site().RequestsTo("live", "/sign/doSign").size() == 1 &&
           site().RequestsTo("live", "/pay/v1/Exchange/silver2coin").size() == 1 &&
           site().RequestsTo("live", "/xlive/app-room/v1/gift/daily_bag").size() == 1;
  }));
  const auto requests = site().Requests();
  auto indexOf = [&](const std::string& host, const std::string& path) {
    for (size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].host == host && requests[i].path == path) return i;
    }
    return requests.size();
  };
  const size_t spaceAt = indexOf("space", "/");
  // The gift bag's thread was started before the (slow) main-site request, so its request comes
  // in while that one is held; the sign-in's only after it.
  EXPECT_LT(indexOf("live", "/gift/v2/live/receive_daily_bag"), indexOf("live", "/sign/doSign"));
  EXPECT_GT(indexOf("live", "/sign/doSign"), spaceAt);
  EXPECT_GT(indexOf("live", "/pay/v1/Exchange/silver2coin"), spaceAt);
  EXPECT_EQ(requests[spaceAt].method, "GET");
  EXPECT_FALSE(requests[spaceAt].Header("Cookie").empty());
  // The cookies the space page set are merged into the session.
  EXPECT_NE(session().cookie.Read().find("buvid3="), Text::npos);
  ASSERT_TRUE(log.WaitForLine("今日银瓜子换硬币完成！银瓜子-400 硬币+1"));
  ASSERT_TRUE(log.WaitForLine("直播站签到完成 - 6000用户经验值,4辣条,600友爱金"));
}

// The main-site sign-in is done only when the space page answered with a 2xx status.
TEST_F(DailyRunTest, MainSiteSignInThatFailsSaysWhy) {
  featureFlags().mainSiteSignIn = 1;
  FakeAnswer blocked = site().Answer("space", "/");
  blocked.status = 412;
  site().SetAnswer("space", "/", blocked);
  LogWatch log;
  RunDailyTasks(app(), siteLayer().liveSignIn());
  EXPECT_EQ(log.Lines(), std::vector<Text>{"主站签到失败：HTTP 412 Precondition Failed"});

  env_.Set("TSLY_USER_SPACE_URL", ClosedBase());
  LogWatch downLog;
  RunDailyTasks(app(), siteLayer().liveSignIn());
  EXPECT_EQ(downLog.Lines(), std::vector<Text>{"主站签到失败：无法连接服务器"});
}

// The timers are connected: a tick of the real timer starts the run.
TEST_F(DailyRunTest, TimerIsWired) {
  hour_ = 0;
  LogWatch log;
  main().dailyTaskTimer.SetPeriod(5);
  ASSERT_TRUE(log.WaitForLine("正在执行每日任务..."));
  main().dailyTaskTimer.SetPeriod(600000);
  Settle();
  EXPECT_EQ(Runs(log), 1u);
}

// The tick only starts the run: the main-site request, held here until the tick has returned,
// is made on the run's worker, never inside the tick on the UI thread.
TEST_F(DailyRunTest, TheRunIsMadeOnAWorker) {
  featureFlags().mainSiteSignIn = 1;
  std::atomic<bool> tickReturned{false};
  site().OnRequest([&](const RecordedRequest& r) {
    if (r.host != "space") return;
    HoldUntil(tickReturned);
  });
  LogWatch log;
  TickAt(12, 0, 5);
  const bool signInDoneInTheTick = log.Has("每日主站签到已完成！");
  tickReturned = true;
  EXPECT_FALSE(signInDoneInTheTick);
  EXPECT_TRUE(log.WaitForLine("每日主站签到已完成！"));
  site().OnRequest({});
}

// The one-shot award timer is connected too: its tick claims the award and stops it.
TEST_F(DailyRunTest, DoubleWatchTimerIsWiredAndStopsAfterItsTick) {
  LogWatch log;
  main().doubleWatchTimer.SetPeriod(5);
  ASSERT_TRUE(log.WaitForLine(
      "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"));
  EXPECT_EQ(RunningTimers(main()), (std::vector<int>{600000, 600000, 7200000}));
}

}  // namespace
}  // namespace tsly::test
