/*
 * Drives HttpRequestWinInet against local test servers that record the raw requests they receive,
 * plus a table test of the URL helpers. Each test fills a WinInetRequestParams, makes the call,
 * and then checks four things: the returned body, the request line and headers the server saw, the
 * responseHeaders and receivedCookies written back into the params, and the cookie text merged
 * through the cookies pointer. Some tests set the process-wide time-outs with InternetSetOptionA
 * on a null handle. Those tests put them back to 60000 ms afterwards, because every later request
 * shares them.
 */
#include <gtest/gtest.h>
#include <strings.h>

#include <chrono>
#include <thread>

#include "platform/wininet.h"
#include "support/bounded_wait.h"
#include "support/test_http_server.h"
#include "support/wininet_cookies.h"
#include "web/cookie_variable.h"
#include "web/url_parts.h"
#include "web/wininet_request.h"

namespace tsly {
namespace {

using test::HttpResponse;
using test::RawConnection;
using test::RawHttpServer;
using test::RawRequest;
using test::StartAnsweringServer;

const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(UrlHelpers, HostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  };
  // A URL without a scheme gets port 80. The scheme and host are lower-cased while the path keeps
  // its case. A non-numeric port yields 0, and 99999 comes back unchanged, with no range check in
  // the helper.
  const Case cases[] = {
      {"https://space.example.com", "space.example.com", 443, "/"},
      {"http://a.b.c:8080/x?y=1", "a.b.c", 8080, "/x?y=1"},
      {"a.b.c/x", "a.b.c", 80, "/x"},
      {"HTTPS://A.B.C/Some/Path", "a.b.c", 443, "/Some/Path"},
      {"http://host:abc/", "host", 0, "/"},
      {"http://host:99999/", "host", 99999, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(GetUrlHost(c.url), c.host);
    EXPECT_EQ(GetUrlPort(c.url), c.port);
    EXPECT_EQ(GetUrlPath(c.url), c.path);
  }
  // A true second argument drops the first label, so "a.b.c" becomes "b.c". The third argument
  // keeps ":81" on the host.
  EXPECT_EQ(GetUrlHost("http://a.b.c/", true), "b.c");
  EXPECT_EQ(GetUrlHost("http://a.b.c:81/", false, true), "a.b.c:81");
  // With a fourth argument of 1, "a.b.c.d" gives "c.d" when the second argument is true and
  // "b.c.d" when it is false. A host with too few labels ("x.y" with 3, "x" with 0) comes back
  // whole.
  EXPECT_EQ(GetUrlHost("http://a.b.c.d/x", true, false, 1), "c.d");
  EXPECT_EQ(GetUrlHost("http://a.b.c.d/x", false, false, 1), "b.c.d");
  EXPECT_EQ(GetUrlHost("https://x.y/", true, false, 3), "x.y");
  EXPECT_EQ(GetUrlHost("http://x/", false, false, 0), "x");
  // Spaces on both sides of the value are trimmed. Text with no colon gives an empty string.
  EXPECT_EQ(TextAfterColon("user-agent:  X "), "X");
  EXPECT_EQ(TextAfterColon("no colon"), "");
}

TEST(WinInetRequest, GetSendsItsHeaderTextAndNoBody) {
  auto server = StartAnsweringServer([](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "v1|x"); });
  WinInetRequestParams p;
  p.url = server->Url("/tsly/version1.txt");
  EXPECT_EQ(HttpRequestWinInet(p), "v1|x");
  ASSERT_EQ(server->Requests().size(), 1u);
  const auto requests = server->Requests();
  const RawRequest& r = requests[0];
  EXPECT_EQ(r.RequestLine(), "GET /tsly/version1.txt HTTP/1.1");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  // Besides Host and User-Agent, a default GET sends exactly these three lines in this order. The
  // Referer is the requested URL itself.
  EXPECT_EQ(r.HeaderLinesWithout({"Host", "User-Agent"}),
            (std::vector<std::string>{"Accept: */*", "Referer: " + p.url, "Accept-Language: zh-cn"}));
  EXPECT_EQ(r.body, "");
  // The 17 characters are the status line plus its CRLF.
  EXPECT_EQ(p.responseHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

TEST(WinInetRequest, MethodsBodiesAndHeaderRules) {
  struct Case {
    HttpMethod method;
    Text postText;
    Bytes postBytes;
    Text extra;
    Text cookie;
    bool cookieGiven;
    std::string requestLine;
    std::string body;
    std::vector<std::string> lines;  // without Host, User-Agent and Content-Length
  };
  const std::string url = "/p";
  // Several cases need explaining. When both postText and postBytes are set, the body is postBytes
  // with its embedded NUL intact. Method 9 is outside the enum, so it falls back to GET and drops
  // the text. A lower-case extra "accept" line goes first and the default Accept is still sent. A
  // given but empty cookie text sends no Cookie line. PUT sends postText with no Content-Type.
  const Case cases[] = {
      {HttpMethod::kPost, "", "", "", "", false, "POST /p HTTP/1.1", "",
       {"Accept: */*", "Referer: *", "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"}},
      {HttpMethod::kPost, "a=1", std::string("b\0c", 3), "", "", false, "POST /p HTTP/1.1", std::string("b\0c", 3),
       {"Accept: */*", "Referer: *", "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"}},
      {static_cast<HttpMethod>(9), "ignored", "", "", "", false, "GET /p HTTP/1.1", "", {"Accept: */*", "Referer: *", "Accept-Language: zh-cn"}},
      {HttpMethod::kGet, "", "", "accept: text/x", "", false, "GET /p HTTP/1.1", "",
       {"accept: text/x", "Accept: */*", "Referer: *", "Accept-Language: zh-cn"}},
      {HttpMethod::kGet, "", "", "", "Cookie: a=1", true, "GET /p HTTP/1.1", "",
       {"Accept: */*", "Referer: *", "Accept-Language: zh-cn", "Cookie: a=1"}},
      {HttpMethod::kGet, "", "", "", "a=1; b=2", true, "GET /p HTTP/1.1", "",
       {"Accept: */*", "Referer: *", "Accept-Language: zh-cn", "Cookie: a=1; b=2"}},
      {HttpMethod::kGet, "", "", "", "", true, "GET /p HTTP/1.1", "", {"Accept: */*", "Referer: *", "Accept-Language: zh-cn"}},
      {HttpMethod::kPut, "put=1", "", "", "", false, "PUT /p HTTP/1.1", "put=1",
       {"Accept: */*", "Referer: *", "Accept-Language: zh-cn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requestLine + " " + c.extra + " " + c.cookie);
    // Empties the WinINet store so the Set-Cookie of an earlier case is not replayed as a Cookie
    // header when cookies is null.
    test::EmptyWinInetCookieStore();
    auto server = StartAnsweringServer(
        [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {"Set-Cookie: s=9"}, "ok"); });
    Text cookie = c.cookie;
    PlainCookies cookies(cookie);
    WinInetRequestParams p;
    p.url = server->Url(url);
    p.method = c.method;
    p.postText = c.postText;
    p.postBytes = c.postBytes;
    p.extraHeaders = c.extra;
    // A null pointer leaves cookie handling to WinINet's own store, and nothing is merged into the
    // local text.
    p.cookies = c.cookieGiven ? &cookies : nullptr;
    EXPECT_EQ(HttpRequestWinInet(p), "ok");
    ASSERT_EQ(server->Requests().size(), 1u);
    const auto requests = server->Requests();
  const RawRequest& r = requests[0];
    EXPECT_EQ(r.RequestLine(), c.requestLine);
    EXPECT_EQ(r.body, c.body);
    std::vector<std::string> expected = c.lines;
    // The Referer placeholder is filled in here, because the server's URL is only known once it
    // has started.
    for (std::string& line : expected)
      if (line == "Referer: *") line = "Referer: " + p.url;
    EXPECT_EQ(r.HeaderLinesWithout({"Host", "User-Agent", "Content-Length"}), expected);
    // Content-Length is checked only for POST. The first case, with no body, must send "0".
    if (c.method == HttpMethod::kPost) {
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size()));
    }
    // Merged when given, even from "".
    EXPECT_EQ(cookie, c.cookieGiven ? "s=9" + std::string(c.cookie.empty() ? "" : "; ") +
                                          (c.cookie.rfind("Cookie:", 0) == 0 ? "Cookie:a=1" : c.cookie)
                                    : c.cookie);
    // receivedCookies holds the response's cookie even when no cookie variable was given.
    EXPECT_EQ(p.receivedCookies.substr(0, 3), "s=9");
  }
}

TEST(WinInetRequest, AgentComesFromAUserAgentLine) {
  struct Case {
    const char* extra;
    const char* agent;
  };
  for (const Case& c : {Case{"user-agent: X", "X"}, Case{"User-Agent: Y", "Y"},
                        Case{"Accept: a\r\nUser-Agent:  Z \r\nB: 1", "Z "}}) {
    SCOPED_TRACE(c.extra);
    auto server = StartAnsweringServer([](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, ""); });
    WinInetRequestParams p;
    p.url = server->Url("/");
    p.extraHeaders = c.extra;
    HttpRequestWinInet(p);
    ASSERT_EQ(server->Requests().size(), 1u);
    int agentLines = 0;
    // The comparison ignores case because the line may arrive as "user-agent". A count of exactly
    // one shows the default agent was replaced, not joined.
    for (const std::string& line : server->Requests()[0].HeaderLines())
      if (strncasecmp(line.c_str(), "User-Agent:", 11) == 0) ++agentLines;
    EXPECT_EQ(agentLines, 1);
    EXPECT_EQ(server->Requests()[0].Header("User-Agent"), c.agent);
  }
}

TEST(WinInetRequest, CookiesOfALargeHeaderBlockAndLowerCaseNamesAreCollected) {
  std::vector<std::string> lines;
  // Each filler line runs past 50 bytes, so 200 of them push the Set-Cookie lines well beyond the
  // 5000 bytes checked below.
  for (int i = 0; i < 200; ++i) lines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f'));
  lines.push_back("set-cookie: SESSDATA=abc%2C1; Path=/; HttpOnly; Secure");
  lines.push_back("Set-Cookie: bili_jct=k; Path=/");
  auto server = StartAnsweringServer([lines](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", lines, "page"); });
  GuardedText session("bili_jct=old; buvid3=b");
  WinInetRequestParams p;
  p.url = server->Url("/");
  p.cookies = &session;
  HttpRequestWinInet(p);
  EXPECT_GT(p.responseHeaders.size(), 5000u);
  // New cookies come first, in the order received, with Path, HttpOnly and Secure stripped. The
  // lower-case "set-cookie" is recognised. A name already held (bili_jct=old) is replaced, and an
  // untouched one (buvid3=b) stays at the end.
  EXPECT_EQ(session.Read(), "SESSDATA=abc%2C1; bili_jct=k; buvid3=b");
  EXPECT_EQ(p.receivedCookies, session.Read());
}

// The server answers 302 with a body for /old and sends everything else to the 200 page.
TEST(WinInetRequest, RedirectsFollowedOrReturned) {
  auto server = StartAnsweringServer([](const RawRequest& r) {
    if (r.RequestLine().find(" /old ") != std::string::npos)
      return HttpResponse("HTTP/1.1 302 Found", {"Location: /new"}, "moved");
    return HttpResponse("HTTP/1.1 200 OK", {}, "new place");
  });
  WinInetRequestParams p;
  p.url = server->Url("/old");
  EXPECT_EQ(HttpRequestWinInet(p), "new place");
  WinInetRequestParams stay;
  stay.url = server->Url("/old");
  stay.noRedirect = true;
  // With noRedirect set, the 302 body is returned and its Location header is kept in
  // responseHeaders.
  EXPECT_EQ(HttpRequestWinInet(stay), "moved");
  EXPECT_NE(stay.responseHeaders.find("Location: /new"), std::string::npos);
}

TEST(WinInetRequest, WithoutACookieVariableTheProcessCookieStoreIsUsed) {
  auto server = StartAnsweringServer([](const RawRequest& r) {
    // The server echoes the Cookie header it received as the body, which shows what the client
    // sent.
    return HttpResponse("HTTP/1.1 200 OK", {"Set-Cookie: store=1; Path=/"}, r.Header("Cookie"));
  });
  test::EmptyWinInetCookieStore();
  WinInetRequestParams first;
  first.url = server->Url("/");
  HttpRequestWinInet(first);
  WinInetRequestParams second;
  second.url = server->Url("/");
  // The second request sends the cookie stored by the first, taken from WinINet's process store.
  EXPECT_EQ(HttpRequestWinInet(second), "store=1");
  // A request given cookies turns WinINet's own handling off.
  Text cookie = "mine=1";
  PlainCookies cookies(cookie);
  WinInetRequestParams own;
  own.url = server->Url("/");
  own.cookies = &cookies;
  // Only "mine=1" arrives, not "store=1", so the stored cookie was left out.
  EXPECT_EQ(HttpRequestWinInet(own), "mine=1");
}

TEST(WinInetRequest, CookiesOfAnotherOriginAtTheEndOfARedirectAreNotMerged) {
  auto other = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {"Set-Cookie: SESSDATA=theirs"}, "there"); });
  auto server = test::StartRedirectingServer(other->Url("/landing"));
  // By the expectations, /away ends on the other server while /near stays on this origin and sets
  // near=1.
  for (const char* path : {"/away", "/near"}) {
    SCOPED_TRACE(path);
    GuardedText session("SESSDATA=secret");
    WinInetRequestParams p;
    p.url = server->Url(path);
    p.cookies = &session;
    HttpRequestWinInet(p);
    const bool sameOrigin = std::string(path) == "/near";
    // Cookies set by the foreign origin, such as SESSDATA=theirs, must leave the session text
    // untouched.
    EXPECT_EQ(session.Read(), sameOrigin ? "near=1; SESSDATA=secret" : "SESSDATA=secret");
  }
  // Only the /away run reaches the other server. Its empty Cookie header shows the session text
  // did not travel across the redirect.
  ASSERT_EQ(other->Requests().size(), 1u);
  EXPECT_EQ(other->Requests()[0].Header("Cookie"), "");
}

// A body past the cap fails the request: nothing is handed out and nothing merged.
TEST(WinInetRequest, AnswersPastTheCapFail) {
  struct Case {
    size_t cap;
    size_t size;
    bool whole;
  };
  // A body exactly at the cap is returned whole and its cookie merged. One byte more yields an
  // empty result and the original "a=1", for both the default cap and a cap of 100.
  for (const Case& c : {Case{kMaxAnswerBytes, kMaxAnswerBytes, true}, Case{kMaxAnswerBytes, kMaxAnswerBytes + 1, false},
                        Case{100, 100, true}, Case{100, 101, false}}) {
    SCOPED_TRACE(std::to_string(c.cap) + " " + std::to_string(c.size));
    const std::string body(c.size, 'v');
    auto server = StartAnsweringServer(
        [body](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {"Set-Cookie: k=1"}, body); });
    Text cookie = "a=1";
    PlainCookies cookies(cookie);
    WinInetRequestParams p;
    p.url = server->Url("/version1.txt");
    p.cookies = &cookies;
    p.maxBodyBytes = c.cap;
    EXPECT_EQ(HttpRequestWinInet(p).size(), c.whole ? c.size : 0u);
    EXPECT_EQ(cookie, c.whole ? "k=1; a=1" : "a=1");
  }
}

// With the process-wide time-outs at one second, no server keeps a request beyond them.
TEST(WinInetRequest, HostileServersEndWithinTheTimeOuts) {
  using test::Hostile;
  // WinINet takes these options as 4-byte values, and the null handle makes them apply to the
  // whole process.
  std::uint32_t oneSecond = 1000, standard = 60000;
  for (std::uint32_t option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    ASSERT_TRUE(InternetSetOptionA(nullptr, option, &oneSecond, 4));
  struct Case {
    const char* name;
    Hostile how;
    Bytes body;
    double withinSeconds;
  };
  // withinSeconds is each case's time limit. A body of "*" means any text made only of 'a' and
  // 'b', as a drip server may deliver a partial run.
  const Case cases[] = {
      {"endless body", Hostile::kEndlessBody, "", 3},
      {"drip", Hostile::kDrip, "*", 4.5},
      {"endless redirect body", Hostile::kEndlessRedirectBody, "done", 2},
      {"stall mid-body", Hostile::kStallMidBody, "0123456789", 2},
  };
  std::vector<std::unique_ptr<RawHttpServer>> servers;
  for (const Case& c : cases) servers.push_back(test::StartHostileServer(c.how));
  // Each thread writes only its own index, so the shared vectors need no lock while the threads
  // run.
  std::vector<Bytes> bodies(std::size(cases));
  std::vector<double> seconds(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i) {
    threads.emplace_back([&, i] {
      WinInetRequestParams p;
      p.url = servers[i]->Url("/");
      // The cap is 1048576 bytes.
      p.maxBodyBytes = 1 << 20;
      const auto start = std::chrono::steady_clock::now();
      bodies[i] = HttpRequestWinInet(p);
      seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  // JoinWithin bounds the wait, so a hung request fails the test instead of blocking it.
  for (auto& t : threads) test::JoinWithin(t, "a request thread");
  // The time-outs are restored before the results are checked, so later tests get the 60000 ms
  // values back.
  for (std::uint32_t option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(nullptr, option, &standard, 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].body == "*")
      EXPECT_EQ(bodies[i].find_first_not_of("ab"), Bytes::npos);
    else
      EXPECT_EQ(bodies[i], cases[i].body);
    EXPECT_LT(seconds[i], cases[i].withinSeconds);
  }
}

TEST(WinInetRequest, HttpThroughTheNamedProxy) {
  auto origin = StartAnsweringServer([](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "proxied"); });
  test::ForwardProxy proxy;
  WinInetRequestParams p;
  p.url = origin->Url("/f.txt");
  p.proxy = proxy.Address();
  EXPECT_EQ(HttpRequestWinInet(p), "proxied");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The proxy receives the absolute URL in the request line, which is how a forward proxy is
  // addressed.
  EXPECT_EQ(proxy.Requests()[0].RequestLine(), "GET " + origin->Url("/f.txt") + " HTTP/1.1");
}

// The proxy named for an http URL serves http only: a redirect to https goes direct.
TEST(WinInetRequest, ProxyOfAnHttpUrlServesNoHttpsHop) {
  // The test certificates let the https hop succeed. An empty directory means they could not be
  // made, and the test stops.
  test::TestCertificates certs = test::TestCertificates::Make();
  ASSERT_FALSE(certs.dir.empty());
  auto secure = StartAnsweringServer([](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "direct"); },
                                     &certs.server);
  const std::string secureUrl = "https://localhost:" + std::to_string(secure->port()) + "/s";
  auto plain = StartAnsweringServer(
      [secureUrl](const RawRequest&) { return HttpResponse("HTTP/1.1 302 Found", {"Location: " + secureUrl}, ""); });
  test::ForwardProxy proxy;
  // Points SSL_CERT_FILE at the test CA for the https hop. It is unset and the files are removed
  // before the assertions, so a failure leaves nothing behind.
  setenv("SSL_CERT_FILE", certs.caFile.c_str(), 1);
  WinInetRequestParams p;
  p.url = plain->Url("/p");
  p.proxy = proxy.Address();
  EXPECT_EQ(HttpRequestWinInet(p), "direct");
  unsetenv("SSL_CERT_FILE");
  certs.Remove();
  // The proxy saw only the plain hop. The redirect to https went straight to the secure server.
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].RequestLine(), "GET " + plain->Url("/p") + " HTTP/1.1");
}

TEST(WinInetRequest, FailuresGiveAnEmptyBodyAndKeepTheCookieText) {
  int closedPort;
  { closedPort = RawHttpServer([](RawConnection&) {}).port(); }
  // The URLs use an unresolvable .invalid host, ports 99999 and 65536 beyond the TCP range, an
  // empty URL, a space in the host and the closed port. Each must give an empty body and leave the
  // cookie text untouched.
  for (std::string url : {std::string("http://nonexistent.invalid/x"), std::string("http://127.0.0.1:99999/"),
                          std::string("http://127.0.0.1:65536/"), std::string(""), std::string("http://a b/"),
                          "http://127.0.0.1:" + std::to_string(closedPort) + "/"}) {
    SCOPED_TRACE(url);
    Text cookie = "keep=1";
    PlainCookies cookies(cookie);
    WinInetRequestParams p;
    p.url = url;
    p.cookies = &cookies;
    EXPECT_EQ(HttpRequestWinInet(p), "");
    EXPECT_EQ(cookie, "keep=1");
  }
}

TEST(WinInetRequest, CutOffBodyAndSilentServerEndWithWhatArrived) {
  RawHttpServer cut([](RawConnection& c) {
    RawRequest r;
    c.ReadRequest(r);
    // The server promises 50000 bytes, sends 3000, and then closes the connection.
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + std::string(3000, 'z'));
  });
  WinInetRequestParams p;
  p.url = cut.Url("/");
  // A body cut short is returned as far as it arrived, not discarded.
  EXPECT_EQ(HttpRequestWinInet(p), std::string(3000, 'z'));

  std::uint32_t oneSecond = 1000, standard = 60000;
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &oneSecond, 4));
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_SEND_TIMEOUT, &oneSecond, 4));
  // This server reads until the client closes and never answers, so only the one-second receive
  // time-out ends the request.
  RawHttpServer silent([](RawConnection& c) {
    RawRequest r;
    c.ReadRequest(r);
    while (!c.ReadSome().empty()) {
    }
  });
  WinInetRequestParams q;
  q.url = silent.Url("/");
  EXPECT_EQ(HttpRequestWinInet(q), "");
  // When no header arrives, responseHeaders holds 5000 spaces.
  EXPECT_EQ(q.responseHeaders, Text(5000, ' '));
  // Restores the send and receive time-outs for the tests that follow.
  InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &standard, 4);
  InternetSetOptionA(nullptr, INTERNET_OPTION_SEND_TIMEOUT, &standard, 4);
}

}  // namespace
}  // namespace tsly
