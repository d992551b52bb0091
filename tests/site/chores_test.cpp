// The four chores against the fake site: the exact requests, the log lines for each answer, and
// answers that are cut short, HTML or garbage.
#include <gtest/gtest.h>

#include <tuple>

#include "site/chores.h"
#include "site/daily_run.h"
#include "support/bounded_wait.h"
#include "support/site_env.h"

namespace tsly::test {
namespace {

using Lines = std::vector<Text>;

std::string DoSignBody(const std::string& textField) {
  return "{\"code\":0,\"msg\":\"OK\",\"message\":\"OK\",\"data\":{\"text\":\"" + textField +
         "\",\"specialText\":\"\",\"allDays\":31,\"hadSignDays\":8,\"isBonusDay\":0}}";
}

// The code is spliced in unquoted, so "00" reaches the parser as a bare 00 and "\"0\"" as a JSON
// string; msg and message are empty, so the logged line for that code carries no site words.
std::string CodeBody(const std::string& code) {
  return "{\"code\":" + code + ",\"msg\":\"\",\"message\":\"\",\"data\":[]}";
}

// rawStatus goes in unquoted and untouched, so values such as " 1" or "01" reach the gift bag
// parser exactly as written.
std::string BagStatusBody(const std::string& rawStatus) {
  return "{\"code\":0,\"msg\":\"success\",\"message\":\"success\",\"data\":{\"bag_status\":" + rawStatus +
         ",\"bag_expire_status\":1,\"bag_list\":[],\"time\":1700000000}}";
}

// The two passes of the daily gift bag; ReceiveDailyGiftBag requests kV1 first and then kV2, as
// GiftBagTest asserts.
const char* const kV1 = "/gift/v2/live/receive_daily_bag";
const char* const kV2 = "/xlive/app-room/v1/gift/daily_bag";

// A chore as the tables name it: a routine of the program's state, or the live-site sign-in, a
// member of the object that keeps its answer.
struct ChoreOf {
  // Both constructors are implicit so tables can write &ExchangeSilverToCoin or
  // &LiveSignInChore::LiveSignIn directly; each sets exactly one pointer and leaves the other
  // null.
  ChoreOf(void (*routine)(AppState&)) : routine(routine) {}
  ChoreOf(void (LiveSignInChore::*signIn)()) : signIn(signIn) {}
  void (*routine)(AppState&) = nullptr;
  void (LiveSignInChore::*signIn)() = nullptr;
};

// Fixture for every chore test; it lets tables hold free routines and the sign-in member alike and
// run them the same way.
class ChoresTest : public SiteTest {
 protected:
  // The sign-in of this test's site.
  LiveSignInChore& liveSignIn() { return siteLayer().liveSignIn(); }
  // Runs `chore` with this test's program state and site.
  void Run(const ChoreOf& chore) {
    // A non-null routine wins; otherwise the member is called on the site layer's own
    // LiveSignInChore, so the texts it keeps can be read back after the call.
    if (chore.routine) {
      chore.routine(app());
    } else {
      (liveSignIn().*chore.signIn)();
    }
  }
};

// ---- the daily gift bag: both passes, every branch ----

struct GiftBagCase {
  // Used only in failure messages; the test names come from the case index.
  const char* name;
  // An empty body never occurs among these answers, so "" is free to mean "answer with an HTTP 412
  // page".
  std::string v1;  // answer bodies; "" = the site fails (HTTP 412 page)
  std::string v2;
  Lines expected;
};

class GiftBagTest : public ChoresTest, public ::testing::WithParamInterface<GiftBagCase> {};

// Each case sets both passes' answers, then checks the full log and that the two requests went out
// in order.
TEST_P(GiftBagTest, LogsBothPassesInOrder) {
  const GiftBagCase& c = GetParam();
  // The empty marker becomes the Http412 kind rather than an empty body, which would test a
  // cut-short answer instead.
  if (c.v1.empty()) site().SetKind("live", kV1, FakeAnswer::Kind::Http412); else site().SetBody("live", kV1, c.v1);
  if (c.v2.empty()) site().SetKind("live", kV2, FakeAnswer::Kind::Http412); else site().SetBody("live", kV2, c.v2);
  // Created after the answers are set and just before the chore, so the compared lines are the
  // chore's.
  LogWatch log;
  ReceiveDailyGiftBag(app());
  EXPECT_EQ(log.Lines(), c.expected) << c.name;
  // Exactly two requests in every case, including the ones where V1 fails, which shows a failed
  // first pass does not stop the second.
  const auto requests = site().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, kV1);
  EXPECT_EQ(requests[1].path, kV2);
  // Both passes are bare GETs: no query string and no body.
  for (const auto& r : requests) {
    EXPECT_EQ(r.host, "live");
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, "");
  }
}

// Worked examples: DailyBagBody(1, names) logs the start line, one claim line per name in order,
// then the finished line; with no names only the start and finished lines appear. DailyBagBody(2,
// {}) logs only the unavailable line. bag_status 0 is rejected with its raw text, and " 1" and
// "01" are rejected too, echoed with the blank and the leading zero kept. Names are built from the
// index because the case names hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GiftBagTest,
    ::testing::Values(
        GiftBagCase{"claim two, then unavailable",
                    FakeSite::DailyBagBody(1, {U8(u8"粉丝勋章礼包"), U8(u8"每日签到礼包")}),
                    FakeSite::DailyBagBody(2, {}),
                    {"V1 正在领取礼包中（receive_daily_bag）", "领取完成：粉丝勋章礼包", "领取完成：每日签到礼包",
                     "礼包领取完毕", "V2 礼包不可用或已领取（daily_bag）"}},
        GiftBagCase{"claim with no names, then three in order", FakeSite::DailyBagBody(1, {}),
                    FakeSite::DailyBagBody(1, {"a", "b", "c"}),
                    {"V1 正在领取礼包中（receive_daily_bag）", "礼包领取完毕", "V2 正在领取礼包中（daily_bag）",
                     "领取完成：a", "领取完成：b", "领取完成：c", "礼包领取完毕"}},
        GiftBagCase{"status 0", BagStatusBody("0"), FakeSite::DailyBagBody(2, {}),
                    {"ERROR bag_status 值应为1/2 当前值为：0", "V2 礼包不可用或已领取（daily_bag）"}},
        GiftBagCase{"status with a blank", BagStatusBody(" 1"), BagStatusBody("01"),
                    {"ERROR bag_status 值应为1/2 当前值为： 1", "ERROR bag_status 值应为1/2 当前值为：01"}},
        GiftBagCase{"first pass fails, second still runs", "", FakeSite::DailyBagBody(1, {"x"}),
                    {"ERROR V1 礼包领取出错（receive_daily_bag）：HTTP 412 Precondition Failed",
                     "V2 正在领取礼包中（daily_bag）", "领取完成：x", "礼包领取完毕"}},
        GiftBagCase{"not logged in", SiteFixture("live_not_logged_in_401_2019.json"), "",
                    {"ERROR V1 礼包领取出错（receive_daily_bag）：请先登录哦（code -401）",
                     "ERROR V2 礼包领取出错（daily_bag）：HTTP 412 Precondition Failed"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- the live-site sign-in, the exchange and the award: one request, one line ----

struct OneLineCase {
  // One chore, the single path it must request, the answer to give there, and the one line it must
  // log.
  const char* name;
  ChoreOf chore;
  const char* path;
  // A whole FakeAnswer, so a case can set a kind, an HTTP status or a body.
  FakeAnswer answer;
  Text expected;
};

// Only the body is set; kind and status keep FakeAnswer's defaults.
FakeAnswer Body(const std::string& body) {
  FakeAnswer a;
  a.body = body;
  return a;
}

// Only the kind is set, for answers that are not plain bodies (errors, garbage, cut-off replies).
FakeAnswer OfKind(FakeAnswer::Kind kind) {
  FakeAnswer a;
  a.kind = kind;
  return a;
}

// Shared by the exchange and the award for codes they do not handle. Cases append the raw code
// and, when the answer has a message, the message in full-width parentheses: -101 with 账号未登录 gives
// kUnknownCode + "-101（账号未登录）", while -400 with an empty message gives just kUnknownCode + "-400".
const Text kUnknownCode = "ERROR Code值应为0/-400/65530 当前code:";

class OneLineTest : public ChoresTest, public ::testing::WithParamInterface<OneLineCase> {};

// Every case must log exactly one line and send exactly one request, to its own path.
TEST_P(OneLineTest, LogsTheLineForTheAnswer) {
  const OneLineCase& c = GetParam();
  site().SetAnswer("live", c.path, c.answer);
  LogWatch log;
  Run(c.chore);
  // Lines{c.expected} makes the whole log equal that single line, not merely contain it.
  EXPECT_EQ(log.Lines(), Lines{c.expected}) << c.name;
  ASSERT_EQ(site().Requests().size(), 1u);
  EXPECT_EQ(site().Requests()[0].path, c.path);
}

const char* const kSign = "/sign/doSign";
const char* const kCoin = "/pay/v1/Exchange/silver2coin";
const char* const kAward = "/activity/v1/task/receive_award";

// The exchange handles the codes 0, 403 and 65530, and the award handles 0, -400 and 65530, so
// -400 is an unknown code for the exchange and 403 one for the award. The code and message read
// are the answer's top-level members only: their position and spacing do not matter, and a code or
// message nested in data is ignored (a code only inside data is an unrecognized answer).
INSTANTIATE_TEST_SUITE_P(
    Cases, OneLineTest,
    ::testing::Values(
        OneLineCase{"sign-in ok", &LiveSignInChore::LiveSignIn, kSign, Body(SiteFixture("live_doSign_ok.json")),
                    "直播站签到完成 - 6000用户经验值,4辣条,600友爱金"},
        OneLineCase{"sign-in already signed today", &LiveSignInChore::LiveSignIn, kSign,
                    Body(U8(u8"{\"code\":1011040,\"message\":\"今日已签到过,无法重复签到\",\"ttl\":1,\"data\":null}")),
                    "直播站今日已签到过了"},
        // Code 0 is the site saying the sign-in is there; without a text, it was made earlier.
        OneLineCase{"sign-in text empty with code 0", &LiveSignInChore::LiveSignIn, kSign, Body(DoSignBody("")),
                    "直播站今日已签到过了"},
        OneLineCase{"sign-in text with a code that is not 0", &LiveSignInChore::LiveSignIn, kSign,
                    Body(U8(u8"{\"code\":1,\"message\":\"签到失败\",\"data\":{\"text\":\"x\"}}")),
                    "直播站签到失败：签到失败（code 1）"},
        OneLineCase{"sign-in offline", &LiveSignInChore::LiveSignIn, kSign,
                    Body(SiteFixture("compact/live_xlive_DoSign_offline.json")),
                    "直播站签到失败：签到活动已下线，无法使用。（code 1）"},
        OneLineCase{"sign-in app offline", &LiveSignInChore::LiveSignIn, kSign, Body(SiteFixture("live_app_sign_offline_2019.json")),
                    "直播站签到失败：该接口已下线（code -1）"},
        OneLineCase{"sign-in not logged in", &LiveSignInChore::LiveSignIn, kSign, OfKind(FakeAnswer::Kind::NotLoggedIn),
                    "直播站签到失败：请先登录哦（code -401）"},
        OneLineCase{"sign-in HTTP 405", &LiveSignInChore::LiveSignIn, kSign, OfKind(FakeAnswer::Kind::Http405),
                    "直播站签到失败：HTTP 405 Method Not Allowed"},
        OneLineCase{"sign-in HTTP 412 page naming a text", &LiveSignInChore::LiveSignIn, kSign,
                    [] {
                      // A body that would parse as a successful sign-in, but with status 412: the
                      // HTTP status decides, and the line names the status, not the text.
                      FakeAnswer a = Body(DoSignBody("x"));
                      a.status = 412;
                      return a;
                    }(),
                    "直播站签到失败：HTTP 412 Precondition Failed"},
        OneLineCase{"sign-in garbage", &LiveSignInChore::LiveSignIn, kSign, OfKind(FakeAnswer::Kind::Garbage),
                    "直播站签到失败：无法识别的回答"},
        OneLineCase{"exchange ok", &ExchangeSilverToCoin, kCoin, Body(SiteFixture("live_coin2silver_ok_2018.json")),
                    "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
        OneLineCase{"exchange limit", &ExchangeSilverToCoin, kCoin,
                    Body(SiteFixture("live_coin2silver_limit_2018.json")), "今日银瓜子换硬币已达上限"},
        OneLineCase{"exchange limit worded otherwise", &ExchangeSilverToCoin, kCoin,
                    Body(U8(u8"{\"code\":403,\"msg\":\"今日兑换已达上限\",\"message\":\"今日兑换已达上限\",\"data\":[]}")),
                    "今日银瓜子换硬币已达上限"},
        // The site answers 403 for other refusals too: they are errors with the site's words.
        OneLineCase{"exchange 403 for too little silver", &ExchangeSilverToCoin, kCoin,
                    Body(U8(u8"{\"code\":403,\"msg\":\"银瓜子余额不足\",\"message\":\"银瓜子余额不足\",\"data\":[]}")),
                    "ERROR silver2coin出错：银瓜子余额不足（code 403）"},
        OneLineCase{"exchange 403 without a message", &ExchangeSilverToCoin, kCoin, Body(CodeBody("403")),
                    "ERROR silver2coin出错：code 403"},
        OneLineCase{"exchange 65530", &ExchangeSilverToCoin, kCoin, Body(CodeBody("65530")), "ERROR silver2coin出错"},
        OneLineCase{"exchange -400 is unknown to it", &ExchangeSilverToCoin, kCoin, Body(CodeBody("-400")),
                    kUnknownCode + "-400"},
        // The code is the answer's own top-level member, wherever it stands and however spaced.
        OneLineCase{"exchange code that ends its object", &ExchangeSilverToCoin, kCoin, Body("{\"code\":0}"),
                    "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
        OneLineCase{"exchange code last", &ExchangeSilverToCoin, kCoin,
                    Body(U8(u8"{\"message\":\"兑换成功\",\"data\":{\"coin\":1,\"silver\":2000},\"code\":0}")),
                    "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
        OneLineCase{"exchange code with blanks", &ExchangeSilverToCoin, kCoin,
                    Body("{ \"code\" : 0 , \"msg\" : \"\" , \"data\" : [ ] }"),
                    "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
        OneLineCase{"exchange nested status_code before -101", &ExchangeSilverToCoin, kCoin,
                    Body(U8(u8"{\"data\":{\"status_code\":0,\"x\":1},\"code\":-101,\"message\":\"账号未登录\"}")),
                    kUnknownCode + "-101（账号未登录）"},
        OneLineCase{"exchange nested code 0 with top-level -101", &ExchangeSilverToCoin, kCoin,
                    Body(U8(u8"{\"data\":{\"code\":0,\"message\":\"ok\"},\"code\":-101,\"message\":\"账号未登录\"}")),
                    kUnknownCode + "-101（账号未登录）"},
        // As written: 00 and a string "0" are not the code 0.
        OneLineCase{"exchange code 00", &ExchangeSilverToCoin, kCoin, Body(CodeBody("00")), kUnknownCode + "00"},
        OneLineCase{"exchange string code", &ExchangeSilverToCoin, kCoin, Body(CodeBody("\"0\"")),
                    kUnknownCode + "\"0\""},
        OneLineCase{"exchange code only inside data", &ExchangeSilverToCoin, kCoin,
                    Body("{\"data\":{\"code\":0},\"message\":\"x\"}"), "ERROR silver2coin出错：无法识别的回答"},
        OneLineCase{"exchange not logged in", &ExchangeSilverToCoin, kCoin, OfKind(FakeAnswer::Kind::NotLoggedIn),
                    kUnknownCode + "-401（请先登录哦）"},
        OneLineCase{"exchange HTTP 412", &ExchangeSilverToCoin, kCoin, OfKind(FakeAnswer::Kind::Http412),
                    "ERROR silver2coin出错：HTTP 412 Precondition Failed"},
        OneLineCase{"award ok", &ReceiveDoubleWatchAward, kAward, Body(SiteFixture("live_receive_award_ok_2018.json")),
                    "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
        OneLineCase{"award already", &ReceiveDoubleWatchAward, kAward,
                    Body(U8(u8"{\"code\":-400,\"msg\":\"奖励已领取\",\"message\":\"奖励已领取\",\"data\":[]}")),
                    "双端奖励已经领取过了。内容：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
        OneLineCase{"award not finished", &ReceiveDoubleWatchAward, kAward,
                    Body(SiteFixture("live_receive_award_not_finished_2018.json")),
                    "ERROR 双端奖励领取出错：奖励尚未完成（code -400）"},
        OneLineCase{"award parameter error", &ReceiveDoubleWatchAward, kAward,
                    Body(SiteFixture("live_receive_award_param_error_2018.json")),
                    "ERROR 双端奖励领取出错：参数错误（code -400）"},
        OneLineCase{"award -400 without a message", &ReceiveDoubleWatchAward, kAward, Body(CodeBody("-400")),
                    "ERROR 双端奖励领取出错：code -400"},
        OneLineCase{"award 65530", &ReceiveDoubleWatchAward, kAward, Body(CodeBody("65530")), "ERROR 双端奖励领取出错"},
        OneLineCase{"award 403 is unknown to it", &ReceiveDoubleWatchAward, kAward, Body(CodeBody("403")),
                    kUnknownCode + "403"},
        OneLineCase{"award code last with blanks", &ReceiveDoubleWatchAward, kAward,
                    Body("{\"message\":\"\",\"data\":{\"status_code\":1},\n\"code\" :\t0\n}"),
                    "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
        OneLineCase{"award already, code last", &ReceiveDoubleWatchAward, kAward,
                    Body(U8(u8"{\"msg\":\"奖励已领取\",\"message\":\"奖励已领取\",\"data\":[],\"code\":-400}")),
                    "双端奖励已经领取过了。内容：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
        OneLineCase{"award nested status_code before -101", &ReceiveDoubleWatchAward, kAward,
                    Body(U8(u8"{\"data\":{\"status_code\":0,\"x\":1},\"code\":-101,\"message\":\"账号未登录\"}")),
                    kUnknownCode + "-101（账号未登录）"},
        // The message too is the answer's own: one inside data does not make -400 "already".
        OneLineCase{"award -400 with the word only inside data", &ReceiveDoubleWatchAward, kAward,
                    Body(U8(u8"{\"data\":{\"message\":\"已领取\"},\"code\":-400,\"message\":\"参数错误\"}")),
                    "ERROR 双端奖励领取出错：参数错误（code -400）"},
        OneLineCase{"sign-in nested code 0 with top-level -101", &LiveSignInChore::LiveSignIn, kSign,
                    Body(U8(u8"{\"data\":{\"code\":0},\"code\":-101,\"message\":\"账号未登录\"}")),
                    "直播站签到失败：账号未登录（code -101）"},
        OneLineCase{"sign-in code last", &LiveSignInChore::LiveSignIn, kSign,
                    Body(U8(u8"{\"message\":\"OK\",\"data\":{\"text\":\"3000用户经验值\"},\"code\" : 0}")),
                    "直播站签到完成 - 3000用户经验值"},
        OneLineCase{"award answer cut off", &ReceiveDoubleWatchAward, kAward, OfKind(FakeAnswer::Kind::HeadersOnly),
                    "ERROR 双端奖励领取出错：服务器的回答不完整"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- the exact requests ----

TEST_F(ChoresTest, SignInIsAGetWithTheSessionCookieAndKeepsItsTexts) {
  // Read before the sign-in to show the stored cookie keeps its percent-encoded form while the
  // wire form arrives decoded.
  const Text cookieBefore = session().cookie.Read();
  liveSignIn().LiveSignIn();
  // The default sign-in answer is used here; its text and full body are checked below.
  const auto requests = site().RequestsTo("live", kSign);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
  // The server library percent-decodes header values, so the "%2C" of SESSDATA arrives as ",".
  EXPECT_EQ(requests[0].Header("Cookie"),
            "SESSDATA=5f1e,1739265009,abc; bili_jct=" + std::string(kTestToken) + "; DedeUserID=293793435");
  // find returns 0, so the stored cookie still begins with the encoded SESSDATA: only what the
  // server library hands the test is decoded, not the session.
  EXPECT_EQ(cookieBefore.find("SESSDATA=5f1e%2C1739265009%2Cabc"), 0u);
  // doSignText keeps data.text, and doSignResponse keeps the whole answer, including the
  // specialText member that the log line never shows.
  EXPECT_TEXT_EQ(liveSignIn().doSignText.Read(), "6000用户经验值,4辣条,600友爱金");
  EXPECT_NE(liveSignIn().doSignResponse.Read().find("specialText"), Text::npos);
}

// Both POSTs carry the session token: the exchange once, as csrf_token, and the award twice, as
// csrf_token and csrf.
TEST_F(ChoresTest, PostBodiesCarryTheToken) {
  ExchangeSilverToCoin(app());
  ReceiveDoubleWatchAward(app());
  const auto coin = site().RequestsTo("live", kCoin);
  const auto award = site().RequestsTo("live", kAward);
  ASSERT_EQ(coin.size(), 1u);
  ASSERT_EQ(award.size(), 1u);
  EXPECT_EQ(coin[0].method, "POST");
  EXPECT_EQ(coin[0].body, std::string("platform=pc&csrf_token=") + kTestToken);
  EXPECT_EQ(award[0].method, "POST");
  EXPECT_EQ(award[0].body,
            std::string("task_id=double_watch_task&csrf_token=") + kTestToken + "&csrf=" + kTestToken);
  // Only the exchange request's Content-Type is checked; it must declare a URL-encoded form.
  EXPECT_NE(coin[0].Header("Content-Type").find("application/x-www-form-urlencoded"), std::string::npos);
}

// A token that is not a plain hex text must not add fields to the form.
TEST_F(ChoresTest, TokenIsFormEncodedInBodies) {
  // Each of &, =, space and % is percent-encoded (a&b=c d% becomes a%26b%3Dc%20d%25), with the
  // space as %20 rather than "+", so the token stays one field.
  session().csrfToken.Set("a&b=c d%");
  ExchangeSilverToCoin(app());
  ReceiveDoubleWatchAward(app());
  EXPECT_EQ(site().RequestsTo("live", kCoin).at(0).body, "platform=pc&csrf_token=a%26b%3Dc%20d%25");
  EXPECT_EQ(site().RequestsTo("live", kAward).at(0).body,
            "task_id=double_watch_task&csrf_token=a%26b%3Dc%20d%25&csrf=a%26b%3Dc%20d%25");
}

// An empty token is still sent as an empty csrf_token field rather than dropped, and the chore
// logs exactly one line.
TEST_F(ChoresTest, EmptyTokenIsSentEmpty) {
  session().csrfToken.Set("");
  LogWatch log;
  ExchangeSilverToCoin(app());
  EXPECT_EQ(site().RequestsTo("live", kCoin).at(0).body, "platform=pc&csrf_token=");
  EXPECT_EQ(log.Count(), 1u);
}

// Set-Cookie values from an answer: a new name (sid) is added, an existing name (DedeUserID) has
// its value replaced rather than duplicated, and untouched cookies such as SESSDATA keep their
// encoded form.
TEST_F(ChoresTest, CookiesTheAnswerSetsAreMergedIntoTheSession) {
  FakeAnswer answer = Body(SiteFixture("live_doSign_ok.json"));
  answer.setCookies = {"sid=7xq1; Path=/; Domain=bilibili.com", "DedeUserID=42; Path=/"};
  site().SetAnswer("live", kSign, answer);
  liveSignIn().LiveSignIn();
  const Text cookie = session().cookie.Read();
  EXPECT_NE(cookie.find("sid=7xq1"), Text::npos) << cookie;
  EXPECT_NE(cookie.find("DedeUserID=42"), Text::npos) << cookie;
  EXPECT_EQ(cookie.find("DedeUserID=293793435"), Text::npos) << cookie;
  EXPECT_NE(cookie.find("SESSDATA=5f1e%2C1739265009%2Cabc"), Text::npos) << cookie;
  // The token is what was captured; a merge does not change it.
  EXPECT_EQ(session().csrfToken.Read(), kTestToken);
}

// One answer that sets thousands of cookies would make the session larger than any real one
// (and every later request and the saved file with it): the session stays as it was, and says so.
TEST_F(ChoresTest, AnAnswerThatWouldSwellTheSessionCookieIsNotMerged) {
  // 2000 cookies of about 15 bytes each push the merged cookie far past kMaxSessionCookieBytes;
  // the whole merge is refused, not cut partway.
  const Text before = session().cookie.Read();
  FakeAnswer answer = Body(SiteFixture("live_doSign_ok.json"));
  for (int i = 0; i < 2000; ++i) answer.setCookies.push_back("c" + std::to_string(i) + "=vvvvvvvv; Path=/");
  site().SetAnswer("live", kSign, answer);
  LogWatch log;
  liveSignIn().LiveSignIn();
  EXPECT_EQ(session().cookie.Read(), before);
  // Two lines: the refusal warning comes first, and the sign-in is still told as done, so refusing
  // the cookies does not spoil the answer's body.
  ASSERT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.Lines()[0].rfind("服务器设置的Cookie过多", 0), 0u) << Utf8(log.Lines()[0]);
  EXPECT_EQ(log.Lines()[1], "直播站签到完成 - 6000用户经验值,4辣条,600友爱金");
  // A few cookies, as the site sets them, still go in.
  answer.setCookies = {"sid=7xq1; Path=/"};
  site().SetAnswer("live", kSign, answer);
  liveSignIn().LiveSignIn();
  EXPECT_NE(session().cookie.Read().find("sid=7xq1"), Text::npos);
  EXPECT_LE(session().cookie.Read().size(), kMaxSessionCookieBytes);
}

TEST_F(ChoresTest, SiteDownGivesFailureLines) {
  // A base that cannot be connected to; switching the variable between calls works, so each chore
  // reads the base when it runs.
  env_.Set("TSLY_LIVE_API_BASE", ClosedBase());
  SilentListener silent;
  LogWatch log;
  ReceiveDailyGiftBag(app());
  liveSignIn().LiveSignIn();
  // Connections here succeed but get no bytes; both kinds of failure log the same cause,
  // "无法连接服务器".
  env_.Set("TSLY_LIVE_API_BASE", silent.Base());  // accepts, then closes without a byte
  ExchangeSilverToCoin(app());
  ReceiveDoubleWatchAward(app());
  EXPECT_EQ(log.Lines(), (Lines{"ERROR V1 礼包领取出错（receive_daily_bag）：无法连接服务器",
                                "ERROR V2 礼包领取出错（daily_bag）：无法连接服务器", "直播站签到失败：无法连接服务器",
                                "ERROR silver2coin出错：无法连接服务器", "ERROR 双端奖励领取出错：无法连接服务器"}));
  // Two connections, one for the exchange and one for the award, so neither chore connects more
  // than once.
  EXPECT_EQ(silent.Accepted(), 2);
}

// ---- bad input: every answer cut at every byte, texts the code page cannot show ----

// An answer cut at any byte is never told as done (nor as "already signed"): only the whole
// answer is.
TEST_F(ChoresTest, AnswersCutAtEveryByteAreNeverDone) {
  // One chore, the answer it gets whole, and the line that marks it as done; for the gift bag that
  // is V1's start line.
  struct Source {
    const char* path;
    std::string body;
    ChoreOf chore;
    Text doneLine;
  };
  const Source sources[] = {
      {kSign, SiteFixture("live_doSign_ok.json"), &LiveSignInChore::LiveSignIn, "直播站签到完成 - 6000用户经验值,4辣条,600友爱金"},
      {kCoin, SiteFixture("live_coin2silver_ok_2018.json"), &ExchangeSilverToCoin, "今日银瓜子换硬币完成！银瓜子-400 硬币+1"},
      {kAward, SiteFixture("live_receive_award_ok_2018.json"), &ReceiveDoubleWatchAward,
       "今日双端奖励领取完成！奖励：700银瓜子 | 20点粉丝勋章亲密度（发给当前佩戴勋章）| 1000友爱金"},
      {kV1, FakeSite::DailyBagBody(1, {U8(u8"粉丝勋章礼包")}), &ReceiveDailyGiftBag, "V1 正在领取礼包中（receive_daily_bag）"},
  };
  for (const Source& s : sources) {
    // Cuts run from 0 (empty body) to the full size inclusive, so a body of N bytes is tried N+1
    // times and only the last is whole.
    for (size_t cut = 0; cut <= s.body.size(); ++cut) {
      site().SetBody("live", s.path, s.body.substr(0, cut));
      LogWatch log;
      Run(s.chore);
      const Lines lines = log.Lines();
      // Every cut still logs something, so a cut answer is never passed over in silence.
      ASSERT_FALSE(lines.empty()) << s.path << " cut at " << cut;
      // The done line must appear exactly when the body is whole.
      ASSERT_EQ(log.Has(s.doneLine), cut == s.body.size()) << s.path << " cut at " << cut;
      // For the sign-in the first line must be a failure as well, so a prefix such as one ending
      // just after the code 0 is not taken as the code-0-without-text "already signed" case.
      if (s.chore.signIn && cut < s.body.size()) {
        ASSERT_EQ(lines[0].rfind("直播站签到失败：", 0), 0u) << "cut at " << cut << ": " << Utf8(lines[0]);
      }
    }
  }
}

// Every chore's call failing in every way: told as a failure with its cause, never as done. The
// refusal of a POST chore has a code, so it keeps the unknown-code line, with the site's words.
struct ChoreCall {
  // One failing call of one chore: where it goes, the head of its failure line, and the lines the
  // chore's other call logs around it.
  const char* name;
  ChoreOf chore;
  const char* host;
  const char* path;
  Text failureHead;
  // These come from the other pass's default answer: a failing V1 is followed by V2's unavailable
  // line, and a failing V2 follows V1 claiming two bags.
  Lines before;  // what the chore's other call logs, before or after the failing one
  Lines after;
  // When false, the failures that lie only in the body are skipped, since a bad body cannot show.
  bool readsBody = true;  // the main-site sign-in visits the page and drops its body unread
  // When true and the failure has a code, the expected line is the unknown-code line with the
  // site's words rather than failureHead plus the cause.
  bool judgesCodes = false;  // an answer's unknown code has the chore's own line
};

// Makes gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const ChoreCall& c, std::ostream* out) { *out << c.name; }

// The main-site sign-in as the feature centre's toggle makes it.
void MainSiteSignInOfTheToggle(AppState& app) { MainSiteSignIn(app, "每日主站签到已完成"); }

// Only MainSiteSignIn uses the "space" host; its path is "/", and it reads no body.
const ChoreCall kChoreCalls[] = {
    {"GiftBagV1", &ReceiveDailyGiftBag, "live", kV1, "ERROR V1 礼包领取出错（receive_daily_bag）：", {},
     {"V2 礼包不可用或已领取（daily_bag）"}},
    {"GiftBagV2", &ReceiveDailyGiftBag, "live", kV2, "ERROR V2 礼包领取出错（daily_bag）：",
     {"V1 正在领取礼包中（receive_daily_bag）", "领取完成：粉丝勋章礼包", "领取完成：每日签到礼包", "礼包领取完毕"}, {}},
    {"LiveSignIn", &LiveSignInChore::LiveSignIn, "live", kSign, "直播站签到失败：", {}, {}},
    {"SilverToCoin", &ExchangeSilverToCoin, "live", kCoin, "ERROR silver2coin出错：", {}, {}, true, true},
    {"DoubleWatch", &ReceiveDoubleWatchAward, "live", kAward, "ERROR 双端奖励领取出错：", {}, {}, true, true},
    {"MainSiteSignIn", &MainSiteSignInOfTheToggle, "space", "/",
     "主站签到失败：", {}, {}, false},
};

// Combine runs every chore call against every failing answer.
class FailingChoreTest : public ChoresTest,
                         public ::testing::WithParamInterface<std::tuple<ChoreCall, FailingAnswer>> {};

TEST_P(FailingChoreTest, IsToldWithItsCause) {
  const auto& [call, failure] = GetParam();
  // Answers that fail only in their body cannot show against a chore that never reads it.
  if (!call.readsBody && failure.bodyOnly) GTEST_SKIP() << "the page's body is not read";
  site().SetAnswer(call.host, call.path, failure.answer);
  Lines expected = call.before;
  // *failure.code tests for a non-empty C string. The NotLoggedIn exchange case above follows this
  // rule: kUnknownCode + "-401（请先登录哦）".
  expected.push_back(call.judgesCodes && *failure.code
                         ? kUnknownCode + failure.code + "（" + failure.message + "）"
                         : call.failureHead + failure.cause);
  // The other call's lines bracket the failing one, so order is checked too.
  expected.insert(expected.end(), call.after.begin(), call.after.end());
  LogWatch log;
  Run(call.chore);
  EXPECT_EQ(log.Lines(), expected);
  // One request to the failing place: a failure is not retried.
  EXPECT_EQ(site().RequestsTo(call.host, call.path).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryChoreEveryWay, FailingChoreTest,
                         ::testing::Combine(::testing::ValuesIn(kChoreCalls), ::testing::ValuesIn(FailingAnswers())),
                         [](const auto& info) {
                           // Joined chore and failure names, which gtest needs to be unique across
                           // the combined cases.
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// An answer whose body never came (headers, then the connection closed) is a failed sign-in.
TEST_F(ChoresTest, SignInWithoutItsBodyFails) {
  // Headers arrive and then the connection closes, so the body never comes.
  site().SetKind("live", kSign, FakeAnswer::Kind::HeadersOnly);
  LogWatch log;
  liveSignIn().LiveSignIn();
  // Exactly one line, headed as a failed sign-in; the cause's wording is left to the other tests.
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind("直播站签到失败：", 0), 0u) << Utf8(log.Lines()[0]);
}

// The text is the site's: JSON escapes are decoded, a "%" is not an escape, markup stays text, and
// a character code page 936 cannot show (sent raw or as a surrogate pair) becomes "?".
TEST_F(ChoresTest, SignInTextWithMarkupEscapesAndForeignCharacters) {
  site().SetBody("live", kSign,
                 DoSignBody(U8(u8"<b>签到</b>%41 \\u003ci\\u003e\\/\\\"\\\\ \\u4e2d \U0001F600 \\ud83d\\ude00 x")));
  LogWatch log;
  liveSignIn().LiveSignIn();
  EXPECT_EQ(log.Lines(), Lines{"直播站签到完成 - <b>签到</b>%41 <i>/\"\\ 中 ? ? x"});
  // The kept text matches the logged one, so it holds the same "?" substitutions rather than the
  // raw characters.
  EXPECT_TEXT_EQ(liveSignIn().doSignText.Read(), "<b>签到</b>%41 <i>/\"\\ 中 ? ? x");
}

// Each thread entry, run on a thread of its own, makes its chore's request once; for the gift bag,
// kV2 is checked, and since V2 is always the later pass, its request shows the whole chore ran.
TEST_F(ChoresTest, ThreadEntriesRunTheirChore) {
  struct Entry {
    ChoreOf thread;
    const char* path;
  };
  for (const Entry& e : {Entry{&ReceiveDailyGiftBagThread, kV2}, Entry{&LiveSignInChore::LiveSignInThread, kSign},
                         Entry{&ExchangeSilverToCoinThread, kCoin}, Entry{&ReceiveDoubleWatchAwardThread, kAward}}) {
    // The lambda captures e by reference, which holds because JoinWithin is called before the loop
    // moves on to the next entry.
    std::thread t([&] { Run(e.thread); });
    JoinWithin(t, e.path);
    EXPECT_EQ(site().RequestsTo("live", e.path).size(), 1u) << e.path;
  }
}

}  // namespace
}  // namespace tsly::test
