#include "site/http_read_file.h"

#include <curl/curl.h>

namespace tsly {

namespace {

// A picture file; anything larger is not what the caller asked for.
constexpr size_t kMaxBytes = 16u * 1024u * 1024u;

struct Sink {
  Bytes data;
  bool overflow = false;
};

size_t Write(char* ptr, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->data.size() + n > kMaxBytes) {
    sink->overflow = true;
    return 0;
  }
  sink->data.append(ptr, n);
  return n;
}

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

Bytes HttpReadFile(const Text& url) {
  if (!HasWebScheme(url)) return Bytes();
  CURL* curl = curl_easy_init();
  if (!curl) return Bytes();
  Sink sink;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || sink.overflow) return Bytes();
  return sink.data;
}

}  // namespace tsly
