// The user-information fetch against the fake site: the seven requests, every log line, the
// panel, the invalid-session path and answers that are odd, cut short or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "site/user_info.h"
#include "support/kit_observe.h"
#include "support/site_env.h"

namespace tsly::test {
namespace {

using Lines = std::vector<Text>;
const char* const kUserInfoPath = "/xlive/web-ucenter/user/get_user_info";
const Text kDashes(57, '-');

// The live user API's answer with the given fields replacing those of the fixture.
std::string UserInfoBody(const std::string& face, const std::string& extra) {
  return "{\"code\":0,\"message\":\"0\",\"ttl\":1,\"data\":{" + extra + "\"face\":\"" + face +
         "\",\"silver\":7,\"gold\":3,\"achieve\":10,\"user_level\":2,\"user_intimacy\":1,"
         "\"user_next_intimacy\":8,\"user_level_rank\":\"12\"}}";
}

// What the avatar box shows now.
QImage AvatarShown(MainWindow& window) { return WidgetOf(window.avatarPicture)->grab().toImage(); }

class UserInfoTest : public MainWindowTest {
 protected:
  // The user information of this test's site.
  UserInformation& userInformation() { return siteLayer().userInformation(); }
  // Runs a fetch on this (the UI) thread; the label writes land at once.
  Lines Fetch() {
    LogWatch log;
    userInformation().FetchUserInfo();
    Settle();
    return log.Lines();
  }
};

// Every line of a fetch against the captured answers, with the call whose answer gives it.
struct LogLineOf {
  Text text;
  const char* call;  // nullptr: the fetch's own line
  bool done = false;  // the call's "… - API调用完成" line
};

std::vector<LogLineOf> FullLog(const std::string& faceUrl) {
  return {
      {"正在获取用户详细信息...", nullptr},
      {"开始调用API" + kDashes, nullptr},
      {"get_user_info - API调用完成", "get_user_info", true},
      {"nav - API调用完成", "nav", true},
      {"myinfo - API调用完成", "myinfo", true},
      {"notice - API调用完成", "notice", true},
      {"upstat - API调用完成", "upstat", true},
      {"stat - API调用完成", "stat", true},
      {"getRoomInfoOld - API调用完成", "getRoomInfoOld", true},
      {"API调用完毕" + kDashes, nullptr},
      {"用户昵称：社会易姐QwQ", "get_user_info"},
      {"用户性别：男", "myinfo"},
      {"硬币余额：9", "myinfo"},
      {"B币余额：5", "nav"},
      {"播放数量：213567370", "upstat"},
      {"关注数量：32", "stat"},
      {"粉丝数量 ：919515", "stat"},
      {"用户标签：高考刚结束的普通技术宅一枚，喜欢MC和编程以及电子，是车车人也是术术人，粉丝群:1136462265", "myinfo"},
      // The answer's "\\n" escapes are line breaks of the notice, which the console shows as blanks.
      {"用户公告：我的微博 @_warma_ 直播录像上传到：warma养鸽场 头像画师是：微博@Dr-H_喵_ 横幅画师：@薬屋", "notice"},
      {"主站等级： LV 5", "myinfo"},
      {"主站经验：(27125 / 28800) 进度：94.18%", "myinfo"},
      {"邮箱状态：已绑定", "myinfo"},
      {"手机状态：已绑定", "myinfo"},
      {"用户UID：293793435", "get_user_info"},
      {"头像地址：" + faceUrl, "get_user_info"},
      {"银瓜子数：1560", "get_user_info"},
      {"金瓜子数：0", "get_user_info"},
      {"姥爷状态：无 - 注意：将无法通过挂机获取直播站经验。", "get_user_info"},
      {"成就数值：0", "get_user_info"},
      {"用户等级：UL 11", "get_user_info"},
      {"直播站经验值： （798000 / 800000) 进度：99.75%", "get_user_info"},
      {"直播站等级排名：>50000", "get_user_info"},
      {"直播房间号：5441", "getRoomInfoOld"},
      {"直播间名称：好久没当黑铁主播了", "getRoomInfoOld"},
      {"用户基本信息获取完毕...", nullptr},
  };
}

// Line by line, readable (line breaks shown as blanks, as the console shows them).
void ExpectLines(const Lines& actual, const Lines& expected, const std::string& context = "") {
  EXPECT_EQ(actual.size(), expected.size()) << context;
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    EXPECT_TEXT_EQ(ReplaceSubtext(actual[i], "\n", " "), expected[i]) << context << ", line " << i + 1;
  }
}

TEST_F(UserInfoTest, FullFetchLogsEveryLineInOrder) {
  Lines expected;
  for (const LogLineOf& line : FullLog(site().FaceUrl())) expected.push_back(line.text);
  ExpectLines(Fetch(), expected);

  const UserInfo info = userInformation().UserInfoSnapshot();
  EXPECT_EQ(info.uid, "293793435");
  EXPECT_EQ(info.isVip, 0);
  EXPECT_EQ(info.roomid, "5441");
  EXPECT_EQ(info.emailStatus, "1");
  EXPECT_TEXT_EQ(info.notice, "我的微博 @_warma_\n直播录像上传到：warma养鸽场\n头像画师是：微博@Dr-H_喵_\n横幅画师：@薬屋");
  EXPECT_NE(userInformation().getUserInfoResponse.Read().find("user_level_rank"), Text::npos);
  EXPECT_NE(userInformation().roomInfoResponse.Read().find("roomid"), Text::npos);
}

TEST_F(UserInfoTest, SevenRequestsInOrderThenTheAvatar) {
  Fetch();
  struct Expected {
    const char* host;
    const char* path;
    const char* query;
  };
  const Expected expected[] = {
      {"live", kUserInfoPath, ""},
      {"main", "/x/space/myinfo", ""},
      {"main", "/x/web-interface/nav", ""},
      {"main", "/x/space/notice", "mid=293793435"},
      {"main", "/x/space/upstat", "mid=293793435"},
      {"main", "/x/relation/stat", "vmid=293793435"},
      {"live", "/room/v1/Room/getRoomInfoOld", "mid=293793435"},
      {"img", "/face.png", ""},
  };
  const auto requests = site().Requests();
  ASSERT_EQ(requests.size(), std::size(expected));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].host, expected[i].host) << i;
    EXPECT_EQ(requests[i].path, expected[i].path) << i;
    EXPECT_EQ(requests[i].query, expected[i].query) << i;
    EXPECT_EQ(requests[i].method, "GET") << i;
    if (i < 7) {
      EXPECT_FALSE(requests[i].Header("Cookie").empty()) << i;
    }
  }
}

TEST_F(UserInfoTest, PanelShowsTheValuesAndEnablesTheStarters) {
  const QImage byDefault = AvatarShown(main());
  Fetch();
  struct Shown {
    LabelEx MainWindow::*label;
    const char* text;
  };
  const Shown shown[] = {
      {&MainWindow::cookieStatusLabel, "Working"}, {&MainWindow::nicknameLabel, "社会易姐QwQ"},
      {&MainWindow::levelLabel, "5"},              {&MainWindow::liveLevelLabel, "11"},
      {&MainWindow::followingLabel, "32"},         {&MainWindow::followerLabel, "919515"},
      {&MainWindow::coinLabel, "9"},               {&MainWindow::bcoinLabel, "5"},
      {&MainWindow::silverLabel, "1560"},          {&MainWindow::goldLabel, "0"},
  };
  for (const Shown& s : shown) EXPECT_TEXT_EQ((main().*(s.label)).GetText(), s.text);
  EXPECT_EQ(TextColourOf(main().cookieStatusLabel), 0xFF8800u);
  EXPECT_FALSE(test::IsDisabled(main().medalsButton));
  EXPECT_FALSE(test::IsDisabled(main().userInfoRefreshLabel));
  EXPECT_TRUE(test::ShowsPicture(main().avatarPicture));
  EXPECT_NE(AvatarShown(main()), byDefault) << "the fetched avatar replaces the default one";
}

TEST_F(UserInfoTest, NotLoggedInMeansAnInvalidSessionUntilAValidFetch) {
  Fetch();  // a valid fetch first: the labels hold its values
  site().SetBody("live", kUserInfoPath, SiteFixture("not_logged_in.json"));  // -101
  const Lines lines = Fetch();
  ASSERT_FALSE(lines.empty());
  EXPECT_TEXT_EQ(lines.back(), "Cookie已失效...");
  EXPECT_TEXT_EQ(lines[lines.size() - 2], "API调用完毕" + kDashes);
  EXPECT_EQ(main().cookieStatusLabel.GetText(), "Invalid");
  EXPECT_EQ(TextColourOf(main().cookieStatusLabel), 255u);
  EXPECT_TRUE(test::IsDisabled(main().medalsButton));
  EXPECT_TRUE(test::IsDisabled(main().userInfoRefreshLabel));
  EXPECT_TEXT_EQ(main().nicknameLabel.GetText(), "社会易姐QwQ");
  // All seven went out, the last four without an id.
  const auto requests = site().Requests();
  EXPECT_EQ(requests[requests.size() - 1].query, "mid=");
  EXPECT_EQ(requests[requests.size() - 2].query, "vmid=");

  site().ResetAnswers();
  LogWatch log;
  userInformation().OnMainUserInfoRefreshTimer();  // the two-hour timer starts a fetch on a worker
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
  Settle();
  EXPECT_EQ(log.Lines().front(), "正在更新用户信息中，请稍后");
  EXPECT_EQ(main().cookieStatusLabel.GetText(), "Working");
  EXPECT_FALSE(test::IsDisabled(main().medalsButton));
  EXPECT_FALSE(test::IsDisabled(main().userInfoRefreshLabel));
}

// An id taken from an answer must stay a value of the query it is put into.
TEST_F(UserInfoTest, IdIsPercentEncodedIntoTheFourUrls) {
  site().SetBody("live", kUserInfoPath, UserInfoBody(site().FaceUrl(), "\"uid\":\"7&vmid=1#/../x\","));
  Fetch();
  const auto requests = site().Requests();
  ASSERT_GE(requests.size(), 7u);
  const std::string encoded = "%227%26vmid%3D1%23%2F..%2Fx%22";
  EXPECT_EQ(requests[3].path, "/x/space/notice");
  EXPECT_EQ(requests[3].query, "mid=" + encoded);
  EXPECT_EQ(requests[4].query, "mid=" + encoded);
  EXPECT_EQ(requests[5].path, "/x/relation/stat");
  EXPECT_EQ(requests[5].query, "vmid=" + encoded);
  EXPECT_EQ(requests[6].path, "/room/v1/Room/getRoomInfoOld");
  EXPECT_EQ(requests[6].query, "mid=" + encoded);
  EXPECT_TEXT_EQ(userInformation().UserInfoSnapshot().uid, "\"7&vmid=1#/../x\"");
}

TEST_F(UserInfoTest, MembershipLine) {
  struct Case {
    std::string fields;
    const char* line;
    int isVip;
  };
  const Case cases[] = {
      {"\"vip\":1,\"svip\":0,", "姥爷状态：月费", 1},
      {"\"vip\":0,\"svip\":1,", "姥爷状态：年费", 1},
      {"\"vip\":0,\"svip\":0,", "姥爷状态：无 - 注意：将无法通过挂机获取直播站经验。", 0},
      {"", "姥爷状态：月费", 1},  // no vip field: "" is not "0"
      {"\"vip\":00,\"svip\":0,", "姥爷状态：月费", 1},
  };
  for (const Case& c : cases) {
    site().SetBody("live", kUserInfoPath, UserInfoBody(site().FaceUrl(), "\"uid\":1," + c.fields));
    const Lines lines = Fetch();
    bool found = false;
    for (const Text& l : lines) found = found || l == c.line;
    EXPECT_TRUE(found) << c.fields;
    EXPECT_EQ(userInformation().UserInfoSnapshot().isVip, c.isVip) << c.fields;
  }
}

TEST_F(UserInfoTest, BindingStatusMustBeExactlyOne) {
  struct Case {
    const char* raw;
    bool bound;
  };
  for (const Case& c : {Case{"1", true}, Case{" 1", false}, Case{"01", false}, Case{"0", false}}) {
    site().SetBody("main", "/x/space/myinfo",
                   std::string("{\"code\":0,\"data\":{\"sex\":\"x\",\"email_status\":") + c.raw +
                       ",\"tel_status\":" + c.raw + ",\"coins\":1,\"level\":1,\"current_exp\":1,\"next_exp\":2}}");
    const Lines lines = Fetch();
    const Text email = c.bound ? "邮箱状态：已绑定" : "邮箱状态：未绑定";
    const Text tel = c.bound ? "手机状态：已绑定" : "手机状态：未绑定";
    EXPECT_NE(std::find(lines.begin(), lines.end(), email), lines.end()) << c.raw;
    EXPECT_NE(std::find(lines.begin(), lines.end(), tel), lines.end()) << c.raw;
  }
}

// A missing next-level value gives a divisor of 0: the percentage shows "0", never nan or inf.
TEST_F(UserInfoTest, ZeroDivisorShowsZero) {
  site().SetBody("main", "/x/space/myinfo", "{\"code\":0,\"data\":{\"current_exp\":27125,\"x\":1}}");
  site().SetBody("live", kUserInfoPath,
                 UserInfoBody(site().FaceUrl(), "\"uid\":1,\"user_next_intimacy\":0,"));
  const Lines lines = Fetch();
  EXPECT_NE(std::find(lines.begin(), lines.end(), Text("主站经验：(27125 / ) 进度：0%")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), Text("直播站经验值： （1 / 0) 进度：0%")), lines.end());
}

// Texts from the site are shown as they are: JSON escapes decoded, no markup, no percent-decoding.
TEST_F(UserInfoTest, EscapedValuesAreShownAsTheSiteMeantThem) {
  const std::string face = ReplaceSubtext(site().FaceUrl(), "/", "\\/");
  site().SetBody("live", kUserInfoPath,
                 UserInfoBody(face, U8(u8"\"uid\":1,\"uname\":\"\\u003cb\\u003e名\\u003c/b\\u003e %3Cb%3E \\\"q\\\" \\ud83d\\ude00\",")));
  site().SetBody("main", "/x/space/myinfo",
                 U8(u8"{\"code\":0,\"data\":{\"sex\":\"\\u7537\",\"sign\":\"100%原创 %22x%22\",\"coins\":1,"
                    u8"\"level\":1,\"current_exp\":1,\"next_exp\":2}}"));
  const Lines lines = Fetch();
  const Text nickname = "<b>名</b> %3Cb%3E \"q\" ?";
  EXPECT_TEXT_EQ(main().nicknameLabel.GetText(), nickname);
  EXPECT_TRUE(test::ShowsPicture(main().avatarPicture));  // "http:\/\/..." is the address of the picture
  EXPECT_EQ(site().RequestsTo("img", "/face.png").size(), 1u);
  for (const Text& line : {"用户昵称：" + nickname, Text("用户性别：男"), Text("用户标签：100%原创 %22x%22"),
                           "头像地址：" + site().FaceUrl()}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << Utf8(line);
  }
  EXPECT_EQ(lines.back(), "用户基本信息获取完毕...");
}

// An older service escapes every "/" and all non-ASCII text (its avatar pointed at the fake site,
// and given the user's id, which that service's answer does not name).
TEST_F(UserInfoTest, AnswerWithEveryCharacterEscaped) {
  std::string body = SiteFixture("compact/account_home_userInfo_escaped_php.json");
  const std::string face = "http:\\/\\/i2.hdslb.com\\/bfs\\/face\\/480e2e98513aaeb65d2f2c76dbae750c4de722e9.jpg";
  ASSERT_NE(body.find(face), std::string::npos);
  body.replace(body.find(face), face.size(), ReplaceSubtext(site().FaceUrl(), "/", "\\/"));
  ASSERT_EQ(body.find("uid\""), std::string::npos);
  body.replace(body.find("\"data\":{") + 8, 0, "\"uid\":293793435,");
  site().SetBody("live", kUserInfoPath, body);
  const Lines lines = Fetch();
  EXPECT_TEXT_EQ(main().nicknameLabel.GetText(), "社会易姐QwQ");
  EXPECT_TRUE(test::ShowsPicture(main().avatarPicture));
  EXPECT_NE(std::find(lines.begin(), lines.end(), Text("头像地址：") + site().FaceUrl()), lines.end());
  EXPECT_EQ(lines.back(), "用户基本信息获取完毕...");
  EXPECT_EQ(site().RequestsTo("main", "/x/space/notice").at(0).query, "mid=293793435");
}

TEST_F(UserInfoTest, FaceThatIsNotAWebAddressOrNotAPicture) {
  struct Case {
    std::string face;
    bool fetched;  // the avatar request reaches the site
  };
  const Case cases[] = {
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1/face.png", false},
      {"javascript:alert(1)", false},
      {site().MainBase() + "/x/space/myinfo", true},  // a JSON answer, not a picture
      {site().Base() + "/img/missing.png", true},     // 404
  };
  const QImage byDefault = AvatarShown(main());
  for (const Case& c : cases) {
    site().SetBody("live", kUserInfoPath, UserInfoBody(c.face, "\"uid\":1,"));
    site().ClearRequests();
    const Lines lines = Fetch();
    EXPECT_EQ(lines.back(), "用户基本信息获取完毕...") << c.face;
    // No picture came: the default one shows.
    EXPECT_EQ(AvatarShown(main()), byDefault) << c.face;
    EXPECT_EQ(site().Requests().size(), c.fetched ? 8u : 7u) << c.face;
  }
}

// A cut answer is no answer: the first call's ends the fetch, a later one's gives none of its
// values and leaves the fetch incomplete.
TEST_F(UserInfoTest, AnswersCutAtAnyByteNeverBreakTheFetch) {
  struct Source {
    const char* host;
    const char* path;
    const char* call;
    std::string body;
    size_t stride;
  };
  const Source sources[] = {
      {"live", kUserInfoPath, "get_user_info", FakeSite::GetUserInfoBody(site().FaceUrl()), 1},
      {"main", "/x/space/myinfo", "myinfo", SiteFixture("compact/main_myinfo.json"), 11},
      {"main", "/x/web-interface/nav", "nav", SiteFixture("compact/main_nav.json"), 23},
      {"main", "/x/relation/stat", "stat", SiteFixture("compact/main_relation_stat.json"), 1},
      {"main", "/x/space/upstat", "upstat", SiteFixture("compact/main_upstat.json"), 1},
      {"main", "/x/space/notice", "notice", SiteFixture("compact/main_space_notice.json"), 3},
      {"live", "/room/v1/Room/getRoomInfoOld", "getRoomInfoOld", SiteFixture("compact/live_getRoomInfoOld.json"), 5},
  };
  for (const Source& s : sources) {
    for (size_t cut = 0; cut <= s.body.size(); cut += s.stride) {
      site().SetBody(s.host, s.path, s.body.substr(0, cut));
      const Lines lines = Fetch();
      ASSERT_FALSE(lines.empty());
      Text ended = "用户基本信息获取完毕...";
      if (cut < s.body.size()) {
        const Text cause = cut == 0 ? "无法识别的回答" : "服务器的回答不完整";
        ended = s.path == std::string(kUserInfoPath) ? "获取用户信息失败：get_user_info - " + cause
                                                     : "用户基本信息获取不完整，未能取得：" + Text(s.call);
      }
      ASSERT_EQ(lines.back(), ended) << s.path << " cut at " << cut;
    }
    site().ResetAnswers();
  }
}

// Error pages and garbage from the main API give none of their values; the fetch goes on and
// names every call that failed.
TEST_F(UserInfoTest, HtmlAndGarbageFromTheMainApi) {
  for (auto kind : {FakeAnswer::Kind::Http405, FakeAnswer::Kind::Http412, FakeAnswer::Kind::Garbage,
                    FakeAnswer::Kind::HeadersOnly}) {
    for (const char* path : {"/x/space/myinfo", "/x/web-interface/nav", "/x/space/notice"}) {
      site().SetKind("main", path, kind);
    }
    const Lines lines = Fetch();
    EXPECT_EQ(lines.back(), "用户基本信息获取不完整，未能取得：nav、myinfo、notice");
    site().ResetAnswers();
  }
}

// No answer of the live user API (no network yet, an error page, garbage), a refusal other than
// "not logged in" or an answer that names no user says nothing about the session: the fetch says
// what failed, asks nothing more (never with an empty user id), keeps the status, and lets the
// user try again at once.
TEST_F(UserInfoTest, NoApiAnswerIsAFailureNotAnInvalidSession) {
  struct Case {
    const char* name;
    FakeAnswer::Kind kind;
    bool down;          // the live API's host refuses the connection
    const char* cause;  // "" = any cause
    std::string body = "";  // when not "": the answer (kind Normal)
  };
  const Case cases[] = {
      {"no connection", FakeAnswer::Kind::Normal, true, "无法连接服务器"},
      {"HTTP 412", FakeAnswer::Kind::Http412, false, "HTTP 412 Precondition Failed"},
      {"HTTP 405", FakeAnswer::Kind::Http405, false, "HTTP 405 Method Not Allowed"},
      {"garbage", FakeAnswer::Kind::Garbage, false, "无法识别的回答"},
      {"cut off", FakeAnswer::Kind::HeadersOnly, false, ""},
      // Refusals other than "not logged in" are failed fetches, not an expired session.
      {"request filter", FakeAnswer::Kind::Normal, false, "请求被拦截（code -412）",
       U8(u8"{\"code\":-412,\"message\":\"请求被拦截\",\"ttl\":1,\"data\":null}")},
      {"refusal with code last", FakeAnswer::Kind::Normal, false, "请求过于频繁（code -509）",
       U8(u8"{\"data\":{\"code\":-101},\"message\":\"请求过于频繁\",\"code\" : -509}")},
      // Code 0 that names no user: nothing to ask the other calls about.
      {"no user id", FakeAnswer::Kind::Normal, false, "回答中没有用户UID", UserInfoBody(site().FaceUrl(), "")},
      {"no avatar address", FakeAnswer::Kind::Normal, false, "回答中没有头像地址", UserInfoBody("", "\"uid\":1,")},
  };
  Fetch();  // a valid fetch first: the panel holds its values
  ASSERT_EQ(main().cookieStatusLabel.GetText(), "Working");
  for (const Case& c : cases) {
    site().ResetAnswers();
    site().PointHostsHere();
    if (c.down) {
      env_.Set("TSLY_LIVE_API_BASE", ClosedBase());
    } else if (!c.body.empty()) {
      site().SetBody("live", kUserInfoPath, c.body);
    } else {
      site().SetKind("live", kUserInfoPath, c.kind);
    }
    site().ClearRequests();
    const Lines lines = Fetch();
    ASSERT_EQ(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], "正在获取用户详细信息...");
    EXPECT_EQ(lines[1], "开始调用API" + kDashes);
    const Text head = "获取用户信息失败：get_user_info - ";
    EXPECT_EQ(lines[2].rfind(head, 0), 0u) << c.name;
    if (*c.cause) {
      EXPECT_TEXT_EQ(lines[2], head + c.cause) << c.name;
    }
    EXPECT_EQ(main().cookieStatusLabel.GetText(), "Working") << c.name;
    EXPECT_EQ(TextColourOf(main().cookieStatusLabel), 0xFF8800u) << c.name;
    EXPECT_FALSE(test::IsDisabled(main().medalsButton)) << c.name;
    EXPECT_FALSE(test::IsDisabled(main().userInfoRefreshLabel)) << c.name;
    EXPECT_TEXT_EQ(main().nicknameLabel.GetText(), "社会易姐QwQ");
    EXPECT_EQ(site().RequestCount(), c.down ? 0u : 1u) << c.name;  // nothing more is asked
  }
  site().PointHostsHere();
}

// ---- bad input: each of the seven calls failing in each way ----

struct CallOf {
  const char* call;
  const char* host;
  const char* path;
};

void PrintTo(const CallOf& call, std::ostream* out) { *out << call.call; }

const CallOf kCalls[] = {
    {"get_user_info", "live", kUserInfoPath},
    {"myinfo", "main", "/x/space/myinfo"},
    {"nav", "main", "/x/web-interface/nav"},
    {"notice", "main", "/x/space/notice"},
    {"upstat", "main", "/x/space/upstat"},
    {"stat", "main", "/x/relation/stat"},
    {"getRoomInfoOld", "live", "/room/v1/Room/getRoomInfoOld"},
};

class FailingCallTest : public UserInfoTest,
                        public ::testing::WithParamInterface<std::tuple<CallOf, FailingAnswer>> {
 protected:
  // The panel's values (the status label aside).
  Lines PanelValues() {
    Lines values;
    for (LabelEx MainWindow::*label :
         {&MainWindow::nicknameLabel, &MainWindow::levelLabel, &MainWindow::liveLevelLabel,
          &MainWindow::followingLabel, &MainWindow::followerLabel, &MainWindow::coinLabel,
          &MainWindow::bcoinLabel, &MainWindow::silverLabel, &MainWindow::goldLabel}) {
      values.push_back((main().*label).GetText());
    }
    return values;
  }
};

// A call that fails is told by name and cause; no line or panel value comes from it, the fetch
// says it is incomplete, and the user can start another at once. The first call decides alone:
// only its "not logged in" (-101) is the site's verdict on the session; any other failure of it
// ends the fetch with no further call.
TEST_P(FailingCallTest, IsToldAndGivesNoValue) {
  const auto& [call, failure] = GetParam();
  Fetch();  // a whole fetch first: the panel holds its values
  const Lines panelBefore = PanelValues();
  ASSERT_EQ(panelBefore[1], "5");
  site().SetAnswer(call.host, call.path, failure.answer);
  const Text failed = "获取用户信息失败：" + Text(call.call) + " - " + failure.cause;
  const bool first = std::string(call.call) == "get_user_info";
  const bool notLoggedIn = std::string(failure.code) == "-101";
  Lines expected;
  for (const LogLineOf& line : FullLog(site().FaceUrl())) {
    // After the first call's failure: nothing more (no answer, another refusal), or the verdict
    // on the session once every call went out.
    if (first && !notLoggedIn && expected.size() == 3) break;
    if (first && line.text == "用户昵称：社会易姐QwQ") {
      expected.push_back("Cookie已失效...");
      break;
    }
    if (line.call && call.call == std::string(line.call)) {
      if (line.done) expected.push_back(failed);
    } else if (line.text == "用户基本信息获取完毕...") {
      expected.push_back("用户基本信息获取不完整，未能取得：" + Text(call.call));
    } else {
      expected.push_back(line.text);
    }
  }
  site().ClearRequests();
  ExpectLines(Fetch(), expected);

  EXPECT_EQ(PanelValues(), panelBefore);
  const bool invalid = first && notLoggedIn;
  if (first && !invalid) {
    EXPECT_EQ(site().RequestCount(), 1u);  // no call goes out without the user's id
  }
  EXPECT_EQ(main().cookieStatusLabel.GetText(), invalid ? "Invalid" : "Working");
  EXPECT_EQ(test::IsDisabled(main().medalsButton), invalid);
  EXPECT_EQ(test::IsDisabled(main().userInfoRefreshLabel), invalid);
}

INSTANTIATE_TEST_SUITE_P(EveryCallEveryWay, FailingCallTest,
                         ::testing::Combine(::testing::ValuesIn(kCalls), ::testing::ValuesIn(FailingAnswers())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).call) + "_" + std::get<1>(info.param).name;
                         });

// The panel shows the values last fetched where a call fails, also on a window that has not shown
// them yet (never the form's "0").
TEST_F(UserInfoTest, NewWindowShowsTheKeptValuesOfAFailedCall) {
  Fetch();
  DestroyUnitWindow(*window_);
  Settle();
  window_ = CreateMainWindow(app(), siteLayer());
  LoadWindow(window_);
  Settle();
  ASSERT_EQ(main().levelLabel.GetText(), "0");
  site().SetKind("main", "/x/space/myinfo", FakeAnswer::Kind::Http412);
  site().SetKind("main", "/x/relation/stat", FakeAnswer::Kind::Dropped);
  Fetch();
  EXPECT_EQ(main().levelLabel.GetText(), "5");
  EXPECT_EQ(main().coinLabel.GetText(), "9");
  EXPECT_EQ(main().followingLabel.GetText(), "32");
  EXPECT_EQ(main().followerLabel.GetText(), "919515");
  EXPECT_EQ(main().bcoinLabel.GetText(), "5");
}

TEST_F(UserInfoTest, StartersRunTheFetchOnAWorker) {
  LogWatch log;
  userInformation().OnMainMedalsButtonClick();
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
  LogWatch second;
  userInformation().OnMainUserInfoRefreshLabelMouseDown(0, 0);
  Settle();
  ASSERT_TRUE(second.WaitForLine("用户基本信息获取完毕..."));
  Settle();
  EXPECT_FALSE(test::IsDisabled(main().userInfoRefreshLabel));
}

// The refresh label is disabled while a fetch runs: a click on it then starts no second one.
TEST_F(UserInfoTest, DisabledRefreshLabelStartsNoFetch) {
  FakeAnswer slow;
  slow.body = FakeSite::GetUserInfoBody(site().FaceUrl());
  slow.delayMs = 300;
  site().QueueAnswer("live", kUserInfoPath, slow);
  LogWatch log;
  Click(main().userInfoRefreshLabel);
  ASSERT_TRUE(ProcessEventsUntil([&] { return test::IsDisabled(main().userInfoRefreshLabel); }));
  Click(main().userInfoRefreshLabel);
  Click(main().userInfoRefreshLabel);
  ASSERT_TRUE(log.WaitForLine("用户基本信息获取完毕..."));
  Settle();
  EXPECT_EQ(site().RequestsTo("live", kUserInfoPath).size(), 1u);
  // Enabled again at the end: the next click starts the next fetch.
  ASSERT_FALSE(test::IsDisabled(main().userInfoRefreshLabel));
  LogWatch again;
  Click(main().userInfoRefreshLabel);
  ASSERT_TRUE(again.WaitForLine("用户基本信息获取完毕..."));
  EXPECT_EQ(site().RequestsTo("live", kUserInfoPath).size(), 2u);
}

// The timer may fire while a fetch started by hand still runs: both run to their ends.
TEST_F(UserInfoTest, TwoFetchesAtOnceBothEnd) {
  FakeAnswer slow;
  slow.body = FakeSite::GetUserInfoBody(site().FaceUrl());
  slow.delayMs = 300;
  site().QueueAnswer("live", kUserInfoPath, slow);
  LogWatch log;
  userInformation().OnMainMedalsButtonClick();
  userInformation().OnMainUserInfoRefreshTimer();
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const Lines l = log.Lines();
    return std::count(l.begin(), l.end(), Text("用户基本信息获取完毕...")) == 2;
  }));
  Settle();
  EXPECT_EQ(site().RequestsTo("live", kUserInfoPath).size(), 2u);
  EXPECT_EQ(main().cookieStatusLabel.GetText(), "Working");
}

}  // namespace
}  // namespace tsly::test
