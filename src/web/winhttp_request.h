#pragma once
// The WinHTTP request routine, which every site call goes through.
#include "runtime/text.h"
#include "web/cookie_variable.h"
#include "web/http_request.h"

namespace tsly {

class WinHttpFunctions;

// One request and what came back: inputs are read, outputs are written back into the struct.
struct WinHttpRequestParams : HttpRequestParams {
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
// The same through the WinHTTP functions it is handed, so a caller can put others in their place.
Text HttpRequestWinHttp(WinHttpRequestParams& params, WinHttpFunctions& winhttp);

// The text as UTF-16LE units ended by a zero unit (cut when withoutTerminator); "" gives no bytes.
Bytes GbkToUtf16(const Text& text, bool withoutTerminator = false);
// UTF-16LE units back to code page 936 text, up to the first zero unit.
Text Utf16ToGbk(const Bytes& utf16);

}  // namespace tsly
