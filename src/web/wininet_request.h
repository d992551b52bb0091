#pragma once
// The WinINet request routine: the maker's files and the main-site sign-in.
#include "runtime/text.h"
#include "web/cookie_variable.h"
#include "web/http_request.h"

namespace tsly {

// The agent of a WinINet request whose header lines name none; the program's other WinINet
// reads (the maker's files, pictures) go out under it too.
inline constexpr const char* kWinInetUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// One request through WinINet: it may send raw bytes and has no credentials, time-out or status
// text; the response body is the return value.
struct WinInetRequestParams : HttpRequestParams {
  Bytes postBytes;
  Text proxy;
  bool mergeCookies = true;
  // A body longer than this fails the request: the empty byte set, nothing written.
  size_t maxBodyBytes = kMaxAnswerBytes;
  bool bodyCut = false;                // out: the body broke off before its end
};

// Cookies that another host set at the end of a redirect are not merged into the caller's.
Bytes HttpRequestWinInet(WinInetRequestParams& params);

// The text after a header line's first ":", without the blanks around it.
Text TextAfterColon(const Text& text);

}  // namespace tsly
