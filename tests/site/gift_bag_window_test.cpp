// The gift-bag window on real widgets against the fake site: its form, the rows and notes, refresh
// and close, and fetches that end too late for their list.
#include <gtest/gtest.h>

#include <QFont>
#include <algorithm>
#include <functional>

#include "kit/kit_internal.h"
#include "site/gift_bag_window.h"
#include "support/kit_observe.h"
#include "support/site_env.h"

namespace tsly::test {
namespace {

const char* const kBagList = "/xlive/web-room/v1/gift/bag_list";
using Entry = std::vector<std::pair<std::string, std::string>>;

// Names and marks are UTF-8, as the site sends them.
Entry GiftEntry(int id, const std::string& name, int num = 1, const std::string& mark = U8(u8"7天")) {
  return {{"bag_id", std::to_string(100 + id)}, {"gift_id", std::to_string(id)},
          {"gift_name", "\"" + name + "\""},   {"gift_num", std::to_string(num)},
          {"gift_type", "5"},                   {"expire_at", "1700600000"},
          {"corner_mark", "\"" + mark + "\""}};
}

class GiftBagWindowTest : public MainWindowTest {
 protected:
  void TearDown() override {
    if (window && window->IsAlive()) DestroyUnitWindow(*window);
    MainWindowTest::TearDown();
  }
  void Open() {
    window = std::make_shared<GiftBagWindow>(app());
    LoadWindow(window);
  }
  bool WaitForRows(int rows) {
    return ProcessEventsUntil([&] { return test::ListRows(window->giftList) == rows; });
  }
  // Waits for the fetch's answer to be in and its queued rows to be handled.
  void WaitForFetchCount(size_t fetches) {
    ASSERT_TRUE(ProcessEventsUntil([&] {
      return site().RequestsTo("live", kBagList).size() >= fetches;
    }));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window->bagListResponse.Read().empty(); }));
    Settle();
  }
  std::vector<Text> Row(int row) {
    std::vector<Text> cells;
    for (int c = 1; c <= 6; ++c) cells.push_back(test::ListCell(window->giftList, row, c));
    return cells;
  }
  std::shared_ptr<GiftBagWindow> window;
};

TEST_F(GiftBagWindowTest, FormAndColumns) {
  AnimationWatch animations;
  Open();
  EXPECT_EQ(detail::WindowWidget(*window)->size(), QSize(757, 425));
  EXPECT_EQ(window->titleLabel.GetText(), "直播间礼物背包");
  EXPECT_EQ(window->betaLabel.GetText(), "BETA");
  EXPECT_EQ(window->giftBagRefreshButton.GetText(), "刷新背包");
  EXPECT_EQ(window->autoGiftToggleButton.GetText(), "开启自动赠送快过期礼物");
  EXPECT_EQ(window->roomLabel.GetText(), "真实房间号：");
  EXPECT_EQ(window->roomNumberBox.GetText(), "582049");
  EXPECT_EQ(window->roomEditButton.GetText(), "修改");
  EXPECT_EQ(window->giftBagCloseButton.GetText(), "关闭背包界面");
  EXPECT_EQ(animations.Played(*window), std::vector<std::string>{"fade in"});

  const std::pair<Text, int> columns[] = {{"背包ID", 70},   {"物品ID", 70},   {"物品名称", 150},
                                          {"物品数量", 70}, {"剩余时间", 150}, {"附加", 200}};
  ASSERT_EQ(test::ListColumns(window->giftList), 6);
  for (int c = 1; c <= 6; ++c) {
    EXPECT_EQ(test::ListColumnTitle(window->giftList, c), columns[c - 1].first) << c;
    EXPECT_EQ(test::ListColumnWidth(window->giftList, c), columns[c - 1].second) << c;
    const QFont font = test::ListColumnFont(window->giftList, c);
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.family(), QString::fromUtf8(u8"微软雅黑"));
    EXPECT_FALSE(font.bold());
  }
  EXPECT_EQ(WidgetOf(window->giftList)->font().pixelSize(), 14);
}

TEST_F(GiftBagWindowTest, RowsFollowTheBagWithNotesForTwoNames) {
  Open();
  ASSERT_TRUE(WaitForRows(3));
  EXPECT_EQ(Row(1), (std::vector<Text>{"193451818", "1", "辣条", "22", "7天",
                                       "辣条是流行于哔哩哔哩的坊间美食，可以直接食用，也能用来打赌。"}));
  EXPECT_EQ(Row(2), (std::vector<Text>{"193451819", "30607", "小心心", "12", "今日", ""}));
  EXPECT_EQ(Row(3), (std::vector<Text>{"193451820", "3", "小拳拳", "1", "永久", "哔哩哔哩活动礼物"}));
  const auto requests = site().RequestsTo("live", kBagList);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_FALSE(requests[0].Header("Cookie").empty());
}

TEST_F(GiftBagWindowTest, NotesNeedTheExactName) {
  const std::string names[] = {U8(u8" 辣条"), U8(u8"辣条 "), U8(u8"大辣条"), U8(u8"小拳拳x"), U8(u8"辣"),
                               U8(u8"辣条")};
  std::vector<Entry> entries;
  for (int i = 0; i < 6; ++i) entries.push_back(GiftEntry(i, names[i]));
  site().SetBody("live", kBagList, FakeSite::BagListBody(entries));
  Open();
  ASSERT_TRUE(WaitForRows(6));
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(test::ListCell(window->giftList, row, 6), "") << row;
  EXPECT_NE(test::ListCell(window->giftList, 6, 6), "");
}

TEST_F(GiftBagWindowTest, RefreshReplacesTheRows) {
  Open();
  ASSERT_TRUE(WaitForRows(3));
  site().SetBody("live", kBagList, FakeSite::BagListBody({GiftEntry(1, "a"), GiftEntry(2, "b")}));
  window->bagListResponse.Set("");
  window->OnGiftBagRefreshClick();
  EXPECT_FALSE(test::IsDisabled(window->giftBagRefreshButton));
  WaitForFetchCount(2);
  ASSERT_TRUE(WaitForRows(2));
  EXPECT_EQ(test::ListCell(window->giftList, 1, 3), "a");
  EXPECT_EQ(test::ListCell(window->giftList, 2, 3), "b");
}

TEST_F(GiftBagWindowTest, CloseAndOpenAgainShowsTheBagOnce) {
  AnimationWatch animations;
  Open();
  ASSERT_TRUE(WaitForRows(3));
  auto first = window;
  window->OnGiftBagCloseClick();
  Settle();
  EXPECT_FALSE(first->IsAlive());
  EXPECT_EQ(animations.Played(*first), (std::vector<std::string>{"fade in", "fade out"}));
  Open();
  ASSERT_TRUE(WaitForRows(3));
  Settle();
  EXPECT_EQ(test::ListRows(window->giftList), 3);
}

// A fetch that ends after its window closed drops its rows.
TEST_F(GiftBagWindowTest, FetchEndingAfterCloseIsDropped) {
  FakeAnswer slow;
  slow.body = FakeSite::BagListBody({GiftEntry(1, "late")});
  slow.delayMs = 300;
  site().QueueAnswer("live", kBagList, slow);
  Open();
  ASSERT_TRUE(ProcessEventsUntil([&] { return site().RequestsTo("live", kBagList).size() == 1; }));
  window->OnGiftBagCloseClick();
  WaitForFetchCount(1);
  EXPECT_EQ(test::ListRows(window->giftList), 0);
}

// A fetch that ends after a newer refresh started neither adds its rows nor mixes them in.
TEST_F(GiftBagWindowTest, FetchEndingAfterANewerRefreshIsDropped) {
  FakeAnswer slow;
  slow.body = FakeSite::BagListBody({GiftEntry(1, "old1"), GiftEntry(2, "old2"), GiftEntry(3, "old3"),
                                     GiftEntry(4, "old4")});
  slow.delayMs = 400;
  site().QueueAnswer("live", kBagList, slow);
  site().SetBody("live", kBagList, FakeSite::BagListBody({GiftEntry(7, "new")}));
  Open();
  ASSERT_TRUE(ProcessEventsUntil([&] { return site().RequestsTo("live", kBagList).size() == 1; }));
  window->OnGiftBagRefreshClick();
  ASSERT_TRUE(WaitForRows(1));
  // Let the slow one finish too.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    return window->bagListResponse.Read().find("old4") != Text::npos;
  }));
  Settle();
  EXPECT_EQ(test::ListRows(window->giftList), 1);
  EXPECT_EQ(test::ListCell(window->giftList, 1, 3), "new");
}

// Entries lacking fields: each row still shows its own entry, with that cell empty. A field
// placed before bag_id, and values with JSON escapes, belong to their entry too.
TEST_F(GiftBagWindowTest, MissingFieldsEmptyOnlyTheirOwnCells) {
  Entry second = GiftEntry(2, "b");
  second.erase(second.begin() + 2);  // no gift_name
  Entry third = GiftEntry(3, "c");
  third.erase(third.begin() + 6);    // no corner_mark
  third.erase(third.begin() + 3);    // no gift_num
  Entry fourth = GiftEntry(4, U8(u8"\\u8fa3\\u6761"), 4, "\\\"x\\\" 1\\/2 %41");
  std::rotate(fourth.begin(), fourth.begin() + 2, fourth.end());  // gift_name first
  site().SetBody("live", kBagList, FakeSite::BagListBody({GiftEntry(1, "a"), second, third, fourth}));
  Open();
  ASSERT_TRUE(WaitForRows(4));
  EXPECT_EQ(Row(1), (std::vector<Text>{"101", "1", "a", "1", "7天", ""}));
  EXPECT_EQ(Row(2), (std::vector<Text>{"102", "2", "", "1", "7天", ""}));
  EXPECT_EQ(Row(3), (std::vector<Text>{"103", "3", "c", "", "", ""}));
  EXPECT_EQ(Row(4), (std::vector<Text>{"104", "4", "辣条", "4", "\"x\" 1/2 %41",
                                       "辣条是流行于哔哩哔哩的坊间美食，可以直接食用，也能用来打赌。"}));
}

// An entry without its bag id is still an entry of the bag: its row shows with that cell empty.
TEST_F(GiftBagWindowTest, EntryWithoutABagIdShowsWithThatCellEmpty) {
  Entry noId = GiftEntry(2, "b", 3);
  noId.erase(noId.begin());
  site().SetBody("live", kBagList, FakeSite::BagListBody({GiftEntry(1, "a"), noId, {{"gift_name", "\"x\""}}}));
  LogWatch log;
  Open();
  ASSERT_TRUE(WaitForRows(3));
  EXPECT_EQ(Row(1), (std::vector<Text>{"101", "1", "a", "1", "7天", ""}));
  EXPECT_EQ(Row(2), (std::vector<Text>{"", "2", "b", "3", "7天", ""}));
  EXPECT_EQ(Row(3), (std::vector<Text>{"", "", "x", "", "", ""}));
  EXPECT_TRUE(log.Lines().empty());
}

// A fetch that fails says so; it is never shown as an empty bag that loaded.
TEST_F(GiftBagWindowTest, FailedFetchSaysWhy) {
  struct Case {
    std::function<void()> arrange;
    Text line;
  };
  const Case cases[] = {
      {[this] { site().SetKind("live", kBagList, FakeAnswer::Kind::Http412); },
       "获取礼物背包失败：HTTP 412 Precondition Failed"},
      {[this] { site().SetBody("live", kBagList, SiteFixture("not_logged_in.json")); },
       "获取礼物背包失败：账号未登录（code -101）"},
      // The answer's own code decides, not one inside its data.
      {[this] {
         site().SetBody("live", kBagList,
                        U8(u8"{\"data\":{\"code\":0,\"list\":[{\"bag_id\":1,\"gift_id\":1}]},\"code\":-101,"
                           u8"\"message\":\"账号未登录\"}"));
       },
       "获取礼物背包失败：账号未登录（code -101）"},
      {[this] { site().SetKind("live", kBagList, FakeAnswer::Kind::NotLoggedIn); },
       "获取礼物背包失败：请先登录哦（code -401）"},
      {[this] { site().SetKind("live", kBagList, FakeAnswer::Kind::Garbage); },
       "获取礼物背包失败：无法识别的回答"},
      {[this] { env_.Set("TSLY_LIVE_API_BASE", ClosedBase()); }, "获取礼物背包失败：无法连接服务器"},
  };
  Open();
  ASSERT_TRUE(WaitForRows(3));
  for (const Case& c : cases) {
    c.arrange();
    LogWatch log;
    window->OnGiftBagRefreshClick();
    ASSERT_TRUE(log.WaitForLine(c.line)) << Utf8(c.line);
    Settle();
    EXPECT_EQ(test::ListRows(window->giftList), 0);
    EXPECT_EQ(log.Count(), 1u);
    site().ResetAnswers();
    site().PointHostsHere();
  }
}

// A cut answer is no bag: it shows no rows, none of a half entry, and says it was cut.
TEST_F(GiftBagWindowTest, CutAndHtmlAnswersNeverBreakTheList) {
  Open();
  ASSERT_TRUE(WaitForRows(3));
  const std::string body = site().Answer("live", kBagList).body;
  for (size_t cut = 0; cut < body.size(); cut += 17) {
    site().SetBody("live", kBagList, body.substr(0, cut) + " ");
    LogWatch log;
    window->OnGiftBagRefreshClick();
    ASSERT_TRUE(log.WaitForLine(cut == 0 ? "获取礼物背包失败：无法识别的回答" : "获取礼物背包失败：服务器的回答不完整"))
        << "cut at " << cut;
    Settle();
    EXPECT_EQ(test::ListRows(window->giftList), 0) << "cut at " << cut;
  }
  site().SetKind("live", kBagList, FakeAnswer::Kind::Http412);
  window->OnGiftBagRefreshClick();
  WaitForFetchCount(site().RequestsTo("live", kBagList).size());
  EXPECT_EQ(test::ListRows(window->giftList), 0);
}

TEST_F(GiftBagWindowTest, ThousandsOfEntries) {
  std::vector<Entry> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back(GiftEntry(i, i % 2 ? "x" : U8(u8"辣条"), i));
  site().SetBody("live", kBagList, FakeSite::BagListBody(entries));
  LogWatch log;
  Open();
  ASSERT_TRUE(WaitForRows(3000));
  EXPECT_EQ(test::ListCell(window->giftList, 3000, 1), "3099");
  EXPECT_EQ(test::ListCell(window->giftList, 3000, 4), "2999");
  EXPECT_EQ(test::ListCell(window->giftList, 2999, 6).empty(), false);
  EXPECT_EQ(test::ListCell(window->giftList, 3000, 5), "7天");
  EXPECT_TRUE(log.Lines().empty());
}

// A bag larger than any real one shows its first 5000 rows and says how many were left out.
TEST_F(GiftBagWindowTest, BagBeyondTheRowLimitSaysWhatWasLeftOut) {
  std::vector<Entry> entries;
  for (int i = 0; i < 5123; ++i) entries.push_back(GiftEntry(i, "x", i));
  site().SetBody("live", kBagList, FakeSite::BagListBody(entries));
  LogWatch log;
  Open();
  ASSERT_TRUE(WaitForRows(5000));
  Settle();
  EXPECT_EQ(test::ListRows(window->giftList), 5000);
  EXPECT_EQ(test::ListCell(window->giftList, 5000, 4), "4999");
  EXPECT_EQ(log.Lines(), std::vector<Text>{"礼物背包共有5123件物品，列表只显示前5000件，其余123件未显示"});
}

// Rows go in a batch at a time: a refresh between two batches ends the old list's rows.
TEST_F(GiftBagWindowTest, RefreshBetweenBatchesEndsTheOldRows) {
  std::vector<Entry> entries;
  for (int i = 0; i < 2000; ++i) entries.push_back(GiftEntry(i, "old", i));
  site().SetBody("live", kBagList, FakeSite::BagListBody(entries));
  Open();
  // One turn of the event loop at a time: the next batch is queued while one goes in, so it
  // comes at the next turn and the refresh below falls between the two.
  for (int guard = 0; guard < 30000 && test::ListRows(window->giftList) == 0; ++guard) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const int partial = test::ListRows(window->giftList);
  ASSERT_GT(partial, 0);
  site().SetBody("live", kBagList, FakeSite::BagListBody({GiftEntry(1, "new")}));
  window->OnGiftBagRefreshClick();
  ASSERT_TRUE(WaitForRows(1));
  EXPECT_LT(partial, 2000);
  ASSERT_TRUE(ProcessEventsUntil([&] { return site().RequestsTo("live", kBagList).size() == 2; }));
  Settle();
  EXPECT_EQ(test::ListRows(window->giftList), 1);
  EXPECT_EQ(test::ListCell(window->giftList, 1, 3), "new");
}

TEST_F(GiftBagWindowTest, AutoGiftToggleOnlyLogs) {
  Open();
  LogWatch log;
  window->OnGiftBagAutoGiftToggle();
  EXPECT_EQ(window->autoGiftToggleButton.GetText(), "关闭自动赠送快过期礼物");
  window->OnGiftBagAutoGiftToggle();
  EXPECT_EQ(window->autoGiftToggleButton.GetText(), "开启自动赠送快过期礼物");
  EXPECT_EQ(log.Lines(), (std::vector<Text>{"自动赠送快过期礼物已启动，将在每日23点时送出所有剩余时间为【今天】的礼物",
                                            "自动赠送快过期礼物已关闭"}));
}

TEST_F(GiftBagWindowTest, RoomNumberEditAndConfirm) {
  Open();
  detail::WindowWidget(*window)->activateWindow();
  EXPECT_TRUE(test::IsDisabled(window->roomNumberBox));
  Click(window->roomEditButton);
  Settle();
  EXPECT_EQ(window->roomEditButton.GetText(), "确定");
  EXPECT_FALSE(test::IsDisabled(window->roomNumberBox));
  EXPECT_EQ(QApplication::focusWidget(), WidgetOf(window->roomNumberBox)) << "the box now editable takes the keyboard";
  window->roomNumberBox.SetText("21452505");
  Click(window->roomEditButton);
  Settle();
  EXPECT_EQ(window->roomEditButton.GetText(), "修改");
  EXPECT_TRUE(test::IsDisabled(window->roomNumberBox));
  EXPECT_EQ(window->roomNumberBox.GetText(), "21452505");
}

// The window shows at once with an empty list: the fetch, held here until the window has been
// loaded, runs on a worker and never inside the creation on the UI thread.
TEST_F(GiftBagWindowTest, FetchRunsOnAWorker) {
  std::atomic<bool> opened{false};
  site().OnRequest([&](const RecordedRequest& r) {
    if (r.path != kBagList) return;
    HoldUntil(opened);
  });
  Open();
  const bool answeredDuringCreation = !window->bagListResponse.Read().empty();
  opened = true;
  EXPECT_FALSE(answeredDuringCreation);
  EXPECT_TRUE(WaitForRows(3));
  site().OnRequest({});
}

TEST_F(GiftBagWindowTest, ButtonsAreWired) {
  Open();
  ASSERT_TRUE(WaitForRows(3));
  site().SetBody("live", kBagList, FakeSite::BagListBody({GiftEntry(1, "a")}));
  Click(window->giftBagRefreshButton);
  ASSERT_TRUE(WaitForRows(1));
  auto open = window;
  Click(window->giftBagCloseButton);
  Settle();
  EXPECT_FALSE(open->IsAlive());
}

}  // namespace
}  // namespace tsly::test
