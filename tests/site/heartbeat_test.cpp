// The heartbeat: the toggle, the pair, the countdown label tick by tick and the status labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "shell/feature_center_window.h"
#include "site/feature_center_toggles.h"
#include "site/heartbeat.h"
#include "support/bounded_wait.h"
#include "support/kit_observe.h"
#include "support/site_env.h"

namespace tsly::test {
namespace {

const char* const kPc = "/User/userOnlineHeart";
const char* const kMobile = "/mobile/userOnlineHeart";

// A heartbeat of the test's own and a feature centre whose toggle reaches it; the test ticks it as
// the main window's timer would.
class HeartbeatTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    heartbeat_.emplace(app());
    toggles_.emplace(app(), *heartbeat_, siteLayer().liveSignIn());
    center = toggles_->MakeFeatureCenter();
    LoadWindow(center);
    Settle();
  }
  void TearDown() override {
    if (featureFlags().heartbeat == 1) heartbeat().OnFeatureHeartbeatToggle(*center);
    DestroyUnitWindow(*center);
    MainWindowTest::TearDown();
  }
  Heartbeat& heartbeat() { return *heartbeat_; }
  size_t Pairs() { return site().RequestsTo("live", kMobile).size(); }
  Text Countdown() { return main().heartbeatCountdownLabel.GetText(); }
  // The main window's one timer of a second, the heartbeat's, runs.
  bool Ticking() {
    const std::vector<int> timers = RunningTimers(main());
    return std::count(timers.begin(), timers.end(), 1000) == 1;
  }
  std::optional<Heartbeat> heartbeat_;
  std::optional<FeatureCenterToggles> toggles_;
  std::shared_ptr<FeatureCenterWindow> center;
};

TEST_F(HeartbeatTest, SwitchingOnSendsAPairAtOnce) {
  LogWatch log;
  Click(center->heartbeatToggleButton);
  EXPECT_EQ(log.Lines(), std::vector<Text>{"直播间心跳已启动"});
  EXPECT_EQ(featureFlags().heartbeat.load(), 1);
  EXPECT_EQ(center->heartbeatToggleButton.GetText(), "关闭直播间心跳");
  const auto requests = site().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kPc);
  EXPECT_EQ(requests[1].path, kMobile);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.Header("Cookie").empty());
  }
  EXPECT_EQ(main().pcHeartbeatStatusLabel.GetText(), "OK");
  EXPECT_EQ(main().mobileHeartbeatStatusLabel.GetText(), "OK");
  EXPECT_EQ(TextColourOf(main().pcHeartbeatStatusLabel), 65280u);
  EXPECT_EQ(TextColourOf(main().mobileHeartbeatStatusLabel), 65280u);
  EXPECT_TRUE(Ticking());
  EXPECT_EQ(Countdown(), "300秒后");
  heartbeat().OnMainHeartbeatTimer();  // the count starts at 300
  EXPECT_EQ(Countdown(), "299秒后");
}

// 299 down to 0, the pair on the 301st tick with 0 still shown, then 299 again.
TEST_F(HeartbeatTest, PairsAre301TicksApart) {
  heartbeat().OnFeatureHeartbeatToggle(*center);
  ASSERT_EQ(Pairs(), 1u);
  for (int tick = 1; tick <= 300; ++tick) {
    heartbeat().OnMainHeartbeatTimer();
    ASSERT_EQ(Countdown(), ToText(300 - tick) + "秒后") << tick;
    ASSERT_EQ(Pairs(), 1u) << tick;
  }
  heartbeat().OnMainHeartbeatTimer();  // tick 301
  EXPECT_EQ(Pairs(), 2u);
  EXPECT_EQ(Countdown(), "0秒后");
  heartbeat().OnMainHeartbeatTimer();
  EXPECT_EQ(Countdown(), "299秒后");
  for (int tick = 2; tick <= 301; ++tick) heartbeat().OnMainHeartbeatTimer();
  EXPECT_EQ(Pairs(), 3u);
}

TEST_F(HeartbeatTest, CodesAreComparedAsText) {
  struct Case {
    std::string pcBody;
    std::string mobileBody;
    const char* pc;
    const char* mobile;
    std::vector<Text> lines;
  };
  const std::string ok = "{\"code\":0,\"msg\":\"\",\"data\":[]}";
  const Case cases[] = {
      {ok, ok, "OK", "OK", {}},
      {"{\"code\":00,\"data\":[]}", ok, "ERROR", "OK", {"pc端心跳出现错误！"}},
      // The answer's own top-level code, wherever it stands and however spaced; never one inside data.
      {ok, "{\"code\": 0,\"data\":[]}", "OK", "OK", {}},
      {"{\"code\":0}", "{\"code\":-101,\"message\":\"x\"}", "OK", "ERROR", {"pe端心跳出现错误！"}},
      {U8(u8"{\"data\":{\"status_code\":0,\"x\":1},\"code\":-101,\"message\":\"账号未登录\"}"),
       "{\"message\":\"\",\"data\":{\"heart\":true},\"code\":0}", "ERROR", "OK", {"pc端心跳出现错误！"}},
      {"{\"data\":{\"code\":0},\"code\":-101}", "{ \"code\" : 0 }", "ERROR", "OK", {"pc端心跳出现错误！"}},
      {"{\"data\":{\"code\":0}}", "{\"code\":\"0\"}", "ERROR", "ERROR", {"pc端心跳出现错误！", "pe端心跳出现错误！"}},
      {"", "<html>405</html>", "ERROR", "ERROR", {"pc端心跳出现错误！", "pe端心跳出现错误！"}},
      {"{\"code\":0,\"msg\":\"", ok, "ERROR", "OK", {"pc端心跳出现错误！"}},  // cut short
  };
  for (const Case& c : cases) {
    site().SetBody("live", kPc, c.pcBody);
    site().SetBody("live", kMobile, c.mobileBody);
    LogWatch log;
    heartbeat().HeartbeatPair();
    EXPECT_EQ(main().pcHeartbeatStatusLabel.GetText(), c.pc) << c.pcBody;
    EXPECT_EQ(main().mobileHeartbeatStatusLabel.GetText(), c.mobile) << c.mobileBody;
    EXPECT_EQ(TextColourOf(main().pcHeartbeatStatusLabel), Text(c.pc) == "OK" ? 65280u : 255u);
    EXPECT_EQ(log.Lines(), c.lines) << c.pcBody;
  }
}

TEST_F(HeartbeatTest, SiteAnswersHtmlOrNothing) {
  FakeAnswer blocked = site().Answer("live", kMobile);
  blocked.status = 412;  // an error status is no heartbeat, whatever its body says
  site().SetAnswer("live", kMobile, blocked);
  LogWatch blockedLog;
  heartbeat().HeartbeatPair();
  EXPECT_EQ(blockedLog.Lines(), (std::vector<Text>{"pe端心跳出现错误！"}));
  site().SetKind("live", kPc, FakeAnswer::Kind::Http405);
  site().SetKind("live", kMobile, FakeAnswer::Kind::HeadersOnly);
  LogWatch log;
  heartbeat().HeartbeatPair();
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"pc端心跳出现错误！", "pe端心跳出现错误！"}));
  env_.Set("TSLY_LIVE_API_BASE", ClosedBase());
  heartbeat().HeartbeatPair();
  EXPECT_EQ(main().pcHeartbeatStatusLabel.GetText(), "ERROR");
  EXPECT_EQ(log.Count(), 4u);
}

// While the pair's requests are out, both labels read "Hearting" in yellow.
TEST_F(HeartbeatTest, LabelsShowHeartingWhileThePairIsOut) {
  FakeAnswer slow = site().Answer("live", kPc);
  slow.delayMs = 300;
  site().SetAnswer("live", kPc, slow);
  std::thread pair([this] { heartbeat().HeartbeatPair(); });  // a worker, so this thread can look at the labels meanwhile
  const bool seen = ProcessEventsUntil([&] {
    return main().pcHeartbeatStatusLabel.GetText() == "Hearting" &&
           main().mobileHeartbeatStatusLabel.GetText() == "Hearting";
  });
  EXPECT_TRUE(seen);
  EXPECT_EQ(TextColourOf(main().pcHeartbeatStatusLabel), 0xFFFFu);
  JoinWithin(pair, "the pair's worker");
  Settle();
  EXPECT_EQ(main().pcHeartbeatStatusLabel.GetText(), "OK");
}

TEST_F(HeartbeatTest, SwitchingOffResetsEverythingAndOnAgainStartsAnew) {
  heartbeat().OnFeatureHeartbeatToggle(*center);
  for (int i = 0; i < 17; ++i) heartbeat().OnMainHeartbeatTimer();
  site().SetKind("live", kPc, FakeAnswer::Kind::Garbage);
  heartbeat().HeartbeatPair();
  LogWatch log;
  Click(center->heartbeatToggleButton);
  EXPECT_EQ(log.Lines(), std::vector<Text>{"直播间心跳已关闭"});
  EXPECT_EQ(featureFlags().heartbeat.load(), 0);
  EXPECT_EQ(center->heartbeatToggleButton.GetText(), "开启直播间心跳");
  EXPECT_FALSE(Ticking());
  EXPECT_EQ(Countdown(), "300秒后");
  for (LabelEx* label : {&main().pcHeartbeatStatusLabel, &main().mobileHeartbeatStatusLabel}) {
    EXPECT_EQ(label->GetText(), "Waiting");
    EXPECT_EQ(TextColourOf(*label), 0x606060u);
  }
  heartbeat().OnMainHeartbeatTimer();  // counts from 300 again, not on from 283
  EXPECT_EQ(Countdown(), "299秒后");
  const size_t before = Pairs();
  Click(center->heartbeatToggleButton);
  EXPECT_EQ(Pairs(), before + 1);
  EXPECT_TRUE(Ticking());
}

// The first pair lets the window's events through: a click that switches the heartbeat off
// meanwhile leaves it off, with a stopped timer and grey "Waiting" labels.
TEST_F(HeartbeatTest, SwitchedOffWhileTheFirstPairIsOutStaysOff) {
  std::atomic<bool> queued{false};
  site().OnRequest([&](const RecordedRequest& r) {
    if (r.path == kPc && !queued.exchange(true)) QueueClick(center->heartbeatToggleButton);
  });
  LogWatch log;
  Click(center->heartbeatToggleButton);
  site().OnRequest({});
  Settle();
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"直播间心跳已启动", "直播间心跳已关闭"}));
  EXPECT_EQ(featureFlags().heartbeat.load(), 0);
  EXPECT_EQ(center->heartbeatToggleButton.GetText(), "开启直播间心跳");
  EXPECT_FALSE(Ticking());
  for (LabelEx* label : {&main().pcHeartbeatStatusLabel, &main().mobileHeartbeatStatusLabel}) {
    EXPECT_EQ(label->GetText(), "Waiting");
    EXPECT_EQ(TextColourOf(*label), 0x606060u);
  }
}

// Ticks delivered while a tick's pair waits for the site only count down: one pair goes out.
TEST_F(HeartbeatTest, TicksWhileAPairWaitsOnlyCountDown) {
  // Down to 0 without a pair: the next tick sends one.
  for (int tick = 0; tick < 300; ++tick) heartbeat().OnMainHeartbeatTimer();
  ASSERT_EQ(Pairs(), 0u);
  std::atomic<bool> queued{false}, ranInTime{false};
  site().OnRequest([&](const RecordedRequest& r) {
    if (r.path != kPc || queued.exchange(true)) return;
    ranInTime = RunOnUiWhileTheRequestWaits([this] {
      heartbeat().OnMainHeartbeatTimer();
      heartbeat().OnMainHeartbeatTimer();
    });
  });
  heartbeat().OnMainHeartbeatTimer();
  site().OnRequest({});
  EXPECT_TRUE(ranInTime);
  EXPECT_EQ(Pairs(), 1u);
  EXPECT_EQ(Countdown(), "298秒后");
  EXPECT_EQ(main().pcHeartbeatStatusLabel.GetText(), "OK");
}

// The state is the flag's: while it is on, any caption counts as on.
TEST_F(HeartbeatTest, AnyOtherCaptionCountsAsOn) {
  center->heartbeatToggleButton.SetText("something else");
  featureFlags().heartbeat = 1;
  heartbeat().OnFeatureHeartbeatToggle(*center);
  EXPECT_EQ(center->heartbeatToggleButton.GetText(), "开启直播间心跳");
  EXPECT_EQ(site().RequestCount(), 0u);
}

TEST_F(HeartbeatTest, TimerIsWired) {
  heartbeat().OnFeatureHeartbeatToggle(*center);
  main().heartbeatTimer.SetPeriod(2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return Countdown() == "295秒后"; }));
  main().heartbeatTimer.SetPeriod(0);
}

}  // namespace
}  // namespace tsly::test
