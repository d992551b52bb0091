// The web view on the real browser engine, against pages served on loopback addresses.
#include "kit/browsebox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/browsebox_engine.h"
#include "support/kit_observe.h"
#include "support/login_page_server.h"
#include "support/qt_app.h"
#include "support/web_test_app.h"

namespace tsly {
namespace {

using test::LoginPageServer;
using test::PageAnswer;

// Pumps the event loop until `done` returns true or kWebWaitMs passes. It returns false on
// timeout, which the ASSERT_TRUE callers turn into a failed test.
bool WaitUntil(const std::function<bool()>& done) {
  return test::ProcessEventsUntil(done, test::kWebWaitMs);
}

// ---- which cookies go to a URL ----

detail::EngineCookie Cookie(const char* name, const char* value, const char* domain,
                            const char* path = "/", bool secure = false, qint64 expiresMs = 0) {
  // One counter is shared by every call in the process, so each cookie's order number follows
  // creation order. The expected lines use that order to rank cookies whose paths are equally
  // long.
  static std::uint64_t order = 0;
  detail::EngineCookie c;
  c.name = name;
  c.value = value;
  c.domain = domain;
  c.path = path;
  c.secure = secure;
  c.expiresMs = expiresMs;
  c.order = ++order;
  return c;
}

// One URL and the exact cookie line expected for it.
struct LineCase {
  const char* url;
  const char* line;
};

class CookieLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CookieLineTest, SendsWhatTheEngineWouldSend) {
  // Against this clock, "old" expires one before now and is dropped, while "later" expires 1000
  // after and is kept. An expiresMs of 0 stays in every matching line, as the bili_jct rows show.
  const qint64 now = 1'000'000;
  const std::vector<detail::EngineCookie> jar = {
      Cookie("SESSDATA", "s%2C1", ".bilibili.com", "/", true),
      Cookie("bili_jct", "tok", ".bilibili.com"),
      Cookie("host_only", "h", "passport.bilibili.com"),
      Cookie("deep", "d", ".bilibili.com", "/login"),
      Cookie("old", "o", ".bilibili.com", "/", false, now - 1),
      Cookie("later", "l", ".bilibili.com", "/", false, now + 1000),
      Cookie("local", "x", "127.0.0.1", "/", true),
      Cookie("", "bare", "example.org"),
  };
  // The URL is streamed on failure so that the failing row is named.
  EXPECT_EQ(detail::CookieLineFor(jar, QUrl(GetParam().url), now).toStdString(), GetParam().line)
      << GetParam().url;
}

// Tracing the first row: the host matches every domain cookie plus host_only. "deep" leads because
// "/login" is the longest path, and the rest follow in creation order. The empty-named cookie
// appears as its bare value alone.
INSTANTIATE_TEST_SUITE_P(
    Urls, CookieLineTest,
    ::testing::Values(
        // Longer paths first, then in the order the cookies were made; expired ones left out.
        LineCase{"https://passport.bilibili.com/login",
                 "deep=d; SESSDATA=s%2C1; bili_jct=tok; host_only=h; later=l"},
        // "/login" matches "/login/x" but not "/loginx"; host-only stays on its host.
        LineCase{"https://www.bilibili.com/login/x", "deep=d; SESSDATA=s%2C1; bili_jct=tok; later=l"},
        LineCase{"https://www.bilibili.com/loginx", "SESSDATA=s%2C1; bili_jct=tok; later=l"},
        LineCase{"https://bilibili.com", "SESSDATA=s%2C1; bili_jct=tok; later=l"},
        // Secure cookies need https, but a loopback host counts as secure.
        LineCase{"http://www.bilibili.com/", "bili_jct=tok; later=l"},
        LineCase{"http://127.0.0.1:8080/any", "local=x"},
        // A domain cookie never reaches a host that merely ends with the same letters.
        LineCase{"https://evilbilibili.com/", ""}, LineCase{"https://example.org/", "bare"},
        LineCase{"about:blank", ""}));

// ---- the real engine ----

class BrowserWindow : public KitWindow {
 public:
  BrowserWindow() : KitWindow(20, 20, 800, 600, "browser") {}
  void Build() override { browser.Create(*this, 0, 0, 800, 600); }
  BrowseboxEx browser;
};

// One record per URL-change event.
struct Change {
  std::string url;
  std::string cookies;  // PageCookies at the moment of the event
};

class BrowseboxTest : public ::testing::Test {
 protected:
  // The listener is attached before any URL is set, so no event is missed. Each event stores the
  // URL with PageCookies read at that moment, turned from UTF-16 bytes into text.
  void SetUp() override {
    test::EnsureWebTestApp();
    window_ = std::make_shared<BrowserWindow>();
    LoadWindow(window_);
    window_->browser.OnUrlChanged([this](const Text& url) {
      changes_.push_back({url, Utf16BytesToText(window_->browser.PageCookies())});
    });
  }
  void TearDown() override { DestroyUnitWindow(*window_); }

  // Waits for at least `count` events. More may still arrive, so the tests that care about the
  // total compare changes_.size() themselves.
  bool WaitForChanges(size_t count) {
    return WaitUntil([&] { return changes_.size() >= count; });
  }
  // Gives "(no answer)" when the callback did not come within the wait, nullopt when the engine
  // returned no value, and otherwise the value as text.
  std::optional<std::string> Script(const Text& script) {
    std::optional<std::optional<Bytes>> answer;
    window_->browser.RunScript(script, [&](std::optional<Bytes> value) { answer = value; });
    if (!WaitUntil([&] { return answer.has_value(); })) return "(no answer)";
    if (!*answer) return std::nullopt;
    return Utf16BytesToText(**answer);
  }

  std::shared_ptr<BrowserWindow> window_;
  std::vector<Change> changes_;
};

// The PageCookies text expected once the server's login answer has set its cookies; it includes
// SESSDATA, which scripts cannot read.
const char* const kSiteLoginCookies =
    "SESSDATA=xxxxxxx; bili_jct=xxxxxxxxxxxxxxxxxxxxxxxxx; DedeUserID=114514191; "
    "DedeUserID__ckMd5=0123456789abcdef; sid=xxxxxxxx";

// Each test serves on its own loopback address, so cookies stored under one test's host are not
// sent to another test's host.
TEST_F(BrowseboxTest, UrlChangeCarriesTheResponsesCookiesHttpOnlyIncluded) {
  LoginPageServer server("127.0.0.2");
  window_->browser.SetUrl(server.Url("/login"));
  // Two events are expected: /login, then /home, where the login page leads.
  ASSERT_TRUE(WaitForChanges(2));
  // The login page's own answer set the cookies; its URL change already sees all of them.
  EXPECT_EQ(changes_[0].url, server.Url("/login"));
  EXPECT_EQ(changes_[0].cookies, kSiteLoginCookies);
  EXPECT_EQ(changes_[1].url, server.Url("/home"));
  EXPECT_EQ(changes_[1].cookies, kSiteLoginCookies);
  EXPECT_EQ(test::ShownUrl(window_->browser), server.Url("/home"));
  // The page's script never sees the HttpOnly session cookie.
  EXPECT_EQ(Script("document.cookie;"),
            "bili_jct=xxxxxxxxxxxxxxxxxxxxxxxxx; DedeUserID=114514191; "
            "DedeUserID__ckMd5=0123456789abcdef; sid=xxxxxxxx");
  // Running the script added no URL change.
  EXPECT_EQ(changes_.size(), 2u);
}

TEST_F(BrowseboxTest, WithoutHttpOnlyCookiesTheTextIsWhatTheScriptSees) {
  LoginPageServer server("127.0.0.3");
  PageAnswer page;
  // "deep" matches /deep/page through Path=/deep, while Path=/elsewhere does not match. The 150
  // extra cookies make the line long, and the checks below find the first and last of them.
  page.setCookies = {"plain=1; Path=/", "deep=2; Path=/deep", "pct=%E5%90%8D%2C; Path=/",
                     "utf=" + std::string("\xE5\x90\x8D\xE5\xAD\x97") + "; Path=/",
                     "BILI_JCT=caps; Path=/", "other=3; Path=/elsewhere"};
  for (int i = 0; i < 150; ++i) page.setCookies.push_back("n" + std::to_string(i) + "=v" + std::to_string(i));
  page.body = "<html><body>deep</body></html>";
  server.Set("/deep/page", page);
  window_->browser.SetUrl(server.Url("/deep/page"));
  ASSERT_TRUE(WaitForChanges(1));
  const std::optional<std::string> seen = Script("document.cookie;");
  ASSERT_TRUE(seen.has_value());
  // With nothing HttpOnly, the view's cookie text must equal the script's, character for
  // character.
  EXPECT_EQ(changes_[0].cookies, *seen);
  // The longer path first; values as they were set, percent signs and all.
  const std::string& line = changes_[0].cookies;
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(line.rfind("deep=2; ", 0), 0u) << line;
  for (const char* item : {"; plain=1", "; pct=%E5%90%8D%2C", "; utf=名字", "; BILI_JCT=caps", "; n0=v0",
                           "; n149=v149"}) {
    EXPECT_NE(line.find(item), std::string::npos) << item;
  }
  EXPECT_EQ(line.find("other="), std::string::npos);
}

TEST_F(BrowseboxTest, RedirectAnswersCookiesReachTheFinalPage) {
  LoginPageServer server("127.0.0.4");
  PageAnswer redirect;
  redirect.status = 302;
  redirect.location = "/home";
  // The cookies come from the 302 answer itself. The first event already reports /home, and no
  // event is recorded for /go.
  redirect.setCookies = {"SESSDATA=r1; Path=/; HttpOnly", "bili_jct=r2; Path=/"};
  server.Set("/go", redirect);
  window_->browser.SetUrl(server.Url("/go"));
  ASSERT_TRUE(WaitForChanges(1));
  EXPECT_EQ(changes_[0].url, server.Url("/home"));
  EXPECT_EQ(changes_[0].cookies, "SESSDATA=r1; bili_jct=r2");
}

TEST_F(BrowseboxTest, PageThatNeverFinishesLoadingStillReportsItsUrl) {
  LoginPageServer server("127.0.0.5");
  PageAnswer stuck;
  stuck.setCookies = {"SESSDATA=st; Path=/; HttpOnly", "bili_jct=st2; Path=/"};
  stuck.body = "<html><body>wait<img src='/never'></body></html>";
  server.Set("/stuck", stuck);
  PageAnswer never;
  // The image request never gets an answer, so the page's load never finishes.
  never.hang = true;
  server.Set("/never", never);
  window_->browser.SetUrl(server.Url("/stuck"));
  ASSERT_TRUE(WaitForChanges(1));
  EXPECT_EQ(changes_[0].url, server.Url("/stuck"));
  EXPECT_EQ(changes_[0].cookies, "SESSDATA=st; bili_jct=st2");
  window_->browser.SetUrl("");  // lets go of the hanging request before the server stops
  // An empty URL shows about:blank.
  ASSERT_TRUE(WaitUntil([&] { return test::ShownUrl(window_->browser) == "about:blank"; }));
}

TEST_F(BrowseboxTest, FailedNavigationReportsWithNoCookies) {
  // Nothing listens on port 1 of this address.
  window_->browser.SetUrl("http://127.0.0.6:1/login");
  ASSERT_TRUE(WaitForChanges(1));
  EXPECT_EQ(changes_[0].url, "http://127.0.0.6:1/login");
  // No page answered, so the event carries no cookies.
  EXPECT_EQ(changes_[0].cookies, "");
}

TEST_F(BrowseboxTest, SameUrlAgainIsAFreshLoadAndReportsAgain) {
  LoginPageServer server("127.0.0.7");
  PageAnswer page;
  page.body = "<html><body>p</body></html>";
  server.Set("/p", page);
  window_->browser.SetUrl(server.Url("/p"));
  ASSERT_TRUE(WaitForChanges(1));
  window_->browser.SetUrl(server.Url("/p"));
  ASSERT_TRUE(WaitForChanges(2));
  // Two hits show that the second SetUrl reached the server again.
  EXPECT_EQ(server.Hits("/p"), 2);
}

TEST_F(BrowseboxTest, ASlowLoadIsReportedOnceAtItsUrl) {
  // The picture comes after the engine has given up waiting for the load, which then ends on
  // the URL it already reported.
  LoginPageServer server("127.0.0.8");
  PageAnswer page;
  page.setCookies = {"bili_jct=slow; Path=/"};
  page.body = "<html><body>slow<img src='/late'></body></html>";
  server.Set("/slow", page);
  PageAnswer late;
  late.delayMs = 6500;
  late.contentType = "image/gif";
  server.Set("/late", late);
  window_->browser.SetUrl(server.Url("/slow"));
  ASSERT_TRUE(WaitForChanges(1));
  EXPECT_EQ(changes_[0].url, server.Url("/slow"));
  EXPECT_EQ(changes_[0].cookies, "bili_jct=slow");
  // readyState "complete" means the late picture has arrived and the load has ended.
  ASSERT_TRUE(WaitUntil([&] { return Script("document.readyState;") == "complete"; }));
  // The predicate is never true, so this just pumps events for 1500 ms.
  test::ProcessEventsUntil([] { return false; }, 1500);  // time for a second report to show
  EXPECT_EQ(changes_.size(), 1u);
}

TEST_F(BrowseboxTest, ClearedCookiesAreGoneFromTheEngine) {
  LoginPageServer server("127.0.0.9");
  PageAnswer plain;
  plain.body = "<html><body>plain</body></html>";
  server.Set("/plain", plain);
  window_->browser.SetUrl(server.Url("/login"));
  ASSERT_TRUE(WaitForChanges(2));
  ASSERT_EQ(changes_[1].cookies, kSiteLoginCookies);
  window_->browser.ClearCookies();
  // The clearing is awaited, not checked straight after the call.
  EXPECT_TRUE(WaitUntil([&] { return window_->browser.PageCookies().empty(); }));
  // The engine's store forgot them too: a page that sets none sees none.
  window_->browser.SetUrl(server.Url("/plain"));
  ASSERT_TRUE(WaitForChanges(3));
  EXPECT_EQ(changes_[2].cookies, "");
  EXPECT_EQ(Script("document.cookie;"), "");
}

struct ScriptCase {
  const char* script;
  std::optional<std::string> value;
};

TEST_F(BrowseboxTest, ScriptValuesComeBackAsTextOrNothing) {
  window_->browser.SetUrl("");
  // The blank page gives the scripts below a document to run in.
  ASSERT_TRUE(WaitUntil([&] { return test::ShownUrl(window_->browser) == "about:blank"; }));
  const ScriptCase cases[] = {
      {"'abc';", "abc"},         {"12 + 30;", "42"},         {"'名字';", "名字"},
      {"undefined;", std::nullopt}, {"null;", std::nullopt}, {"true;", "true"},
      // The kit's conversion gives "" for two bytes or fewer: one character.
      {"'x';", ""},
  };
  // undefined and null both come back as nullopt, not as text.
  for (const ScriptCase& c : cases) EXPECT_EQ(Script(c.script), c.value) << c.script;

  // The answer comes later, never inside the call.
  bool answered = false;
  window_->browser.RunScript("'x';", [&](std::optional<Bytes>) { answered = true; });
  // Still false straight after the call: the callback did not run inside RunScript.
  EXPECT_FALSE(answered);
  EXPECT_TRUE(WaitUntil([&] { return answered; }));
}

TEST(BrowseboxEngine, StartsOnlyWhenAViewIsGivenAUrl) {
  test::EnsureWebTestApp();
  auto window = std::make_shared<BrowserWindow>();
  LoadWindow(window);
  QWidget* host = test::WidgetOf(window->browser);
  // Before any URL is set there is no web view. RunScript still answers, with no value, and
  // creates none.
  EXPECT_EQ(test::WebViewsIn(host), 0);
  EXPECT_EQ(test::ShownUrl(window->browser), "");
  EXPECT_EQ(window->browser.PageCookies(), "");
  std::optional<std::optional<Bytes>> answer;
  window->browser.RunScript("1;", [&](std::optional<Bytes> value) { answer = value; });
  ASSERT_TRUE(WaitUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(test::WebViewsIn(host), 0);

  // Even an empty URL creates the view and loads the engine.
  window->browser.SetUrl("");
  EXPECT_EQ(test::WebViewsIn(host), 1);
  EXPECT_TRUE(test::WebEngineLoaded());
  DestroyUnitWindow(*window);
}

}  // namespace
}  // namespace tsly
