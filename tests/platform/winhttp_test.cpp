/*
 * Tests the HTTP client functions that carry the WinHttp names, running them against local servers
 * from the test support code: redirect limits, time-out handling, request-line escaping and the
 * checks made on handles and arguments, plus the header-line, proxy-list and URL parsers beside
 * them. RunExchange makes one GET in the order these functions require (session, connection,
 * request, optional feature and time-out settings, send, receive, then status, raw headers and
 * body) and closes the three handles in reverse. It records how far the request got, so a case can
 * tell a refused send from a failed receive.
 */
#include "platform/winhttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/http_text.h"
#include "platform/proxy_list.h"
#include "support/test_http_server.h"
#include "support/scoped_env.h"

namespace tsly {
namespace {

using test::HttpResponse;
using test::RawRequest;
using test::StartAnsweringServer;

// One request through the raw functions; the status code, or 0 when a stage failed.
struct Exchange {
  bool sent = false, received = false;
  int status = 0;
  std::string headers, body;
};

// disable is a feature mask passed through WINHTTP_OPTION_DISABLE_FEATURE; a null timeoutMs leaves
// the request's default time-outs.
Exchange RunExchange(const std::u16string& host, int port, const std::u16string& path, bool secure = false,
             std::uint32_t disable = 0, const int* timeoutMs = nullptr) {
  Exchange e;
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, host.c_str(), static_cast<std::uint16_t>(port), 0);
  HINTERNET request = WinHttpOpenRequest(connection, u"GET", path.c_str(), nullptr, nullptr, nullptr,
                                         secure ? WINHTTP_FLAG_SECURE : 0);
  if (disable) WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, 4);
  if (timeoutMs) {
    EXPECT_TRUE(WinHttpSetTimeouts(request, *timeoutMs, *timeoutMs, *timeoutMs, *timeoutMs));
  }
  e.sent = WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0);
  e.received = e.sent && WinHttpReceiveResponse(request, nullptr);
  if (e.received) {
    std::uint32_t status = 0, size = 4;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size, nullptr);
    e.status = static_cast<int>(status);
    size = 0;
    // With no buffer the query must fail while setting size to the bytes needed, terminating zero
    // unit included.
    EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &size, nullptr));
    std::u16string raw(size / 2, u'\0');
    EXPECT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, raw.data(), &size, nullptr));
    EXPECT_EQ(size, (raw.size() - 1) * 2);  // the zero unit is not counted on success
    // Each UTF-16 unit is cut to one char, which keeps ASCII header text unchanged; the zero unit
    // is left out.
    e.headers.assign(raw.begin(), raw.end() - 1);
    std::uint32_t available = 0, read = 0;
    // Reads until nothing is available or a read fails, appending only the bytes actually read.
    while (WinHttpQueryDataAvailable(request, &available) && available > 0) {
      std::string piece(available, '\0');
      if (!WinHttpReadData(request, piece.data(), available, &read)) break;
      e.body.append(piece, 0, read);
    }
  }
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return e;
}

TEST(WinHttpStandIn, RedirectsFollowUpToTheLimitAndNeverFromHttpsToHttp) {
  auto server = StartAnsweringServer([](const RawRequest& r) {
    std::string line = r.RequestLine();
    // Each answer redirects to the next lower number, so "/10" means ten redirects before the 200.
    int n = std::atoi(line.c_str() + line.find('/') + 1);  // "/<n>": n more redirects to go
    if (n > 0) return HttpResponse("HTTP/1.1 302 Found", {"Location: /" + std::to_string(n - 1)}, "hop");
    return HttpResponse("HTTP/1.1 200 OK", {"X-Final: yes"}, "end");
  });
  int port = server->port();
  Exchange ten = RunExchange(u"127.0.0.1", port, u"/10");
  EXPECT_EQ(ten.status, 200);
  EXPECT_EQ(ten.body, "end");
  EXPECT_EQ(ten.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);  // the last response's block only
  EXPECT_EQ(ten.headers.find("302"), std::string::npos);
  // Eleven redirects are one too many: the send goes through but receiving fails, so the limit is
  // ten.
  Exchange eleven = RunExchange(u"127.0.0.1", port, u"/11");
  EXPECT_TRUE(eleven.sent);
  EXPECT_FALSE(eleven.received);
  // With redirects disabled the first 302 and its body come back as the answer.
  Exchange kept = RunExchange(u"127.0.0.1", port, u"/3", false, WINHTTP_DISABLE_REDIRECTS);
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.body, "hop");

  test::TestCertificates certs = test::TestCertificates::Make();
  ASSERT_FALSE(certs.dir.empty());
  std::string plainUrl = server->Url("/0");
  auto secure = StartAnsweringServer(
      [plainUrl](const RawRequest&) { return HttpResponse("HTTP/1.1 301 Moved", {"Location: " + plainUrl}, "to http"); },
      &certs.server);
  test::ScopedEnv env;
  // SSL_CERT_FILE makes the TLS layer trust the test CA, so the HTTPS server's certificate is
  // accepted.
  env.Set("SSL_CERT_FILE", certs.caFile);
  Exchange down = RunExchange(u"localhost", secure->port(), u"/", true);
  env.Unset("SSL_CERT_FILE");
  certs.Remove();
  // The redirect to plain HTTP is not followed; the 301 itself is the answer.
  EXPECT_EQ(down.status, 301);
  EXPECT_EQ(down.body, "to http");
}

TEST(WinHttpStandIn, AnyAcceptedTimeOutStillLetsAnAnswerThrough) {
  // Resolve and connect add up: the largest values must not wrap into a negative time-out.
  auto server = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "ok"); });
  // Besides the two largest values, 0 and -1 are accepted values too and must not block or cut
  // short the answer.
  for (int ms : {INT_MAX, 2147483000, 1000, 0, -1}) {
    Exchange e = RunExchange(u"127.0.0.1", server->port(), u"/", false, 0, &ms);
    EXPECT_EQ(e.status, 200) << ms;
    EXPECT_EQ(e.body, "ok") << ms;
  }
}

// Connecting has its own bound: a peer that never takes the connection ends the request after
// the connect time-out, not after the resolve and connect time-outs together.
TEST(WinHttpStandIn, ConnectIsBoundedByItsOwnTimeOut) {
  // A listener whose queue is full and that never accepts: a further connect hangs.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port stays 0, so bind picks a free port, which getsockname reads back.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t length = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets let these connects return at once while they fill the queue.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", ntohs(addr.sin_port), 0);
  HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
  // The arguments are resolve, connect, send and receive time-outs; only connect is short, at 1000
  // ms.
  ASSERT_TRUE(WinHttpSetTimeouts(request, 20000, 1000, 20000, 20000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ending after about one second, well before 20, shows the connect time-out alone bounded the
  // wait.
  EXPECT_GT(seconds, 0.9);
  EXPECT_LT(seconds, 5);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST(WinHttpStandIn, RequestLineEscapesBlanksAndNonAsciiAsUtf8) {
  auto server = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "ok"); });
  Exchange e = RunExchange(u"127.0.0.1", server->port(), u"/a b/\u4E2D?q=%41\t");
  EXPECT_EQ(e.status, 200);
  ASSERT_EQ(server->Requests().size(), 1u);
  // The blank and tab become %20 and %09, the non-ASCII character its percent-encoded UTF-8 bytes,
  // and the %41 already in the query stays as it was.
  EXPECT_EQ(server->Requests()[0].RequestLine(), "GET /a%20b/%E4%B8%AD?q=%41%09 HTTP/1.1");
}

TEST(WinHttpStandIn, HeaderLinesAreAllCheckedBeforeAnyIsTaken) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> taken;
  };
  // Lone CR or LF, NUL bytes, and names that are empty or hold blanks, parentheses or non-ASCII
  // bytes fail the whole text.
  const Case cases[] = {
      {"A: 1\r\nB-c: 2\r\n", true, {"A: 1", "B-c: 2"}},
      {"\r\n\r\nA:\r\n", true, {"A:"}},  // empty lines skipped, an empty value kept
      {"", true, {}},
      {"X: a:b\r\nY: (x) \xB0\xA1", true, {"X: a:b", "Y: (x) \xB0\xA1"}},  // the value may hold anything
      {"A: 1\r\nno colon", false, {}},
      {": 1", false, {}},
      {"A B: 1", false, {}},
      {"A(: 1", false, {}},
      {"\xB0\xA1: 1", false, {}},
      {"A: 1\rB: 2", false, {}},
      {"A: 1\nB: 2", false, {}},
      {std::string("A: 1\0", 5), false, {}},
      {std::string("A\0: 1", 5), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Lines start with one entry so the case can show that failing text adds nothing, while
    // passing text only appends.
    std::vector<std::string> lines = {"Kept: 0"};
    EXPECT_EQ(http_text::ParseHeaderLines(c.text, lines), c.ok);
    std::vector<std::string> expected = {"Kept: 0"};
    expected.insert(expected.end(), c.taken.begin(), c.taken.end());
    EXPECT_EQ(lines, expected);
  }
}

TEST(WinHttpStandIn, HandlesAndArgumentsAreChecked) {
  EXPECT_FALSE(WinHttpCloseHandle(nullptr));
  EXPECT_EQ(WinHttpConnect(nullptr, u"h", 80, 0), nullptr);
  // A named proxy with no proxy name, and an unknown access type, give no session.
  EXPECT_EQ(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, u"", nullptr, 0), nullptr);
  EXPECT_EQ(WinHttpOpen(nullptr, 7, u"", nullptr, 0), nullptr);
  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  ASSERT_NE(session, nullptr);
  // An empty host or one holding a blank is refused.
  EXPECT_EQ(WinHttpConnect(session, u"", 80, 0), nullptr);
  EXPECT_EQ(WinHttpConnect(session, u"a b", 80, 0), nullptr);
  HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", 1, 0);
  EXPECT_EQ(WinHttpOpenRequest(connection, u"GE T", u"/", nullptr, nullptr, nullptr, 0), nullptr);
  HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(request, nullptr);
  // A session is no request: request functions refuse it.
  EXPECT_FALSE(WinHttpSetTimeouts(session, 1, 1, 1, 1));
  EXPECT_FALSE(WinHttpSetTimeouts(request, -2, 1, 1, 1));
  EXPECT_TRUE(WinHttpSetTimeouts(request, 1000, 1000, 1000, 1000));
  std::uint32_t one = 1;
  // An unknown option number and a value of the wrong size, 2 bytes instead of 4, are both
  // refused.
  EXPECT_FALSE(WinHttpSetOption(request, 12345, &one, 4));
  EXPECT_FALSE(WinHttpSetOption(request, WINHTTP_OPTION_ENABLE_FEATURE, &one, 2));
  EXPECT_FALSE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, 2, u"u", u"p", nullptr));
  EXPECT_FALSE(WinHttpReceiveResponse(request, nullptr));  // nothing sent yet
  std::uint32_t n = 0;
  EXPECT_FALSE(WinHttpQueryDataAvailable(request, &n));
  EXPECT_TRUE(WinHttpCloseHandle(request));
  EXPECT_TRUE(WinHttpCloseHandle(connection));
  EXPECT_TRUE(WinHttpCloseHandle(session));
}

TEST(WinHttpStandIn, NamedProxyListServesItsSchemes) {
  // An entry "scheme=host:port" serves only its scheme, an entry without a scheme serves any, and
  // entries are separated by ';'.
  EXPECT_EQ(ProxyForScheme("http=127.0.0.1:8888", "http"), "127.0.0.1:8888");
  EXPECT_EQ(ProxyForScheme("http=127.0.0.1:8888", "https"), "");
  EXPECT_EQ(ProxyForScheme("127.0.0.1:8888", "https"), "127.0.0.1:8888");
  EXPECT_EQ(ProxyForScheme("https=a:1;http=b:2", "http"), "b:2");
}

TEST(WinHttpStandIn, CrackUrlGivesThePartsAsPointers) {
  std::u16string url = u"HTTPS://User:Pw@Example.COM:8443/p/q?x=1#f";
  URL_COMPONENTS c;
  c.dwStructSize = 60;
  // A nonzero length asks for that part as a pointer into url plus its length.
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = 0xFFFFFFFF;
  ASSERT_TRUE(WinHttpCrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), 0, &c));
  // The scheme is matched regardless of case, while the host keeps its case.
  EXPECT_EQ(c.nScheme, INTERNET_SCHEME_HTTPS);
  EXPECT_EQ(c.nPort, 8443);
  EXPECT_EQ(std::u16string(c.lpszHostName, c.dwHostNameLength), u"Example.COM");
  EXPECT_EQ(std::u16string(c.lpszUrlPath, c.dwUrlPathLength), u"/p/q");
  EXPECT_EQ(std::u16string(c.lpszExtraInfo, c.dwExtraInfoLength), u"?x=1#f");
  EXPECT_EQ(c.lpszUserName, nullptr);  // not asked for
  std::u16string plain = u"http://h";
  URL_COMPONENTS d;
  d.dwHostNameLength = d.dwUrlPathLength = 0xFFFFFFFF;
  // A length of 0 makes the function read up to the terminating zero.
  ASSERT_TRUE(WinHttpCrackUrl(plain.c_str(), 0, 0, &d));
  EXPECT_EQ(d.nPort, 80);
  EXPECT_EQ(d.dwUrlPathLength, 0u);
}


}  // namespace
}  // namespace tsly
