#pragma once
// The two request routines every site call and every maker-server file goes through.
#include <optional>

#include "runtime/text.h"
#include "web/cookie_variable.h"

namespace tsly {

class WinHttpFunctions;

// No answer of the site comes near this; a larger body ends the request as failed.
inline constexpr size_t kMaxAnswerBytes = 16u << 20;

// 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; anything else is GET.
using HttpMethod = int;
const char* HttpMethodVerb(HttpMethod method);

// One request and what came back: inputs are read, outputs are written back into the struct.
// `cookies` == nullptr means "not given".
struct WinHttpRequestParams {
  Text url;
  HttpMethod method = 0;
  Text postText;
  CookieVariable* cookies = nullptr;   // in and out
  Text receivedCookies;                // out
  Text extraHeaders;
  Text responseHeaders;                // out
  bool noRedirect = false;
  Text serverUser;
  Text serverPassword;
  Text proxy;
  Text proxyUser;
  Text proxyPassword;
  int timeoutSeconds = 0;              // below 1: 30 seconds
  Text redirectLocation;               // out
  Text statusText;                     // out: status code and reason, or a numbered error text
  Bytes responseBytes;                 // out
  bool mergeCookies = true;
  // A body longer than this fails the request with the read-failure text and nothing else.
  size_t maxBodyBytes = kMaxAnswerBytes;
};

// A body cut short (closed or stalled before its end) keeps the read-failure text in
// `statusText` and returns what arrived. Cookies that another host set at the end of a redirect
// are not merged into the caller's.
Text HttpRequestWinHttp(WinHttpRequestParams& params);
// The same through the WinHTTP functions it is handed (the tests hand in some that fail).
Text HttpRequestWinHttp(WinHttpRequestParams& params, WinHttpFunctions& winhttp);

// The text as UTF-16LE units ended by a zero unit (cut when withoutTerminator); "" gives no bytes.
Bytes GbkToUtf16(const Text& text, bool withoutTerminator = false);
// UTF-16LE units back to code page 936 text, up to the first zero unit.
Text Utf16ToGbk(const Bytes& utf16);

// The agent of a WinINet request whose header lines name none; the program's other WinINet
// reads (the maker's files, pictures) go out under it too.
inline constexpr const char* kWinInetUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// One request through WinINet: it may send raw bytes and has no credentials, time-out or status
// text; the response body is the return value.
struct WinInetRequestParams {
  Text url;
  HttpMethod method = 0;
  Text postText;
  CookieVariable* cookies = nullptr;   // in and out
  Text receivedCookies;                // out
  Text extraHeaders;
  Text responseHeaders;                // out
  bool noRedirect = false;
  Bytes postBytes;
  Text proxy;
  bool mergeCookies = true;
  // A body longer than this fails the request: the empty byte set, nothing written.
  size_t maxBodyBytes = kMaxAnswerBytes;
  bool bodyCut = false;                // out: the body broke off before its end
};

// Cookies that another host set at the end of a redirect are not merged into the caller's.
Bytes HttpRequestWinInet(WinInetRequestParams& params);

// Host of a URL, lower-cased: without options the name alone; keepPort keeps ":port";
// rootDomain keeps the last labels; labelCount counts labels from the right.
Text GetUrlHost(const Text& url, bool rootDomain = false, bool keepPort = false,
                std::optional<int> labelCount = std::nullopt);
int GetUrlPort(const Text& url);
// Whether two URLs name the same scheme, host (ignoring case) and port: cookies that one sets
// are for the other.
bool SameOrigin(const Text& a, const Text& b);
Text GetUrlPath(const Text& url);
Text TextAfterColon(const Text& text);

}  // namespace tsly
