#pragma once
// What the two request routines share: the method numbers and the cap on an answer's body. The
// routines themselves: web/winhttp_request.h (every site call) and web/wininet_request.h (the
// maker's files, the main-site sign-in).
#include <cstddef>

namespace tsly {

// No answer of the site comes near this; a larger body ends the request as failed.
inline constexpr size_t kMaxAnswerBytes = 16u << 20;

// 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; anything else is GET.
using HttpMethod = int;
inline const char* HttpMethodVerb(HttpMethod method) {
  static const char* const kVerbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return method >= 0 && method <= 7 ? kVerbs[method] : "GET";
}

}  // namespace tsly
