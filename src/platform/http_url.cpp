/*
 * Converts between URL text and Target through libcurl's URL API, and builds the two strings the
 * transfer needs: an origin key that always spells out the port and a URL that leaves a default
 * port out. ParseUrl also resolves a relative Location against a base, and SplitUrl starts libcurl
 * before parsing.
 */
#include "platform/http_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/http_engine.h"

namespace tsly::http_engine {

int DefaultPort(bool secure) { return secure ? 443 : 80; }

std::string OriginOf(const Target& t) {
  std::string host = t.host;
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return (t.secure ? "https://" : "http://") + host + ":" +
         std::to_string(t.port ? t.port : DefaultPort(t.secure));
}

std::string UrlOf(const Target& t) {
  std::string url = t.secure ? "https://" : "http://";
  url += t.host;
  if (t.port && t.port != DefaultPort(t.secure)) {
    url += ':';
    url += std::to_string(t.port);
  }
  if (t.path.empty() || t.path[0] != '/') url += '/';
  url += t.path;
  return url;
}

bool ParseUrl(const char* url, Target& out, const char* base) {
  CURLU* u = curl_url();
  // Setting the base first and the URL second makes libcurl resolve a relative URL against the
  // base; an absolute URL replaces it.
  bool ok = !base || curl_url_set(u, CURLUPART_URL, base, 0) == CURLUE_OK;
  ok = ok && curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK;
  auto part = [&](CURLUPart which, unsigned flags, std::string& value) {
    char* p = nullptr;
    if (curl_url_get(u, which, &p, flags) != CURLUE_OK) return false;
    value = p;
    curl_free(p);
    return true;
  };
  std::string scheme, host, port, path, query;
  ok = ok && part(CURLUPART_SCHEME, 0, scheme) && part(CURLUPART_HOST, 0, host) &&
       part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port) && part(CURLUPART_PATH, 0, path);
  // A missing query is no failure: the get fails and query stays empty.
  if (ok) part(CURLUPART_QUERY, 0, query);
  curl_url_cleanup(u);
  if (!ok || (scheme != "http" && scheme != "https")) return false;
  out.secure = scheme == "https";
  out.host = host;
  out.port = std::atoi(port.c_str());
  out.path = path + (query.empty() ? "" : "?" + query);
  return true;
}

bool SplitUrl(const std::string& url, bool& secure, std::string& host, int& port, std::string& target) {
  InitLibcurl();
  Target t;
  if (!ParseUrl(url.c_str(), t)) return false;
  secure = t.secure;
  host = t.host;
  port = t.port;
  target = t.path.empty() ? "/" : t.path;
  return true;
}

}  // namespace tsly::http_engine
