#include "site/http_read_file.h"

#include <cstdint>

#include "platform/wininet.h"
#include "web/wininet_request.h"

namespace tsly {
namespace {

bool HasWebScheme(const Text& url) {
  auto starts = [&url](const char* scheme) {
    const Text s(scheme);
    if (url.size() < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != s[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

Bytes HttpReadFile(const Text& url, size_t maxBytes) {
  if (!HasWebScheme(url)) return Bytes();
  // Closing the session closes the URL opened under it too.
  const InternetHandlePtr session(
      InternetOpenA(kWinInetUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return Bytes();
  // A picture comes quickly or not at all: 15 s for each wait, 45 s in all.
  const std::uint32_t waitMs = 15000;
  for (std::uint32_t option :
       {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionA(session.get(), option, &waitMs, sizeof waitMs);
  // Redirects stay within http and https, and never lead from https down to http.
  HINTERNET file = InternetOpenUrlA(session.get(), url.c_str(), nullptr, 0,
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES |
                                        INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS,
                                    0);
  if (!file) return Bytes();
  std::uint32_t status = 0, size = sizeof status;
  if (!HttpQueryInfoA(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
      status < 200 || status > 299)
    return Bytes();
  Bytes body;
  char buffer[16384];
  for (;;) {
    std::uint32_t read = 0;
    if (!InternetReadFile(file, buffer, sizeof buffer, &read)) return Bytes();  // cut short
    if (read == 0) return body;
    body.append(buffer, read);
    if (body.size() > maxBytes) return Bytes();
  }
}

}  // namespace tsly
