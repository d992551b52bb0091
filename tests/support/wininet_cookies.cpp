/*
 * Empties the shared cookie store: a temporary curl handle joins it and issues libcurl's "ALL"
 * cookie-list command, which erases every cookie.
 */
#include "support/wininet_cookies.h"

#include <curl/curl.h>

#include "platform/http_cookies.h"

namespace tsly::test {

void EmptyWinInetCookieStore() {
  CURL* curl = curl_easy_init();
  // Without a handle the store is left as it was, with no error reported.
  if (!curl) return;
  curl_easy_setopt(curl, CURLOPT_SHARE, http_engine::SharedCookieStore());
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(curl);
}

}  // namespace tsly::test
