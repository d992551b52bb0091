#pragma once
// The URLs of the libcurl transfer: splitting one, resolving a redirect's Location against it,
// and the origin that bounds what a cookie or a credential is for.
#include <string>

namespace tsly::http_engine {

struct Target {
  bool secure = false;
  std::string host;
  int port = 0;
  std::string path;  // path and query
};

int DefaultPort(bool secure);
// Scheme, host (in any case) and port: the bounds of what a cookie or a credential is for.
std::string OriginOf(const Target& t);
std::string UrlOf(const Target& t);
// Splits a URL (relative to `base` when given) into its parts; false when it is no http(s) URL.
bool ParseUrl(const char* url, Target& out, const char* base = nullptr);

// Splits an absolute http(s) URL; false for any other.
bool SplitUrl(const std::string& url, bool& secure, std::string& host, int& port, std::string& target);

}  // namespace tsly::http_engine
