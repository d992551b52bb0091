/*
 * Exercises the WinInet-style HTTP functions from platform/wininet.h against local test servers.
 * Each test opens a session handle and derives URL, connection or request handles from it, then
 * sends or opens a request. It then queries headers with HttpQueryInfoA and drains the body with
 * InternetReadFile until a read reports zero bytes. Closing the session is expected to free every
 * handle opened under it, so most tests close only the session. The cases cover ranged downloads,
 * 32-bit clamping of Content-Length, request-line escaping, reads that return data as it arrives,
 * redirect flags and the rejection of bad arguments.
 */
#include "platform/wininet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/test_http_server.h"
#include "support/scoped_env.h"

namespace tsly {
namespace {

using test::HttpResponse;
using test::RawRequest;
using test::StartAnsweringServer;

TEST(WinInetStandIn, OpenUrlWithARangeAndTheContentLengthNumber) {
  std::string file(10000, 'f');
  // The server answers 206 with the file's tail, starting at the offset named in the Range header.
  // For "bytes=4000-" that is the 10000-byte file from index 4000 on, 6000 bytes.
  auto server = StartAnsweringServer([file](const RawRequest& r) {
    std::string range = r.Header("Range");  // "bytes=N-"
    // strtoul reads the digits after '=' and stops at the '-', so "bytes=4000-" yields 4000.
    size_t from = std::strtoul(range.substr(range.find('=') + 1).c_str(), nullptr, 10);
    return HttpResponse("HTTP/1.1 206 Partial Content", {}, file.substr(from));
  });
  HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  // The Range header has no blank after its colon and the text has no final CRLF, yet the check on
  // the recorded request below expects the server to see exactly "bytes=4000-".
  std::string headers = "Accept: */*\r\nUser-Agent: x\r\nRange:bytes=4000-";
  // The header length is passed explicitly as the string's byte count, not left to a terminating
  // zero.
  HINTERNET url = InternetOpenUrlA(session, server->Url("/tsly/app").c_str(), headers.c_str(),
                                   static_cast<std::uint32_t>(headers.size()), 0x84000100, 0);
  ASSERT_NE(url, nullptr);
  // size starts at 4, the byte size of the 32-bit number that HTTP_QUERY_FLAG_NUMBER asks to be
  // written into length.
  std::uint32_t length = 0, size = 4;
  ASSERT_TRUE(HttpQueryInfoA(url, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH, &length, &size, nullptr));
  // The reported length is that of the partial body, 10000 - 4000 = 6000, not the whole file's.
  EXPECT_EQ(length, 6000u);
  EXPECT_EQ(server->Requests()[0].Header("Range"), "bytes=4000-");
  EXPECT_EQ(server->Requests()[0].Header("User-Agent"), "x");
  std::uint32_t rawSize = 0;
  // A null buffer makes the call fail and report in rawSize the size it needs; the string is then
  // allocated at that size.
  EXPECT_FALSE(HttpQueryInfoA(url, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &rawSize, nullptr));
  std::string raw(rawSize, '\0');
  ASSERT_TRUE(HttpQueryInfoA(url, HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &rawSize, nullptr));
  // On success the size written back leaves out the terminating zero, so it is one less than the
  // size the failing call asked for.
  EXPECT_EQ(rawSize, raw.size() - 1);
  // rfind with position 0 tests for a prefix: the raw header block must open with the status line.
  EXPECT_EQ(raw.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u);
  std::string body;
  // The buffer is larger than the 6000-byte body, but the loop still reads until a call succeeds
  // with zero bytes, which marks the end.
  char buffer[10240];
  std::uint32_t read = 0;
  while (InternetReadFile(url, buffer, sizeof buffer, &read) && read > 0) body.append(buffer, read);
  EXPECT_EQ(body.size(), 6000u);
  // Closing the session frees the URL handle opened under it as well.
  EXPECT_TRUE(InternetCloseHandle(session));
}

// A length past 32 bits reads as the largest number, never as a wrapped small one that a size
// check would let through (4294968296 would be 1000).
TEST(WinInetStandIn, AContentLengthPast32BitsReadsAsTheLargest) {
  // Each pair is the announced header text and the number expected back. 4294967295 fits exactly,
  // 4294968296 is 2^32 + 1000, and the 23-digit value overflows even 64 bits, so the clamp has to
  // happen while parsing.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"123", 123u}, {"4294967295", 0xFFFFFFFFu}, {"4294968296", 0xFFFFFFFFu}, {"99999999999999999999999", 0xFFFFFFFFu}};
  for (const auto& [announced, number] : cases) {
    // A std::string copy lets the lambda capture the text by value, so the handler owns it for the
    // server's lifetime.
    const std::string length = announced;
    auto server = StartAnsweringServer([length](const RawRequest&) {
      // The body is only "abc" whatever length is announced; the test reads headers only and never
      // the body.
      return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nConnection: close\r\n\r\nabc";
    });
    HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET url = InternetOpenUrlA(session, server->Url("/").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(url, nullptr) << announced;
    std::uint32_t value = 0, size = 4;
    ASSERT_TRUE(HttpQueryInfoA(url, HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_CONTENT_LENGTH, &value, &size, nullptr));
    EXPECT_EQ(value, number) << announced;
    EXPECT_TRUE(InternetCloseHandle(session));
  }
}

TEST(WinInetStandIn, RequestLineEscapesBlanksAndHighBytesAsGiven) {
  auto server = StartAnsweringServer(
      [](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "ok"); });
  // The proxy name and bypass are given as empty strings rather than null, and must still be
  // accepted for a direct session.
  HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", server->port(), "", "",
                                          INTERNET_SERVICE_HTTP, 0, 0);
  // The path's bytes travel as they are (here the code page 936 bytes D6 D0), escaped.
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/a b/\xD6\xD0?q=%41\x7F", "HTTP/1.1",
                                       nullptr, nullptr, 0, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
  ASSERT_EQ(server->Requests().size(), 1u);
  // The blank becomes %20 and the bytes D6, D0 and 7F become %D6, %D0 and %7F. The "%41" already
  // in the query is left as it is, neither decoded to "A" nor escaped again to %2541.
  EXPECT_EQ(server->Requests()[0].RequestLine(), "GET /a%20b/%D6%D0?q=%41%7F HTTP/1.1");
  EXPECT_TRUE(InternetCloseHandle(session));
}

TEST(WinInetStandIn, BodyArrivesWhileTheServerIsStillSending) {
  // The server holds the rest of the body back until the reader has seen the first part, as a
  // download must be written while it comes (and survive an interruption).
  std::atomic<bool> firstPartRead{false};
  // The handler sends the headers and 5 of the 8 announced body bytes, then waits up to 500 × 10
  // ms, 5 s, for the flag before sending the last 3.
  test::RawHttpServer server([&firstPartRead](test::RawConnection& c) {
    RawRequest r;
    c.ReadRequest(r);
    c.Write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nfirst");
    for (int i = 0; i < 500 && !firstPartRead; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.Write("end");
  });
  HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  HINTERNET url = InternetOpenUrlA(session, server.Url("/").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr);
  char buffer[64];
  std::uint32_t read = 0;
  // This read must return "first" alone. If it waited to fill 64 bytes or to reach Content-Length,
  // it would only return "firstend" once the server's 5 s wait ran out, and the check would fail.
  ASSERT_TRUE(InternetReadFile(url, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "first");
  // Lets the server send the rest of the body.
  firstPartRead = true;
  ASSERT_TRUE(InternetReadFile(url, buffer, sizeof buffer, &read));
  EXPECT_EQ(std::string(buffer, read), "end");
  // With all 8 announced bytes read, the next read succeeds with zero bytes, which marks the end
  // of the body.
  ASSERT_TRUE(InternetReadFile(url, buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  InternetCloseHandle(session);
}

TEST(WinInetStandIn, RedirectFlagsAndBadArguments) {
  test::TestCertificates certs = test::TestCertificates::Make();
  ASSERT_FALSE(certs.dir.empty());
  // The HTTPS server uses the generated test certificate; the plain server below always redirects
  // to it.
  auto secure = StartAnsweringServer([](const RawRequest&) { return HttpResponse("HTTP/1.1 200 OK", {}, "secure"); },
                                     &certs.server);
  std::string target = "https://localhost:" + std::to_string(secure->port()) + "/";
  auto plain = StartAnsweringServer([target](const RawRequest&) {
    return HttpResponse("HTTP/1.1 302 Found", {"Location: " + target}, "redirect page");
  });
  test::ScopedEnv env;
  // Points certificate verification at the generated test CA file, so the HTTPS target can be
  // verified during the redirect cases.
  env.Set("SSL_CERT_FILE", certs.caFile);
  struct Case {
    std::uint32_t flags;
    bool sent;
    std::string body;
  };
  // Without flags, sending fails on the HTTP-to-HTTPS redirect, but the 302 page can still be
  // read. IGNORE_REDIRECT_TO_HTTPS follows the redirect to the "secure" body. NO_AUTO_REDIRECT
  // succeeds and leaves the 302 page as the body.
  for (const Case& c : {Case{INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, true, "secure"},
                        Case{0, false, "redirect page"},
                        Case{INTERNET_FLAG_NO_AUTO_REDIRECT, true, "redirect page"}}) {
    SCOPED_TRACE(c.flags);
    HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    HINTERNET connection = InternetConnectA(session, "127.0.0.1", plain->port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", nullptr, nullptr, c.flags, 0);
    EXPECT_EQ(HttpSendRequestA(request, "", 0, nullptr, 0), c.sent);
    char buffer[100];
    std::uint32_t read = 0;
    EXPECT_TRUE(InternetReadFile(request, buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), c.body);
    InternetCloseHandle(session);
  }
  // The CA variable and certificate files are removed before the argument checks, which need no
  // TLS.
  env.Unset("SSL_CERT_FILE");
  certs.Remove();

  HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
  // A proxy session with an empty proxy name is refused.
  EXPECT_EQ(InternetOpenA("a", INTERNET_OPEN_TYPE_PROXY, "", "", 0), nullptr);
  // The port must fit in 0..65535, so 65536 and -1 are refused, and so is a host name containing
  // '/'.
  EXPECT_EQ(InternetConnectA(session, "h", 65536, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(InternetConnectA(session, "h", -1, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(InternetConnectA(session, "a/b", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  // Only HTTP(S) URLs open; an ftp URL is refused, and so is a null session.
  EXPECT_EQ(InternetOpenUrlA(session, "ftp://127.0.0.1/", nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(InternetOpenUrlA(nullptr, plain->Url("/").c_str(), nullptr, 0, 0, 0), nullptr);
  HINTERNET connection = InternetConnectA(session, "127.0.0.1", plain->port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", nullptr, nullptr, 0, 0);
  // A header text with a bare line feed would smuggle a line in: nothing is sent.
  EXPECT_FALSE(HttpSendRequestA(request, "X: 1\nInjected: 2", 0xFFFFFFFF, nullptr, 0));
  // read is preset to 5 to show that a failing read still resets it to 0.
  std::uint32_t read = 5;
  EXPECT_FALSE(InternetReadFile(request, nullptr, 0, &read));
  EXPECT_EQ(read, 0u);
  // Closing a null handle reports failure.
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  InternetCloseHandle(session);
  // flags is preset to a value the call should not leave, so the check below shows the call wrote
  // its output; its return value is not checked.
  std::uint32_t flags = 0xFFFF;
  InternetGetConnectedState(&flags, 0);
  EXPECT_NE(flags, 0xFFFFu);
}

}  // namespace
}  // namespace tsly
