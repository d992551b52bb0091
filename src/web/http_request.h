#pragma once
// What the two request routines share: the method numbers, the cap on an answer's body and the
// parameters both take first. The routines themselves: web/winhttp_request.h (every site call) and
// web/wininet_request.h (the maker's files, the main-site sign-in).
#include <cstddef>

#include "runtime/text.h"
#include "web/cookie_variable.h"

namespace tsly {

// No answer of the site comes near this; a larger body ends the request as failed.
inline constexpr size_t kMaxAnswerBytes = 16u << 20;

// The numbers are the ones the callers' method parameter has always used; a number outside them
// (cast from elsewhere) is sent as GET.
enum class HttpMethod { kGet = 0, kPost, kHead, kPut, kOptions, kDelete, kTrace, kConnect };
inline HttpMethod KnownHttpMethod(HttpMethod method) {
  const int n = static_cast<int>(method);
  return n >= 0 && n <= 7 ? method : HttpMethod::kGet;
}
inline const char* HttpMethodVerb(HttpMethod method) {
  static const char* const kVerbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return kVerbs[static_cast<int>(KnownHttpMethod(method))];
}

// The parameters both routines begin with, in their order. `cookies` == nullptr means "not
// given".
struct HttpRequestParams {
  Text url;
  HttpMethod method = HttpMethod::kGet;
  Text postText;
  CookieVariable* cookies = nullptr;   // in and out
  Text receivedCookies;                // out
  Text extraHeaders;
  Text responseHeaders;                // out
  bool noRedirect = false;
};

}  // namespace tsly
