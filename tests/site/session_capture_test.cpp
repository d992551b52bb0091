// Signing in through the login page on the real browser engine: the capture of the session from
// the page's cookies, the cookie-check page, the confirmation into the configuration file and the
// restore at the next start, which must not start the web engine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/browsebox.h"
#include "kit/kit_internal.h"
#include "runtime/ini.h"
#include "shell/config.h"
#include "site/session_capture.h"
#include "support/kit_observe.h"
#include "support/login_page_server.h"
#include "support/site_env.h"
#include "support/web_test_app.h"

namespace tsly::test {
namespace {

namespace fs = std::filesystem;

// ---- the token ----

struct TokenCase {
  const char* cookie;
  const char* token;
};

class CsrfTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(CsrfTokenTest, IsTheValueOfTheLastBiliJctItem) {
  EXPECT_EQ(CsrfTokenFrom(GetParam().cookie), GetParam().token) << GetParam().cookie;
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, CsrfTokenTest,
    ::testing::Values(
        TokenCase{"SESSDATA=s%2C1; bili_jct=tok", "tok"},
        // Items after it stay out of the token (it goes into POST bodies).
        TokenCase{"bili_jct=tok; DedeUserID=1; sid=x", "tok"},
        TokenCase{"bili_jct=tok;sid=x", "tok"},
        TokenCase{"bili_jct=one; a=1; bili_jct=two; b=2", "two"},
        // Case-sensitive; other names that merely end in it do not count.
        TokenCase{"BILI_JCT=caps; sid=x", ""}, TokenCase{"xbili_jct=evil; bili_jct=good", "good"},
        TokenCase{"bili_jct=good; my_bili_jct=evil", "good"},
        TokenCase{"bili_jct=good; bili_jct_x=evil", "good"},  // nor names that merely begin with it
        TokenCase{"a=bili_jct=inside", ""}, TokenCase{"bili_jct=", ""}, TokenCase{"", ""},
        TokenCase{"bili_jct=a=b; c=d", "a=b"}));

// ---- the whole sign-in on the real engine ----

const char* const kSiteLoginCookies =
    "SESSDATA=xxxxxxx; bili_jct=xxxxxxxxxxxxxxxxxxxxxxxxx; DedeUserID=114514191; "
    "DedeUserID__ckMd5=0123456789abcdef; sid=xxxxxxxx";
const char* const kSiteToken = "xxxxxxxxxxxxxxxxxxxxxxxxx";

// Every test serves its pages from its own loopback address, so no test sees another's cookies.
const char* NextLoopbackHost() {
  static int next = 20;
  static std::string host;
  host = "127.0.0." + std::to_string(next++);
  return host.c_str();
}

class SignInTest : public MainWindowTest {
 protected:
  void SetUp() override {
    EnsureWebTestApp();
    server_ = std::make_unique<LoginPageServer>(NextLoopbackHost());
    env_.Set("TSLY_LOGIN_PAGE_URL", server_->Url("/login"));
    MainWindowTest::SetUp();
    session().cookie.Set("");
    session().csrfToken.Set("");
    // Count the URL changes the capture sees.
    main().loginBrowser.OnUrlChanged([this](const Text& url) {
      ++urlChanges_;
      OnMainLoginBrowserUrlChanged(main(), url);
    });
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    server_.reset();
  }

  Text ConfigPath() const { return runDir_.path() + "/tslyconfig.ini"; }
  // Waits until the login page has been loaded `count` times in all.
  bool WaitForLoads(const std::string& path, int count) {
    return ProcessEventsUntil([&] { return server_->Hits(path) >= count; }, kWebWaitMs);
  }

  std::unique_ptr<LoginPageServer> server_;
  int urlChanges_ = 0;
};

TEST_F(SignInTest, CaptureShowsCheckPageThenConfirmSavesAndRestartRestoresWithoutEngine) {
  Click(main().startButton);
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kLoginPage);
  // The login page, then the page it moves on to: each shows the check page.
  ASSERT_TRUE(ProcessEventsUntil([&] { return urlChanges_ == 2; }, kWebWaitMs));
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kCookieCheckPage);
  // The HttpOnly session cookie is part of the capture.
  EXPECT_EQ(session().cookie.Read(), kSiteLoginCookies);
  EXPECT_EQ(session().csrfToken.Read(), kSiteToken);
  EXPECT_EQ(main().cookieTextBox.GetText(), Text("\r\n这是你登录后取得的cookies：\r\n") +
                                                kSiteLoginCookies + "\r\n\r\nKEY=" + kSiteToken);

  LogWatch log;
  Click(main().confirmLoginButton);
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kConsolePage);
  EXPECT_TRUE(log.WaitForLine(Text("Token:") + kSiteToken));
  EXPECT_TRUE(log.Has("Cookies已保存至程序当前目录中config.ini"));
  // The confirmation and the restore below each start a user-information fetch.
  EXPECT_TRUE(ProcessEventsUntil([&] { return siteLayer().fetches == 1; }));
  EXPECT_EQ(ReadIniValue(ConfigPath(), "cookie", "cookie"), kSiteLoginCookies);
  EXPECT_EQ(ReadIniValue(ConfigPath(), "cookie", "key"), kSiteToken);
  struct stat info {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The next start with auto-login on restores the pair and never starts a web view.
  ASSERT_TRUE(WriteIniValue(ConfigPath(), "General", "autologin", "1"));
  session().cookie.Set("");
  session().csrfToken.Set("");
  DestroyUnitWindow(*window_);
  Settle();
  window_ = CreateMainWindow(app(), siteLayer());
  LoadWindow(window_);
  Settle();
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kConsolePage);
  EXPECT_EQ(session().cookie.Read(), kSiteLoginCookies);
  EXPECT_EQ(session().csrfToken.Read(), kSiteToken);
  EXPECT_TRUE(ProcessEventsUntil([&] { return siteLayer().fetches == 2; }));
  EXPECT_EQ(WebViewsIn(detail::WindowWidget(main())), 0);
}

// On the check page, a later move of the page captures again: the page shows the fresh pair.
TEST_F(SignInTest, ALaterUrlChangeOnTheCheckPageShowsTheFreshPair) {
  Click(main().startButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return urlChanges_ == 2; }, kWebWaitMs));
  ASSERT_EQ(main().mainTabs.GetCurrentPage(), kCookieCheckPage);
  ASSERT_EQ(session().csrfToken.Read(), kSiteToken);
  PageAnswer fresh;
  fresh.setCookies = {"bili_jct=fresh0123; Path=/", "extra=1; Path=/"};
  fresh.body = "<html><body>signed in again</body></html>";
  server_->Set("/again", fresh);
  main().loginBrowser.SetUrl(server_->Url("/again"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return session().csrfToken.Read() == "fresh0123"; }, kWebWaitMs));
  Settle();
  const Text cookie = session().cookie.Read();
  EXPECT_NE(cookie.find("bili_jct=fresh0123"), Text::npos) << cookie;
  EXPECT_NE(cookie.find("extra=1"), Text::npos) << cookie;
  EXPECT_EQ(cookie.find(kSiteToken), Text::npos) << cookie;
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kCookieCheckPage);
  EXPECT_TEXT_EQ(main().cookieTextBox.GetText(), CookieCheckText(cookie, "fresh0123"));
}

TEST_F(SignInTest, OffTheSignInPagesTheBrowserMovesNothing) {
  Click(main().startButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return urlChanges_ == 2; }, kWebWaitMs));
  ASSERT_EQ(main().mainTabs.GetCurrentPage(), kCookieCheckPage);
  Click(main().confirmLoginButton);
  // Requests have merged more cookies into the confirmed session since.
  const Text merged = Text(kSiteLoginCookies) + "; buvid3=merged";
  session().cookie.Set(merged);
  for (int page : {kConsolePage, kStartPage}) {
    main().mainTabs.SetCurrentPage(page);
    const int before = urlChanges_;
    main().loginBrowser.SetUrl(server_->Url("/home"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return urlChanges_ > before; }, kWebWaitMs));
    EXPECT_EQ(main().mainTabs.GetCurrentPage(), page);
    EXPECT_EQ(session().cookie.Read(), merged);
    EXPECT_EQ(session().csrfToken.Read(), kSiteToken);
  }
}

TEST_F(SignInTest, BackToStartLetsAnotherAccountSignIn) {
  Click(main().startButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return urlChanges_ == 2; }, kWebWaitMs));
  ASSERT_EQ(main().mainTabs.GetCurrentPage(), kCookieCheckPage);
  Click(main().backToStartButton);
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kStartPage);
  // A signed-out visitor's login page sets no cookie: only the old account's could give a token.
  PageAnswer page;
  page.body = "<html><body>sign in</body></html>";
  server_->Set("/login", page);
  Click(main().startButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return urlChanges_ == 3; }, kWebWaitMs));
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kLoginPage);
  EXPECT_EQ(session().cookie.Read(), "");
  EXPECT_EQ(session().csrfToken.Read(), "");
}

TEST_F(SignInTest, PagesWithoutTokenKeepTheLoginPageAndEmptyTheToken) {
  struct Case {
    std::vector<std::string> setCookies;
    const char* cookie;  // the session cookie after the capture
  };
  const Case cases[] = {
      {{}, ""},
      {{"buvid3=b; Path=/", "BILI_JCT=caps; Path=/"}, "buvid3=b; BILI_JCT=caps"},
  };
  int loads = 0;
  for (const Case& c : cases) {
    PageAnswer page;
    page.setCookies = c.setCookies;
    page.body = "<html><body>no token</body></html>";
    server_->Set("/login", page);
    // A session from before: the capture replaces it, whatever the page gives.
    session().cookie.Set("old=1; bili_jct=old");
    session().csrfToken.Set("old");
    main().cookieTextBox.SetText("before");
    LogWatch log;
    Click(main().startButton);
    ASSERT_TRUE(WaitForLoads("/login", ++loads));
    ASSERT_TRUE(ProcessEventsUntil([&] { return session().csrfToken.Read().empty(); }, kWebWaitMs));
    EXPECT_EQ(session().cookie.Read(), c.cookie);
    EXPECT_EQ(main().mainTabs.GetCurrentPage(), kLoginPage);
    EXPECT_EQ(main().cookieTextBox.GetText(), "before");
    EXPECT_EQ(log.Count(), 0u);
  }
}

TEST_F(SignInTest, FailedLoginPageLoadEmptiesTheSession) {
  env_.Set("TSLY_LOGIN_PAGE_URL", "http://127.0.0.19:1/login");  // nothing listens there
  session().cookie.Set("old=1; bili_jct=old");
  session().csrfToken.Set("old");
  Click(main().startButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return session().cookie.Read().empty(); }, kWebWaitMs));
  EXPECT_EQ(session().csrfToken.Read(), "");
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kLoginPage);
}

TEST_F(SignInTest, RefreshReloadsOnlyOnTheLoginPage) {
  PageAnswer page;
  page.body = "<html><body>login</body></html>";
  server_->Set("/login", page);
  Click(main().startButton);
  ASSERT_TRUE(WaitForLoads("/login", 1));
  Click(main().refreshButton);
  ASSERT_TRUE(WaitForLoads("/login", 2));

  for (int other : {kStartPage, kCookieCheckPage, kConsolePage}) {
    main().mainTabs.SetCurrentPage(other);
    Click(main().refreshButton);
    Settle();
    EXPECT_EQ(main().mainTabs.GetCurrentPage(), other);
  }
  // A fresh load would have reached the server by the time a later one does.
  main().mainTabs.SetCurrentPage(kLoginPage);
  Click(main().refreshButton);
  ASSERT_TRUE(WaitForLoads("/login", 3));
  EXPECT_EQ(server_->Hits("/login"), 3);
}

TEST_F(SignInTest, CustomCookieButtonEmptiesTheSessionAndNothingElse) {
  ASSERT_TRUE(WriteIniValue(ConfigPath(), "cookie", "cookie", "kept=1"));
  main().mainTabs.SetCurrentPage(kConsolePage);
  main().cookieTextBox.SetText("shown");
  session().cookie.Set("a=1; bili_jct=t");
  session().csrfToken.Set("t");
  LogWatch log;
  Click(main().customCookieButton);
  EXPECT_EQ(session().cookie.Read(), "");
  EXPECT_EQ(session().csrfToken.Read(), "");
  EXPECT_EQ(main().mainTabs.GetCurrentPage(), kConsolePage);
  EXPECT_EQ(main().cookieTextBox.GetText(), "shown");
  EXPECT_EQ(ReadIniValue(ConfigPath(), "cookie", "cookie"), "kept=1");
  Settle();
  EXPECT_EQ(log.Count(), 0u);
}

// Restores from odd files: missing, empty, repeated and very long keys.
TEST_F(SignInTest, RestoreTakesTheFileAsItIs) {
  struct Case {
    std::string file;
    Text cookie;
    Text token;
    int page;
  };
  const std::string longCookie = "SESSDATA=" + std::string(200000, 'a') + "; bili_jct=long";
  const Case cases[] = {
      {"[General]\nautologin=1\n", "", "", kConsolePage},
      {"[General]\nautologin=1\n[cookie]\ncookie=\nkey=\n", "", "", kConsolePage},
      {"[General]\nautologin=1\n[cookie]\ncookie=a=1; bili_jct=k1\ncookie=b=2\nkey=k1\nkey=k2\n",
       "a=1; bili_jct=k1", "k1", kConsolePage},
      {"[General]\nautologin=1\n[cookie]\ncookie=" + longCookie + "\nkey=long\n", longCookie, "long",
       kConsolePage},
      {"[General]\nautologin=true\n[cookie]\ncookie=a=1\nkey=k\n", "", "", kStartPage},
  };
  for (const Case& c : cases) {
    std::ofstream(ConfigPath(), std::ios::binary | std::ios::trunc) << c.file;
    session().cookie.Set("");
    session().csrfToken.Set("");
    DestroyUnitWindow(*window_);
    Settle();
    window_ = CreateMainWindow(app(), siteLayer());
    LoadWindow(window_);
    Settle();
    EXPECT_EQ(main().mainTabs.GetCurrentPage(), c.page) << c.file.substr(0, 60);
    EXPECT_EQ(session().cookie.Read(), c.cookie) << c.file.substr(0, 60);
    EXPECT_EQ(session().csrfToken.Read(), c.token) << c.file.substr(0, 60);
  }
}

}  // namespace
}  // namespace tsly::test
