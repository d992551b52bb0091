/*
 * Sends one HTTP request through WinINet and returns the response body, writing the raw header
 * block, the received cookies and a cut-short flag back into the params. HttpRequestWinInet opens
 * a session, then a connection, then a request handle. It builds the header lines from the
 * caller's extra headers plus defaults, sends, and reads the body in 1024-byte chunks. It then
 * reads the headers and the final URL from the request handle before closing all three handles. A
 * failure to open any handle, or a body over the limit, returns the empty byte set.
 */
#include "web/wininet_request.h"

#include <algorithm>

#include "platform/wininet.h"
#include "web/cookie_merge.h"
#include "web/text_helpers.h"
#include "web/url_parts.h"

namespace tsly {

// Splits on the first colon only: "Host: a:b" gives "a:b", and text with no colon gives "".
Text TextAfterColon(const Text& text) {
  long p = FindText(text, ":");
  if (p == -1) return "";
  return TrimBothEnds(TextMid(text, p + 1, TextLength(text)));
}

Bytes HttpRequestWinInet(WinInetRequestParams& p) {
  const HttpMethod method = KnownHttpMethod(p.method);
  const char* verb = HttpMethodVerb(method);
  const bool https = ToLowerCase(TextLeft(p.url, 8)) == "https://";

  Text agent = kWinInetUserAgent;
  // An agent named in the caller's header lines replaces the default. The appended "\r\n" lets a
  // last line that has no line end of its own still be found between the two markers.
  if (FindText(p.extraHeaders, "User-Agent:", 1, true) != -1) {
    agent = TrimBothEnds(FindTextBetween(p.extraHeaders + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) agent = TextAfterColon(p.extraHeaders);
  }

  // For a plain-http URL the proxy is passed as "http=" plus the proxy text, while an https URL
  // passes the proxy text as it stands.
  HINTERNET session =
      p.proxy.empty() ? InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "", 0)
                      : InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PROXY,
                                      (https ? p.proxy : "http=" + p.proxy).c_str(), "", 0);
  if (!session) return Bytes();
  HINTERNET connection = InternetConnectA(session, GetUrlHost(p.url).c_str(), GetUrlPort(p.url), "",
                                          "", INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) {
    InternetCloseHandle(session);
    return Bytes();
  }
  // When a cookie variable is given, INTERNET_FLAG_NO_COOKIES keeps WinINet's own cookie handling
  // out of the request, so only the variable's text goes out as cookies.
  const bool cookiesGiven = p.cookies != nullptr;
  std::uint32_t flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE;
  if (cookiesGiven) flags |= INTERNET_FLAG_NO_COOKIES;
  if (p.noRedirect) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  flags |= https ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  HINTERNET request = HttpOpenRequestA(connection, verb, GetUrlPath(p.url).c_str(), "HTTP/1.1",
                                       nullptr, nullptr, flags, 0);
  if (!request) {
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return Bytes();
  }

  // The cookie text is read once, when the request starts.
  const Text cookieText = cookiesGiven ? p.cookies->Read() : Text();
  // Defaults are added only where the caller's lines lack them. For example, extra headers of
  // "Accept: text/html" keep that Accept line and gain a Referer set to the request's own URL,
  // plus Accept-Language.
  Text headers = p.extraHeaders;
  if (headers.empty())
    headers = "Accept: */*";
  else if (FindText(headers, "Accept:") == -1)
    headers += "\r\nAccept: */*";
  if (FindText(headers, "Referer:") == -1) headers += "\r\nReferer: " + p.url;
  if (FindText(headers, "Accept-Language:") == -1) headers += "\r\nAccept-Language: zh-cn";
  if (method == HttpMethod::kPost && FindText(headers, "Content-Type:") == -1)
    headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  // A cookie text already holding "Cookie:" is appended as a whole line, while a bare "a=1; b=2"
  // becomes "Cookie: a=1; b=2".
  if (!cookieText.empty())
    headers += FindText(cookieText, "Cookie:") != -1 ? "\r\n" + cookieText : "\r\nCookie: " + cookieText;

  const auto headersLength = static_cast<std::uint32_t>(headers.size());
  bool answered = false;
  if (method == HttpMethod::kGet) {
    answered = HttpSendRequestA(request, headers.c_str(), headersLength, nullptr, 0);
  } else {
    // Non-empty postBytes win over postText. An empty body is sent as a null pointer with length
    // zero.
    const Bytes body = !p.postBytes.empty() ? p.postBytes : ToBytes(BytesToText(p.postText));
    answered = HttpSendRequestA(request, headers.c_str(), headersLength, body.empty() ? nullptr : body.data(),
                                static_cast<std::uint32_t>(body.size()));
  }

  auto close = [&] {
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
  };
  Bytes body;
  char buffer[1024];
  p.bodyCut = false;
  // The loop ends on the first read that returns zero bytes. Zero bytes from a failed call after a
  // sent request marks the body as cut, while zero from a successful call is the normal end.
  for (;;) {
    std::uint32_t read = 0;
    const bool ok = InternetReadFile(request, buffer, sizeof buffer, &read);
    if (read == 0) {
      p.bodyCut = answered && !ok;
      break;
    }
    body.append(buffer, read);
    // The size is checked after every append, so going one byte past the limit already fails. All
    // three handles are closed before the empty result is returned.
    if (body.size() > p.maxBodyBytes) {
      close();
      return Bytes();
    }
  }

  // The whole header block, whatever its size: a fixed buffer would drop every cookie of a
  // large block. A failed query leaves the blanks the block would have overwritten.
  std::uint32_t size = 0;
  // The first call, with no buffer, only reports the needed size in `size`. The string gets at
  // least one byte so that data() is writable.
  HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
  std::string block(std::max<std::uint32_t>(size, 1), '\0');
  if (size > 0 && HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &size, nullptr))
    p.responseHeaders = BytesToText(block);
  else
    p.responseHeaders = Text(5000, ' ');

  // The same two-step sizing reads the URL the request ended on after any redirects; if that read
  // fails, the URL is left empty.
  std::uint32_t urlSize = 0;
  InternetQueryOptionA(request, INTERNET_OPTION_URL, nullptr, &urlSize);
  std::string finalUrl(std::max<std::uint32_t>(urlSize, 1), '\0');
  if (!InternetQueryOptionA(request, INTERNET_OPTION_URL, finalUrl.data(), &urlSize)) finalUrl.clear();
  // Closing must wait until here, because both queries above read from the request handle.
  close();

  p.receivedCookies = CollectSetCookies(p.responseHeaders);
  // What another host set is none of this caller's cookies.
  if (!SameOrigin(BytesToText(finalUrl), p.url)) p.receivedCookies.clear();
  // Without merging, receivedCookies holds just this answer's cookies; with merging, it holds what
  // Merge returns.
  if (p.mergeCookies && cookiesGiven) p.receivedCookies = p.cookies->Merge(p.receivedCookies);
  return body;
}

}  // namespace tsly
