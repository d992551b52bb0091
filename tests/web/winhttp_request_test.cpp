/*
 * Drives HttpRequestWinHttp against local raw HTTP servers that record each request they receive.
 * Each test fills a WinHttpRequestParams, makes the call and reads back what the call wrote:
 * statusText, responseBytes, responseHeaders, receivedCookies and redirectLocation. The checks
 * cover the exact header lines and their order, verbs and bodies, cookie merging into the caller's
 * cookie variable, redirects (some also through HttpRequestWinInet), numbered failure texts,
 * time-outs, body caps, charset decoding, TLS and proxies. Single stages are made to fail by
 * passing a test::WinHttpDouble as the second argument; the double also reports the time-outs it
 * was given. The fixture checks that each request leaves the COM initialisation depth where it
 * found it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>

#include "platform/com.h"
#include "platform/winhttp.h"
#include "support/bounded_wait.h"
#include "support/com_depth.h"
#include "support/test_http_server.h"
#include "support/scoped_env.h"
#include "support/winhttp_double.h"
#include "web/cookie_variable.h"
#include "web/winhttp_request.h"
#include "web/wininet_request.h"

namespace tsly {
namespace {

using test::HttpResponse;
using test::RawConnection;
using test::RawHttpServer;
using test::RawRequest;
using test::StartAnsweringServer;

// Copies a u8 literal into a std::string so UTF-8 bytes can be joined with plain strings; the copy
// stops at the first zero byte.
std::string FromU8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// Answers every request with 200 OK and the given lines and body; the lambda captures both by
// value, so the server keeps its own copies after this returns.
std::unique_ptr<RawHttpServer> OkServer(const std::string& body = "{\"code\":0}",
                                        std::vector<std::string> headers = {}) {
  return StartAnsweringServer([body, headers](const RawRequest&) {
    return HttpResponse("HTTP/1.1 200 OK", headers, body);
  });
}

// Default request lines in the order they go out. The form Content-Type line is added only for
// POST, between Accept-Language and Cache-Control, and any Cookie line comes last.
const std::string kUa = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAccept = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncoding = "Accept-Encoding: gbk, GB2312";
const std::string kLanguage = "Accept-Language: zh-cn";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded";
const std::string kCache = "Cache-Control: no-cache";

class WinHttpRequest : public ::testing::Test {
 protected:
  // Records the COM depth before each test so TearDown can compare it after the request ran.
  void SetUp() override { comBefore_ = test::ComDepth(); }
  void TearDown() override {
    EXPECT_EQ(test::ComDepth(), comBefore_) << "CoInitialize and CoUninitialize must balance";
  }
  int comBefore_ = 0;
};

TEST_F(WinHttpRequest, GetSendsTheDefaultLinesInOrderAndNoBody) {
  auto server = OkServer();
  Text cookie = "a=1; b=2";
  PlainCookies cookies(cookie);
  WinHttpRequestParams p;
  // The escaped byte in the query must reach the server exactly as written, neither decoded nor
  // escaped again.
  p.url = server->Url("/x/y?z=1&w=%E4");
  p.cookies = &cookies;
  EXPECT_EQ(HttpRequestWinHttp(p), "{\"code\":0}");
  // statusText holds the code and reason phrase without the HTTP version.
  EXPECT_EQ(p.statusText, "200 OK");
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].RequestLine(), "GET /x/y?z=1&w=%E4 HTTP/1.1");
  // Host and Content-Length are left out of the comparison because they vary with the port and the
  // body; the next line shows a GET sends no Content-Length at all.
  EXPECT_EQ(requests[0].HeaderLinesWithout({"Host", "Content-Length"}),
            (std::vector<std::string>{kUa, kAccept, kEncoding, kLanguage, kCache, "Cookie: a=1; b=2"}));
  EXPECT_EQ(requests[0].Header("Content-Length"), "");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(WinHttpRequest, PostAndOtherMethodsSendTheirVerbAndBody) {
  struct Case {
    HttpMethod method;
    std::string body;
    std::string verb;
    bool formLine;
  };
  // A GET with postText still sends it as the body, but without the form line. The out-of-range
  // values 9 and -1 go out as GET, and the last row's zero byte cuts the body to "a".
  const Case cases[] = {{HttpMethod::kPost, "a=1", "POST", true},
                        {HttpMethod::kGet, "q=2", "GET", false},
                        {static_cast<HttpMethod>(9), "", "GET", false},
                        {static_cast<HttpMethod>(-1), "", "GET", false},
                        {HttpMethod::kPut, "put", "PUT", false},
                        {HttpMethod::kDelete, "", "DELETE", false},
                        {HttpMethod::kPost, std::string("a\0b", 3), "POST", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb + " " + std::to_string(static_cast<int>(c.method)));
    auto server = OkServer();
    WinHttpRequestParams p;
    p.url = server->Url("/m");
    p.method = c.method;
    p.postText = c.body;
    HttpRequestWinHttp(p);
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), c.verb + " /m HTTP/1.1");
    // The body is the text up to its terminator: a zero byte ends it.
    EXPECT_EQ(requests[0].body, std::string(c.body.c_str()));
    std::vector<std::string> expected = {kUa, kAccept, kEncoding, kLanguage};
    if (c.formLine) expected.push_back(kForm);
    expected.push_back(kCache);
    EXPECT_EQ(requests[0].HeaderLinesWithout({"Host", "Content-Length"}), expected);
  }
}

TEST_F(WinHttpRequest, ExtraHeadersSuppressDefaultsByTheirSearchRules) {
  struct Case {
    const char* extra;
    HttpMethod method;
    std::vector<std::string> expected;
  };
  // Extra lines go first, and a default line is dropped when its name is found in them, in any
  // case. "X-Accept: 1" drops Accept because the search finds "Accept: " inside another name. A
  // content-type line leaves the form line in place, and a Cookie line replaces the variable's
  // cookie.
  const Case cases[] = {
      {"user-agent: x", HttpMethod::kGet, {"user-agent: x", kAccept, kEncoding, kLanguage, kCache, "Cookie: c=1"}},
      {"content-type: text/plain", HttpMethod::kPost,
       {"content-type: text/plain", kUa, kAccept, kEncoding, kLanguage, kForm, kCache, "Cookie: c=1"}},
      {"X-Accept: 1", HttpMethod::kGet, {"X-Accept: 1", kUa, kEncoding, kLanguage, kCache, "Cookie: c=1"}},
      {"Cookie: z=9", HttpMethod::kGet, {"Cookie: z=9", kUa, kAccept, kEncoding, kLanguage, kCache}},
      {"A: 1\r\nB: 2", HttpMethod::kGet, {"A: 1", "B: 2", kUa, kAccept, kEncoding, kLanguage, kCache, "Cookie: c=1"}},
      // "Accept: " starting on the trail byte of a two-byte character is not found.
      {"X-Name: \x81" "Accept: 1", HttpMethod::kGet,
       {"X-Name: \x81" "Accept: 1", kUa, kAccept, kEncoding, kLanguage, kCache, "Cookie: c=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    auto server = OkServer("ok", {"Set-Cookie: n=1"});
    Text cookie = "c=1";
    // Cookies the response sets go in front of the existing ones: "c=1" plus "n=1" becomes "n=1;
    // c=1".
    PlainCookies cookies(cookie);
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.method = c.method;
    p.cookies = &cookies;
    p.extraHeaders = c.extra;
    EXPECT_EQ(HttpRequestWinHttp(p), "ok");
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(server->Requests()[0].HeaderLinesWithout({"Host", "Content-Length"}), c.expected);
    EXPECT_EQ(cookie, "n=1; c=1");  // the merge runs whatever the headers held
  }
}

// A large POST goes out at once, without asking the server to continue first.
TEST_F(WinHttpRequest, LargePostSendsNoExpectLine) {
  auto server = OkServer();
  WinHttpRequestParams p;
  p.url = server->Url("/post");
  p.method = HttpMethod::kPost;
  // 2 << 20 is 2,097,152 bytes, sent as one body.
  p.postText = std::string(2 << 20, 'p');
  EXPECT_EQ(HttpRequestWinHttp(p), "{\"code\":0}") << p.statusText;
  ASSERT_EQ(server->Requests().size(), 1u);
  EXPECT_EQ(server->Requests()[0].Header("Expect"), "");
  EXPECT_EQ(server->Requests()[0].body.size(), p.postText.size());
}

TEST_F(WinHttpRequest, EmptyCookieTextSendsNoCookieLine) {
  auto server = OkServer();
  Text cookie;
  PlainCookies cookies(cookie);
  WinHttpRequestParams p;
  p.url = server->Url("/");
  p.cookies = &cookies;
  HttpRequestWinHttp(p);
  ASSERT_EQ(server->Requests().size(), 1u);
  // An empty cookie variable adds no Cookie line at all.
  EXPECT_EQ(server->Requests()[0].Header("Cookie"), "");
}

TEST_F(WinHttpRequest, PathQueryAndFragmentGoOutAsWritten) {
  auto server = OkServer();
  WinHttpRequestParams p;
  p.url = server->Url("/a?b=1#c");
  HttpRequestWinHttp(p);
  ASSERT_EQ(server->Requests().size(), 1u);
  // The fragment is sent along with the path and query instead of being stripped.
  EXPECT_EQ(server->Requests()[0].RequestLine(), "GET /a?b=1#c HTTP/1.1");
  // No path: "/" and the query is lost with it.
  p = WinHttpRequestParams();
  p.url = "http://127.0.0.1:" + std::to_string(server->port()) + "?q=1";
  HttpRequestWinHttp(p);
  ASSERT_EQ(server->Requests().size(), 2u);
  EXPECT_EQ(server->Requests()[1].RequestLine(), "GET / HTTP/1.1");
}

TEST_F(WinHttpRequest, ErrorStatusIsAnAnswerWithItsBody) {
  auto server = StartAnsweringServer([](const RawRequest&) {
    return HttpResponse("HTTP/1.1 404 Not Found", {"Content-Type: text/html"}, "<h1>nope</h1>");
  });
  WinHttpRequestParams p;
  p.url = server->Url("/missing");
  // A 404 is no failure: its body is returned and its status stored like any other.
  EXPECT_EQ(HttpRequestWinHttp(p), "<h1>nope</h1>");
  EXPECT_EQ(p.statusText, "404 Not Found");
  EXPECT_EQ(p.responseBytes, "<h1>nope</h1>");
  // responseHeaders holds the raw header block from the status line to the closing blank line; 24
  // is the length of that status line with its CRLF.
  EXPECT_EQ(p.responseHeaders.substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
  EXPECT_EQ(p.responseHeaders.substr(p.responseHeaders.size() - 4), "\r\n\r\n");
}

TEST_F(WinHttpRequest, LocationLinesWhenRedirectsAreNotFollowed) {
  struct Case {
    std::vector<std::string> lines;
    Text location;
  };
  // The last Location line wins and the name matches in any case, but "Location:/x" without a
  // space after the colon gives an empty location.
  const Case cases[] = {{{"Location: /first", "location: /second"}, "/second"},
                        {{"Location:/x"}, ""},
                        {{"LOCATION: http://elsewhere/y"}, "http://elsewhere/y"}};
  for (const Case& c : cases) {
    auto server = StartAnsweringServer([&c](const RawRequest&) {
      return HttpResponse("HTTP/1.1 302 Found", c.lines, "moved");
    });
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.noRedirect = true;
    EXPECT_EQ(HttpRequestWinHttp(p), "moved");
    EXPECT_EQ(p.statusText, "302 Found");
    EXPECT_EQ(p.redirectLocation, c.location);
    // With noRedirect set the 302 is the answer and is never followed.
    EXPECT_EQ(server->Requests().size(), 1u);
  }
}

TEST_F(WinHttpRequest, RedirectsCarryCookiesWithinTheCallAndReportTheLastResponse) {
  auto server = StartAnsweringServer([](const RawRequest& r) {
    if (r.RequestLine().find(" /start ") != std::string::npos)
      return HttpResponse("HTTP/1.1 302 Found",
                          {"Location: /final", "Set-Cookie: hop=1; Path=/", "Set-Cookie: gone=x; Max-Age=0"}, "");
    return HttpResponse("HTTP/1.1 200 OK", {"set-cookie: last=2; Path=/"}, "final body");
  });
  Text cookie = "old=0; hop=0; gone=1";
  PlainCookies cookies(cookie);
  WinHttpRequestParams p;
  p.url = server->Url("/start");
  p.method = HttpMethod::kPost;
  p.postText = "x=1";
  p.cookies = &cookies;
  EXPECT_EQ(HttpRequestWinHttp(p), "final body");
  auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].RequestLine(), "GET /final HTTP/1.1");  // a 302 after a POST turns into GET
  // One Cookie line: the caller's cookie under what the redirect set or deleted.
  int cookieLines = 0;
  // rfind(prefix, 0) == 0 is a prefix test, so only lines beginning with "Cookie:" are counted.
  for (const std::string& line : requests[1].HeaderLines()) cookieLines += line.rfind("Cookie:", 0) == 0;
  EXPECT_EQ(cookieLines, 1);
  // The redirect's hop=1 replaces hop=0 and its Max-Age=0 removes gone, with the new cookie in
  // front.
  EXPECT_EQ(requests[1].Header("Cookie"), "hop=1; old=0");
  EXPECT_EQ(p.statusText, "200 OK");
  // responseHeaders holds only the final response; nothing of the 302 remains.
  EXPECT_EQ(p.responseHeaders.find("302"), std::string::npos);
  // The caller's cookie follows the last response.
  EXPECT_EQ(p.receivedCookies, "last=2; old=0; hop=0; gone=1");
  // Only last=2 from the final response is merged; hop=1 and the removal of gone stayed within the
  // call.
  EXPECT_EQ(cookie, "last=2; old=0; hop=0; gone=1");

  // A later call starts with an empty jar: nothing of this call's cookies carries over.
  WinHttpRequestParams again;
  again.url = server->Url("/final");
  HttpRequestWinHttp(again);
  EXPECT_EQ(server->Requests().back().Header("Cookie"), "");
}

// A POST redirected: 307 and 308 keep its method and body; 301 and 302 turn it into a GET
// without a body, and 303 always does. Both request routines follow the same rules.
TEST_F(WinHttpRequest, RedirectedPostKeepsItsMethodAndBodyOnlyFor307And308) {
  struct Case {
    int status;
    const char* finalLine;
    const char* finalBody;
  };
  // Each status is tried with both routines against one server, so it records four requests: a
  // POST and its follow-up from each.
  const Case cases[] = {
      {301, "GET /final HTTP/1.1", ""},
      {302, "GET /final HTTP/1.1", ""},
      {303, "GET /final HTTP/1.1", ""},
      {307, "POST /final HTTP/1.1", "x=1&y=2"},
      {308, "POST /final HTTP/1.1", "x=1&y=2"},
  };
  for (const Case& c : cases) {
    auto server = StartAnsweringServer([&c](const RawRequest& r) {
      if (r.RequestLine().find(" /start ") != std::string::npos) {
        return HttpResponse("HTTP/1.1 " + std::to_string(c.status) + " Moved", {"Location: /final"}, "");
      }
      return HttpResponse("HTTP/1.1 200 OK", {}, "final");
    });
    WinHttpRequestParams viaWinHttp;
    viaWinHttp.url = server->Url("/start");
    viaWinHttp.method = HttpMethod::kPost;
    viaWinHttp.postText = "x=1&y=2";
    EXPECT_EQ(HttpRequestWinHttp(viaWinHttp), "final") << c.status;
    WinInetRequestParams viaWinInet;
    viaWinInet.url = server->Url("/start");
    viaWinInet.method = HttpMethod::kPost;
    viaWinInet.postText = "x=1&y=2";
    EXPECT_EQ(HttpRequestWinInet(viaWinInet), "final") << c.status;
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 4u) << c.status;
    // Requests 1 and 3 are the follow-ups of the WinHttp and WinInet calls; 0 and 2 are their
    // first POSTs.
    for (size_t hop : {1u, 3u}) {
      EXPECT_EQ(requests[hop - 1].RequestLine(), "POST /start HTTP/1.1") << c.status;
      EXPECT_EQ(requests[hop].RequestLine(), c.finalLine) << c.status << " hop " << hop;
      EXPECT_EQ(requests[hop].body, c.finalBody) << c.status << " hop " << hop;
      // A follow-up with a body carries Content-Length; one turned into a bodiless GET carries
      // none.
      EXPECT_EQ(requests[hop].Header("Content-Length").empty(), *c.finalBody == 0) << c.status << " hop " << hop;
    }
  }
}

TEST_F(WinHttpRequest, RedirectToAnotherHostDropsTheSessionCookieAndCredentials) {
  // The other host sets a cookie of the session's name: it is none of the session's business.
  auto other = OkServer("elsewhere", {"Set-Cookie: SESSDATA=theirs", "Set-Cookie: other=1"});
  // As the checks below show, "/away" ends on the other server and "/near" stays on this one.
  auto server = test::StartRedirectingServer(other->Url("/landing"));
  for (const char* path : {"/away", "/near"}) {
    SCOPED_TRACE(path);
    GuardedText session("SESSDATA=secret");
    WinHttpRequestParams p;
    p.url = server->Url(path);
    p.cookies = &session;
    p.serverUser = "u";
    p.serverPassword = "p";
    HttpRequestWinHttp(p);
    // The last request of each case is read from whichever server the redirect led to.
    RawRequest last = std::string(path) == "/away" ? other->Requests().back() : server->Requests().back();
    bool sameHost = std::string(path) == "/near";
    EXPECT_EQ(last.Header("Cookie") == "SESSDATA=secret", sameHost);
    // Server credentials go out on a same-host hop only.
    EXPECT_EQ(last.Header("Authorization").empty(), !sameHost);
    EXPECT_EQ(last.Header("Accept-Language"), "zh-cn");  // the other lines still go
    // None of the other host's cookies is merged, SESSDATA=theirs included; on the same host
    // near=1 goes in front.
    EXPECT_EQ(session.Read(), sameHost ? "near=1; SESSDATA=secret" : "SESSDATA=secret");
    EXPECT_EQ(p.receivedCookies, session.Read());
  }
}

TEST_F(WinHttpRequest, SiteLoginHeadersMergeIntoTheSession) {
  std::ifstream in(std::string(TESSALY_FIXTURES_DIR) + "/site-api/headers_qrcode_poll_login_2022.http");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.rfind("HTTP/", 0) != 0 && line.rfind("Content-encoding", 0) != 0) lines.push_back(line);
  auto server = StartAnsweringServer([lines](const RawRequest&) {
    return HttpResponse("HTTP/1.1 200 OK", lines, "{\"code\":0}");
  });
  GuardedText session("buvid3=abc; SESSDATA=old");
  WinHttpRequestParams p;
  p.url = server->Url("/x/passport-login/web/qrcode/poll");
  p.cookies = &session;
  HttpRequestWinHttp(p);
  // The response's cookies come first in their order and replace the old SESSDATA; buvid3, which
  // the response did not set, stays last.
  EXPECT_EQ(session.Read(),
            "SESSDATA=***; bili_jct=***; DedeUserID=***; DedeUserID__ckMd5=***; sid=***; buvid3=abc");
  EXPECT_EQ(p.receivedCookies, session.Read());
}

TEST_F(WinHttpRequest, WithoutMergeOrCookiesTheVariableIsUntouched) {
  auto server = OkServer("ok", {"Set-Cookie: k=v; Path=/", "Set-Cookie: m=w"});
  Text cookie = "a=1";
  PlainCookies cookies(cookie);
  WinHttpRequestParams p;
  p.url = server->Url("/");
  p.cookies = &cookies;
  p.mergeCookies = false;
  HttpRequestWinHttp(p);
  EXPECT_EQ(cookie, "a=1");
  // With mergeCookies false the variable keeps "a=1", yet receivedCookies still lists the
  // response's cookies as name=value pairs without their attributes.
  EXPECT_EQ(p.receivedCookies, "k=v; m=w");
  WinHttpRequestParams none;
  none.url = server->Url("/");
  HttpRequestWinHttp(none);
  // With no cookie variable at all, the received cookies are still reported.
  EXPECT_EQ(none.receivedCookies, "k=v; m=w");
}

TEST_F(WinHttpRequest, BadUrlsFailToParse) {
  // Empty or scheme-less text, another scheme, a missing host, the ports 99999, 0, -1, 8a or an
  // empty one, a space in the host and a control character in the path.
  for (const char* url : {"", "nonsense", "ftp://127.0.0.1/", "http://", "http:///path", "http://h:99999/",
                          "http://h:0/", "http://h:-1/", "http://h:8a/", "http://h:/", "http://a b/",
                          "http://h/\x01"}) {
    SCOPED_TRACE(url);
    Text cookie = "keep=1";
    PlainCookies cookies(cookie);
    WinHttpRequestParams p;
    p.url = url;
    p.cookies = &cookies;
    EXPECT_EQ(HttpRequestWinHttp(p), "");
    EXPECT_EQ(p.statusText, "701 解析URL地址失败!");
    // A URL that fails to parse leaves the cookie variable alone.
    EXPECT_EQ(cookie, "keep=1");
  }
}

TEST_F(WinHttpRequest, StagesThatFailGiveTheirNumberedText) {
  struct Case {
    const char* function;
    const char* text;
    bool cookiesGiven;
    bool noRedirect;
  };
  // Each row makes one stage fail, and the text carries that stage's number; 706 has no row. The
  // second 708 row shows the cookie option is set even when no cookie variable is given.
  const Case cases[] = {
      {"WinHttpCheckPlatform", "700 当前系统不支持WinHttp服务!", true, false},
      {"WinHttpCrackUrl", "701 解析URL地址失败!", true, false},
      {"WinHttpOpen", "702 创建WinHttp会话失败!", true, false},
      {"WinHttpConnect", "703 创建WinHttp连接失败!", true, false},
      {"WinHttpOpenRequest", "704 创建WinHttp请求失败!", true, false},
      {"WinHttpSetTimeouts", "705 设置超时时间失败!", true, false},
      {"WinHttpSetCredentials", "707 设置代理凭证失败!", true, false},
      {"WinHttpSetOption", "708 禁止自动设置Cookies失败!", true, false},
      {"WinHttpSetOption", "708 禁止自动设置Cookies失败!", false, false},
      {"WinHttpAddRequestHeaders", "710 设置协议头失败!", true, false},
      {"WinHttpSendRequest", "711 发送请求失败!", true, false},
      {"WinHttpReceiveResponse", "712 服务器未响应!", true, false},
  };
  auto server = OkServer("body", {"Set-Cookie: new=1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    test::WinHttpDouble winhttp;
    winhttp.FailNextCall(c.function);
    Text cookie = "keep=1";
    PlainCookies cookies(cookie);
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.cookies = c.cookiesGiven ? &cookies : nullptr;
    p.serverUser = "u";
    p.serverPassword = "p";
    EXPECT_EQ(HttpRequestWinHttp(p, winhttp), "");
    EXPECT_EQ(p.statusText, c.text);
    // A failed stage leaves no headers, no received cookies and the variable unchanged, though the
    // server would have set new=1.
    EXPECT_EQ(p.responseHeaders, "");
    EXPECT_EQ(p.receivedCookies, "");
    EXPECT_EQ(cookie, "keep=1");
  }
  // The redirect option is the second option call; the proxy's credentials the second
  // credentials call.
  struct Later {
    const char* function;
    int skip;
    const char* text;
  };
  for (const Later& c : {Later{"WinHttpSetOption", 1, "709 重定向设置失败!"},
                         Later{"WinHttpSetCredentials", 1, "707 设置代理凭证失败!"}}) {
    SCOPED_TRACE(c.text);
    test::WinHttpDouble winhttp;
    // A skip of 1 lets the first matching call pass and fails the second.
    winhttp.FailNextCall(c.function, c.skip);
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.noRedirect = true;
    // Both server and proxy credentials are given so WinHttpSetCredentials runs twice, and
    // noRedirect so the redirect option is set.
    p.serverUser = p.proxyUser = "u";
    p.serverPassword = p.proxyPassword = "p";
    EXPECT_EQ(HttpRequestWinHttp(p, winhttp), "");
    EXPECT_EQ(p.statusText, c.text);
  }
}

TEST_F(WinHttpRequest, MalformedHeaderLinesFailBeforeAnythingIsSent) {
  auto server = OkServer();
  // A line without a colon, without a name, with a space in the name, or with a CR or LF that
  // would start another line.
  for (const char* extra : {"NoColonHere", ": no name", "Bad Name: x", "X: a\nInjected: 1", "X: a\rB: 1"}) {
    SCOPED_TRACE(extra);
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.extraHeaders = extra;
    EXPECT_EQ(HttpRequestWinHttp(p), "");
    EXPECT_EQ(p.statusText, "710 设置协议头失败!");
  }
  // Every one was refused before connecting, so the server saw no request.
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(WinHttpRequest, UnreachablePeersFailToSend) {
  int closedPort;
  { closedPort = RawHttpServer([](RawConnection&) {}).port(); }  // nothing listens there now
  for (std::string url : {std::string("http://nonexistent.invalid/"),
                          "http://127.0.0.1:" + std::to_string(closedPort) + "/"}) {
    SCOPED_TRACE(url);
    WinHttpRequestParams p;
    p.url = url;
    // Five seconds keeps the unresolvable name from waiting out the 30-second default.
    p.timeoutSeconds = 5;
    EXPECT_EQ(HttpRequestWinHttp(p), "");
    EXPECT_EQ(p.statusText, "711 发送请求失败!");
  }
}

TEST_F(WinHttpRequest, ServersThatAnswerBadlyGiveNoResponse) {
  const std::function<void(RawConnection&)> handlers[] = {
      [](RawConnection& c) {  // garbage instead of HTTP
        RawRequest r;
        c.ReadRequest(r);
        c.Write("this is not http at all\r\n\r\n");
      },
      [](RawConnection& c) {  // closes without a word
        RawRequest r;
        c.ReadRequest(r);
      },
      [](RawConnection& c) {  // header lines that never end
        RawRequest r;
        c.ReadRequest(r);
        std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
        if (!c.Write("HTTP/1.1 200 OK\r\n")) return;
        // Keeps writing filler lines until the client gives up and a write fails.
        while (c.Write(line)) {
        }
      },
      [](RawConnection& c) {  // takes the request and never answers
        RawRequest r;
        c.ReadRequest(r);
        while (!c.ReadSome().empty()) {
        }
      },
  };
  for (const auto& handler : handlers) {
    RawHttpServer server(handler);
    WinHttpRequestParams p;
    p.url = server.Url("/");
    // One second keeps the filler and the silent case short.
    p.timeoutSeconds = 1;
    EXPECT_EQ(HttpRequestWinHttp(p), "");
    EXPECT_EQ(p.statusText, "712 服务器未响应!");
  }
}

TEST_F(WinHttpRequest, TimeoutSecondsSetAllFourTimeOuts) {
  auto server = OkServer();
  struct Case {
    int seconds;
    int ms;
  };
  // Zero and negative seconds give 30000 ms. INT_MAX gives 2147483000, which is 2147483 seconds
  // times 1000, so the product stays within int.
  for (const Case& c : {Case{0, 30000}, Case{-5, 30000}, Case{1, 1000}, Case{5, 5000}, Case{INT_MAX, 2147483000}}) {
    SCOPED_TRACE(c.seconds);
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.timeoutSeconds = c.seconds;
    test::WinHttpDouble winhttp;
    HttpRequestWinHttp(p, winhttp);
    const test::WinHttpDouble::Timeouts t = winhttp.LastTimeouts();
    EXPECT_EQ(t.resolveMs, c.ms);
    EXPECT_EQ(t.connectMs, c.ms);
    EXPECT_EQ(t.sendMs, c.ms);
    EXPECT_EQ(t.receiveMs, c.ms);
  }
  WinHttpRequestParams absent;
  absent.url = server->Url("/");
  test::WinHttpDouble winhttp;
  HttpRequestWinHttp(absent, winhttp);
  // With timeoutSeconds never set, the receive time-out is the default 30000 ms.
  EXPECT_EQ(winhttp.LastTimeouts().receiveMs, 30000);
}

TEST_F(WinHttpRequest, TimeoutSecondsBelowOneMeanThirtySeconds) {
  // The server answers after three seconds: one second is too short, the default is not.
  RawHttpServer slow([](RawConnection& c) {
    RawRequest r;
    c.ReadRequest(r);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    c.Write(HttpResponse("HTTP/1.1 200 OK", {}, "late"));
  });
  struct Case {
    int seconds;
    const char* body;
  };
  const Case cases[] = {{1, ""}, {0, "late"}, {-5, "late"}, {INT_MAX, "late"}};
  // Each case runs on its own thread, so the four three-second waits overlap instead of adding up.
  std::vector<std::thread> threads;
  std::vector<WinHttpRequestParams> results(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      results[i].url = slow.Url("/");
      results[i].timeoutSeconds = cases[i].seconds;
      HttpRequestWinHttp(results[i]);
    });
  }
  for (auto& t : threads) test::JoinWithin(t, "a request thread");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].seconds);
    EXPECT_EQ(results[i].responseBytes, cases[i].body);
    // An empty expected body marks the case that must time out with 712.
    EXPECT_EQ(results[i].statusText, *cases[i].body ? "200 OK" : "712 服务器未响应!");
  }
}

// A body cut short must not pass for a whole answer: the read failure stays in the status text,
// and what arrived is still handed out.
TEST_F(WinHttpRequest, CutOffBodyKeepsWhatArrivedAndTheReadFailure) {
  RawHttpServer server([](RawConnection& c) {
    RawRequest r;
    c.ReadRequest(r);
    // Content-Length promises 1000 bytes, but only "partial" is written before the handler
    // returns.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nSet-Cookie: s=1\r\n\r\npartial");
  });
  Text cookie;
  PlainCookies cookies(cookie);
  WinHttpRequestParams p;
  p.url = server.Url("/");
  p.cookies = &cookies;
  EXPECT_EQ(HttpRequestWinHttp(p), "partial");
  EXPECT_EQ(p.statusText, "713 读取数据失败!");
  EXPECT_EQ(p.responseBytes, "partial");
  EXPECT_EQ(p.responseHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  // The Set-Cookie of the cut response is still merged.
  EXPECT_EQ(cookie, "s=1");
}

// Servers that never finish, drip or stall: each request ends within its time-outs, whatever the
// server does. The bounds are far below the server's own 30 seconds, so a missing time-out shows
// as a failure here, not as a hang.
TEST_F(WinHttpRequest, HostileServersEndWithinTheTimeOuts) {
  using test::Hostile;
  struct Case {
    const char* name;
    Hostile how;
    bool noRedirect;
    Text status;
    Bytes body;
    double withinSeconds;
  };
  // One second for each time-out: no byte for 1 s ends it, and the whole exchange within 4 s.
  const Case cases[] = {
      {"endless body", Hostile::kEndlessBody, false, "713 读取数据失败!", "", 3},
      {"drip", Hostile::kDrip, false, "713 读取数据失败!", "*", 6},
      {"endless redirect body, followed", Hostile::kEndlessRedirectBody, false, "200 OK", "done", 2},
      {"endless redirect body, returned", Hostile::kEndlessRedirectBody, true, "713 读取数据失败!", "", 3},
      {"stall mid-body", Hostile::kStallMidBody, false, "713 读取数据失败!", "0123456789", 2.5},
      {"closed mid-body", Hostile::kCloseMidBody, false, "713 读取数据失败!", "0123456789", 2},
      {"no answer", Hostile::kNoAnswer, false, "712 服务器未响应!", "", 2.5},
  };
  std::vector<std::thread> threads;
  std::vector<WinHttpRequestParams> results(std::size(cases));
  std::vector<double> seconds(std::size(cases));
  std::vector<std::unique_ptr<RawHttpServer>> servers;
  // One hostile server per case, all started before any thread, so thread i finds its own at index
  // i.
  for (const Case& c : cases) servers.push_back(test::StartHostileServer(c.how));
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      results[i].url = servers[i]->Url("/");
      results[i].timeoutSeconds = 1;
      results[i].noRedirect = cases[i].noRedirect;
      // 1 << 20 caps each body read at 1 MiB.
      results[i].maxBodyBytes = 1 << 20;
      const auto start = std::chrono::steady_clock::now();
      HttpRequestWinHttp(results[i]);
      seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  for (auto& t : threads) test::JoinWithin(t, "a request thread");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i].statusText, cases[i].status);
    // "*" marks the drip case, whose length varies; only its bytes are checked.
    if (cases[i].body == "*")
      EXPECT_EQ(results[i].responseBytes.find_first_not_of("ab"), Bytes::npos);  // what dripped in
    else
      EXPECT_EQ(results[i].responseBytes, cases[i].body);
    EXPECT_LT(seconds[i], cases[i].withinSeconds);
  }
  // The drip keeps every gap under a second: only the overall bound ends it.
  EXPECT_GT(seconds[1], 3.5);
}

// A server that stops taking the request's body: no byte goes out for the send time-out.
TEST_F(WinHttpRequest, PeerThatTakesNoBodyEndsWithinTheSendTimeOut) {
  auto server = test::StartHostileServer(test::Hostile::kReadsNoBody);
  WinHttpRequestParams p;
  p.url = server->Url("/upload");
  p.method = HttpMethod::kPost;
  p.postText = std::string(64 << 20, 'u');  // more than the socket buffers on both sides hold
  p.timeoutSeconds = 1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpRequestWinHttp(p), "");
  EXPECT_EQ(p.statusText, "712 服务器未响应!");
  // Under 3 seconds: the one-second send time-out ends the request, not the size of the body.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3);
}

TEST_F(WinHttpRequest, ControlCharactersInSetCookieNeverReachTheSession) {
  auto server = test::StartHostileServer(test::Hostile::kCrInSetCookie);
  GuardedText session("SESSDATA=s");
  WinHttpRequestParams p;
  p.url = server->Url("/");
  p.cookies = &session;
  EXPECT_EQ(HttpRequestWinHttp(p), "ok");
  // A lone LF ends a header line as CRLF does, so "lf=a" is a cookie of its own.
  EXPECT_EQ(session.Read(), "lf=a; good=1; SESSDATA=s");
  // And the next request goes out with it.
  auto ok = OkServer();
  WinHttpRequestParams next;
  next.url = ok->Url("/");
  next.cookies = &session;
  EXPECT_EQ(HttpRequestWinHttp(next), "{\"code\":0}");
  ASSERT_EQ(ok->Requests().size(), 1u);
  EXPECT_EQ(ok->Requests()[0].Header("Cookie"), "lf=a; good=1; SESSDATA=s");
}

TEST_F(WinHttpRequest, HeaderLinesWithoutColonBlank) {
  struct Case {
    std::string extraLine;
    Text body;
    Text cookieAfter;
    Text status;
  };
  // "name:value" is a header line, a cookie line too; a line without any colon is no HTTP.
  const Case cases[] = {{"X-Tight:1", "hi", "tight=1; ok=2; old=0", "200 OK"},
                        {"NoColonHere", "", "old=0", "712 服务器未响应!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraLine);
    RawHttpServer server([&c](RawConnection& conn) {
      RawRequest r;
      conn.ReadRequest(r);
      // Both Set-Cookie lines follow the extra line; "Set-Cookie:tight=1" has no space after its
      // colon and is still merged.
      conn.Write("HTTP/1.1 200 OK\r\n" + c.extraLine + "\r\nSet-Cookie:tight=1\r\nset-cookie: ok=2; Path=/\r\n"
                 "Content-Length: 2\r\n\r\nhi");
    });
    Text cookie = "old=0";
    PlainCookies cookies(cookie);
    WinHttpRequestParams p;
    p.url = server.Url("/");
    p.cookies = &cookies;
    EXPECT_EQ(HttpRequestWinHttp(p), c.body);
    EXPECT_EQ(p.statusText, c.status);
    // When the colon-less line makes the response fail, nothing is merged and the variable keeps
    // old=0.
    EXPECT_EQ(cookie, c.cookieAfter);
  }
}

TEST_F(WinHttpRequest, ZeroByteEndsTheTextButNotTheBytes) {
  const std::string body("abc\0def", 7);
  auto server = OkServer(body);
  WinHttpRequestParams p;
  p.url = server->Url("/");
  // The returned text ends at the zero byte; responseBytes keeps all seven bytes.
  EXPECT_EQ(HttpRequestWinHttp(p), "abc");
  EXPECT_EQ(p.responseBytes, body);
}

// Every answer read into memory has a cap: one at the cap arrives whole, one byte more fails the
// request. A caller may pass a smaller cap.
TEST_F(WinHttpRequest, AnswersUpToTheCapArriveWholeAndLargerOnesFail) {
  struct Case {
    size_t cap;
    size_t size;
    bool whole;
  };
  // Each cap is tried with a body of exactly its size and with one byte more.
  const Case cases[] = {{kMaxAnswerBytes, kMaxAnswerBytes, true},
                        {kMaxAnswerBytes, kMaxAnswerBytes + 1, false},
                        {1000, 1000, true},
                        {1000, 1001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cap) + " " + std::to_string(c.size));
    std::string body(c.size, 'x');
    body[c.size / 2] = 'y';
    auto server = OkServer(body, {"Set-Cookie: big=1"});
    Text cookie = "a=1";
    PlainCookies cookies(cookie);
    WinHttpRequestParams p;
    p.url = server->Url("/big");
    p.cookies = &cookies;
    p.maxBodyBytes = c.cap;
    const Text text = HttpRequestWinHttp(p);
    // Over the cap, the text and responseBytes are both empty rather than cut to the cap.
    EXPECT_EQ(text.size(), c.whole ? body.size() : 0u);
    EXPECT_EQ(p.responseBytes.size(), c.whole ? body.size() : 0u);
    EXPECT_EQ(p.statusText, c.whole ? "200 OK" : "713 读取数据失败!");
    EXPECT_EQ(cookie, c.whole ? "big=1; a=1" : "a=1");  // a failed request merges nothing
  }
}

TEST_F(WinHttpRequest, BasicCredentialsOnlyWhenBothTextsAreGiven) {
  struct Case {
    const char* user;
    const char* password;
    const char* header;
  };
  // A row with either text empty expects no Authorization line at all.
  const Case cases[] = {{"user", "pass", "Basic dXNlcjpwYXNz"}, {"user", "", ""}, {"", "pass", ""}};
  for (const Case& c : cases) {
    auto server = OkServer();
    WinHttpRequestParams p;
    p.url = server->Url("/");
    p.serverUser = c.user;
    p.serverPassword = c.password;
    HttpRequestWinHttp(p);
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(server->Requests()[0].Header("Authorization"), c.header);
  }
}

TEST_F(WinHttpRequest, HttpGoesThroughTheProxyWithItsCredentials) {
  auto origin = OkServer("via proxy");
  test::ForwardProxy proxy("pu", "pp");
  WinHttpRequestParams p;
  p.url = origin->Url("/through");
  p.proxy = proxy.Address();
  p.proxyUser = "pu";
  p.proxyPassword = "pp";
  EXPECT_EQ(HttpRequestWinHttp(p), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through the proxy the request line carries the whole URL, not just the path.
  EXPECT_EQ(proxy.Requests()[0].RequestLine(), "GET " + origin->Url("/through") + " HTTP/1.1");
  EXPECT_EQ(proxy.Requests()[0].Header("Proxy-Authorization"), "Basic cHU6cHA=");
  // Without the proxy's credentials its refusal is the answer.
  WinHttpRequestParams refused;
  refused.url = origin->Url("/through");
  refused.proxy = proxy.Address();
  // The proxy's 407 body is returned as the answer, and the origin still saw only the first
  // request.
  EXPECT_EQ(HttpRequestWinHttp(refused), "proxy says no");
  EXPECT_EQ(refused.statusText, "407 Proxy Authentication Required");
  EXPECT_EQ(origin->Requests().size(), 1u);
}

TEST(GbkUtf16, ConvertersFollowTheirCountingRules) {
  const Text text = "直播a";
  Bytes wide = GbkToUtf16(text);
  // Three UTF-16 units of two bytes plus a two-byte zero unit make 8 bytes; with true the zero
  // unit is left off, giving 6.
  ASSERT_EQ(wide.size(), 8u);  // three units and the terminator
  EXPECT_EQ(wide.substr(6), std::string("\0\0", 2));
  EXPECT_EQ(GbkToUtf16(text, true).size(), 6u);
  // Empty input gives no bytes, not even a zero unit, in either mode.
  EXPECT_EQ(GbkToUtf16("").size(), 0u);
  EXPECT_EQ(GbkToUtf16("", true).size(), 0u);
  EXPECT_EQ(Utf16ToGbk(wide), text);
  EXPECT_EQ(Utf16ToGbk(GbkToUtf16(text, true)), text);
  EXPECT_EQ(Utf16ToGbk(Bytes("a\0\0\0b\0", 6)), "a");  // a zero unit ends the text
  EXPECT_EQ(Utf16ToGbk(Bytes("a", 1)), "");             // half a unit is nothing
}

// Charset step: bodies with a meta tag are decoded again by the charset it names.
TEST_F(WinHttpRequest, MetaCharsetDecodesTheBodyAgain) {
  const std::string utf8Page =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>" +
      FromU8(u8"直播站") + "</html>";
  const std::string gbkPage = std::string("<META charset=\"gbk\">") + "直播站";
  const std::string upperGbk = std::string("<meta CHARSET=GBK>") + "直播站";
  const std::string unknown = std::string("<meta charset=x-no-such-set>") + "abc\xFF";
  const std::string lateTag = std::string(1100, ' ') + "<meta charset=utf-8>" + FromU8(u8"直");
  const std::string brokenLine = "<meta\ncharset=utf-8>" + FromU8(u8"直");
  // The last byte of a UTF-8 character right before the tag reads as a lead byte in code
  // page 936; the tag must still be found.
  const std::string tagAfterText = FromU8(u8"中") + "<meta charset=utf-8>" + FromU8(u8"直");
  struct Case {
    std::string body;
    Text expected;
  };
  // Only a meta tag within the first 1024 bytes and on one line changes the text. A charset key in
  // JSON, an unknown charset, or a tag naming the code page already in use leaves the text as
  // read.
  const Case cases[] = {
      {utf8Page,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>直播站</html>"},
      {gbkPage, gbkPage},
      {upperGbk, upperGbk},  // decoded again with "GBK": the same text
      {unknown, unknown},    // a charset the stream does not know leaves the text as read
      {lateTag, lateTag},    // the tag lies beyond the first 1024 bytes
      {brokenLine, brokenLine},
      {tagAfterText, "中<meta charset=utf-8>直"},
      {"{\"code\":0,\"charset\":\"utf-8\"}", "{\"code\":0,\"charset\":\"utf-8\"}"},
  };
  for (const Case& c : cases) {
    auto server = OkServer(c.body, {"Content-Type: text/html"});
    WinHttpRequestParams p;
    p.url = server->Url("/");
    EXPECT_EQ(HttpRequestWinHttp(p), c.expected);
    // In every row responseBytes keeps the bytes as received; only the returned text is decoded
    // again.
    EXPECT_EQ(p.responseBytes, c.body);
  }
}

// Shares one set of test certificates across the TLS tests; it is made once for the suite and
// removed after the last test.
class WinHttpTls : public WinHttpRequest {
 protected:
  static void SetUpTestSuite() { certs_ = new test::TestCertificates(test::TestCertificates::Make()); }
  static void TearDownTestSuite() {
    certs_->Remove();
    delete certs_;
  }
  static test::TestCertificates* certs_;
};
test::TestCertificates* WinHttpTls::certs_ = nullptr;

TEST_F(WinHttpTls, TrustedCertificateIsAcceptedAndAnUntrustedOneRefused) {
  ASSERT_FALSE(certs_->dir.empty()) << "openssl could not make the test certificates";
  auto server = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "secure"); }, &certs_->server);
  test::ScopedEnv env;
  // SSL_CERT_FILE names the test CA's file, so the server's certificate is trusted for this
  // request.
  env.Set("SSL_CERT_FILE", certs_->caFile);
  WinHttpRequestParams p;
  // With no path the query is dropped and "/" goes out, as with plain http.
  p.url = "https://127.0.0.1:" + std::to_string(server->port()) + "?lost=1";
  EXPECT_EQ(HttpRequestWinHttp(p), "secure");
  ASSERT_EQ(server->Requests().size(), 1u);
  EXPECT_EQ(server->Requests()[0].RequestLine(), "GET / HTTP/1.1");

  // Without the test CA among the trusted ones the same server is refused before anything is sent.
  env.Unset("SSL_CERT_FILE");
  WinHttpRequestParams untrusted;
  untrusted.url = server->Url("/");
  EXPECT_EQ(HttpRequestWinHttp(untrusted), "");
  EXPECT_EQ(untrusted.statusText, "711 发送请求失败!");
  // The refused handshake leaves the server's count at the one earlier request.
  EXPECT_EQ(server->Requests().size(), 1u);
}

// A certificate the trusted CA signed for another name is refused: the host name is checked.
TEST_F(WinHttpTls, CertificateForAnotherNameIsRefused) {
  ASSERT_FALSE(certs_->dir.empty());
  auto server = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "wrong"); }, &certs_->wrongName);
  setenv("SSL_CERT_FILE", certs_->caFile.c_str(), 1);
  // Both the address and the name are refused, as the certificate was made for another name.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    WinHttpRequestParams p;
    p.url = "https://" + host + ":" + std::to_string(server->port()) + "/";
    EXPECT_EQ(HttpRequestWinHttp(p), "");
    EXPECT_EQ(p.statusText, "711 发送请求失败!");
  }
  EXPECT_TRUE(server->Requests().empty());
  unsetenv("SSL_CERT_FILE");
}

// The proxy named for an http URL serves http only: a redirect to https goes direct.
TEST_F(WinHttpTls, ProxyOfAnHttpUrlServesNoHttpsHop) {
  ASSERT_FALSE(certs_->dir.empty());
  auto secure = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "direct"); }, &certs_->server);
  const std::string secureUrl = "https://localhost:" + std::to_string(secure->port()) + "/s";
  auto plain = StartAnsweringServer([secureUrl](const RawRequest&) {
    return HttpResponse("HTTP/1.1 302 Found", {"Location: " + secureUrl}, "");
  });
  test::ForwardProxy proxy;
  setenv("SSL_CERT_FILE", certs_->caFile.c_str(), 1);
  WinHttpRequestParams p;
  p.url = plain->Url("/p");
  p.proxy = proxy.Address();
  EXPECT_EQ(HttpRequestWinHttp(p), "direct");
  // The redirect to https went straight to the secure server; the proxy saw only the first http
  // request.
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].RequestLine(), "GET " + plain->Url("/p") + " HTTP/1.1");
  EXPECT_EQ(secure->Requests().size(), 1u);
  unsetenv("SSL_CERT_FILE");
}

TEST_F(WinHttpTls, HttpsThroughTheProxyTunnels) {
  ASSERT_FALSE(certs_->dir.empty());
  auto server = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "tunnelled"); }, &certs_->server);
  test::ForwardProxy proxy;
  test::ScopedEnv env;
  env.Set("SSL_CERT_FILE", certs_->caFile);
  WinHttpRequestParams p;
  p.url = server->Url("/t");
  p.proxy = proxy.Address();
  EXPECT_EQ(HttpRequestWinHttp(p), "tunnelled");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // HTTPS through the proxy opens a tunnel with CONNECT, so the proxy sees no GET line.
  EXPECT_EQ(proxy.Requests()[0].RequestLine().substr(0, 8), "CONNECT ");
}

}  // namespace
}  // namespace tsly
