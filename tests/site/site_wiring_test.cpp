// The site's handlers reach the real controls: the starters of the user-information fetch, the
// feature-centre and gift-bag buttons and the fetch the shell asks for at auto-login and login
// confirmation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "shell/feature_center_window.h"
#include "support/kit_observe.h"
#include "support/site_env.h"

namespace tsly::test {
namespace {

// Any test of this program that starts a site routine without a fake site of its own (an
// auto-login start, say) reaches a closed loopback port, never the real site.
const bool kHostsKeptLocal = [] {
  const std::string closed = ClosedBase();
  for (const char* name : {"TSLY_MAIN_API_BASE", "TSLY_LIVE_API_BASE", "TSLY_USER_SPACE_URL"}) {
    setenv(name, closed.c_str(), 0);
  }
  return true;
}();

class SiteWiringTest : public MainWindowTest {};

TEST_F(SiteWiringTest, MedalsButtonStartsAFetch) {
  LogWatch log;
  Click(main().medalsButton);
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
  EXPECT_EQ(log.Lines().front(), "正在获取用户详细信息...");
  EXPECT_EQ(site().RequestsTo("live", "/xlive/web-ucenter/user/get_user_info").size(), 1u);
}

TEST_F(SiteWiringTest, RefreshLabelStartsAFetchAndIsDisabledUntilItEnds) {
  site().QueueAnswer("live", "/xlive/web-ucenter/user/get_user_info", [&] {
    FakeAnswer slow = site().Answer("live", "/xlive/web-ucenter/user/get_user_info");
    slow.delayMs = 200;
    return slow;
  }());
  LogWatch log;
  LeftDown(main().userInfoRefreshLabel);
  Settle();
  EXPECT_TRUE(test::IsDisabled(main().userInfoRefreshLabel));
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
  Settle();
  EXPECT_FALSE(test::IsDisabled(main().userInfoRefreshLabel));
}

TEST_F(SiteWiringTest, TwoHourTimerIsWired) {
  LogWatch log;
  main().userInfoRefreshTimer.SetPeriod(5);
  ASSERT_TRUE(log.WaitForLine("正在更新用户信息中，请稍后"));
  main().userInfoRefreshTimer.SetPeriod(7200000);
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
}

TEST_F(SiteWiringTest, FetchTheShellAsksForRunsOnAWorker) {
  LogWatch log;
  // Through the interface the shell's windows hold.
  SiteServices& services = siteLayer();
  services.StartUserInfoFetch();
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
  Settle();
  EXPECT_EQ(log.Lines().back(), "用户基本信息获取完毕...");
  EXPECT_EQ(main().cookieStatusLabel.GetText(), "Working");
}

// The site opens the feature centre for the main window's button, with its toggles wired: a click
// on one reaches the site.
TEST_F(SiteWiringTest, FeatureCenterButtonOpensTheFeatureCentreWithTheSiteToggles) {
  Click(main().featureCenterButton);
  std::shared_ptr<FeatureCenterWindow> centre;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    centre = std::dynamic_pointer_cast<FeatureCenterWindow>(main().featureCenter.Open());
    return centre != nullptr;
  }));
  LogWatch log;
  Click(centre->liveSignInToggleButton);
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"直播站签到已加入线程中，现在执行一次，之后将在每日0点自动执行",
                                            "直播站签到完成 - 6000用户经验值,4辣条,600友爱金"}));
  EXPECT_EQ(site().RequestsTo("live", "/sign/doSign").size(), 1u);
  Click(centre->heartbeatToggleButton);
  EXPECT_EQ(site().RequestsTo("live", "/User/userOnlineHeart").size(), 1u);
  Click(centre->heartbeatToggleButton);
  Click(centre->featureCloseButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !centre->IsAlive(); }));
}

TEST_F(SiteWiringTest, GiftBagButtonOpensTheGiftBag) {
  Click(main().giftBagButton);
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return site().RequestsTo("live", "/xlive/web-room/v1/gift/bag_list").size() == 1;
  }));
  QWidget* bag = nullptr;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->width() == 757 && w->height() == 425) bag = w;
    }
    return bag != nullptr;
  }));
  bag->close();
  Settle();
}

}  // namespace
}  // namespace tsly::test
