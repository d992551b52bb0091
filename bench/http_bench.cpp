// 1,000 sequential GETs of a small JSON body from a loopback server: HttpRequestWinHttp against
// plain libcurl sending the same request with one easy handle per request (the routine opens one
// session per call too).
// Usage: http_bench [requests, default 1000] [rounds, default 5]
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "web/cookie_variable.h"
#include "web/winhttp_request.h"

namespace {

const char kBody[] = "{\"code\":0,\"message\":\"0\",\"ttl\":1,\"data\":{\"isLogin\":true,\"uname\":\"bench\"}}";

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The same GET on the wire: the routine's header lines and the cookie.
curl_slist* SameHeaderLines() {
  static curl_slist* lines = [] {
    curl_slist* l = nullptr;
    for (const char* line : {"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
                             "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: gbk, GB2312",
                             "Accept-Language: zh-cn", "Cache-Control: no-cache",
                             "Cookie: SESSDATA=x; bili_jct=y"})
      l = curl_slist_append(l, line);
    return l;
  }();
  return lines;
}

void CurlGet(const std::string& url) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, SameHeaderLines());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK || body != kBody) std::abort();
  curl_easy_cleanup(curl);
}

void RoutineGet(const std::string& url, tsly::GuardedText& cookies) {
  tsly::WinHttpRequestParams p;
  p.url = url;
  p.cookies = &cookies;
  if (tsly::HttpRequestWinHttp(p) != kBody) std::abort();
}

using Clock = std::chrono::steady_clock;

// One round: the requests of both kinds alternate, so a busy machine slows both alike.
std::pair<double, double> Round(const std::string& url, int requests) {
  tsly::GuardedText cookies("SESSDATA=x; bili_jct=y");
  Clock::duration routine{}, plain{};
  for (int i = 0; i < requests; ++i) {
    // Which goes first alternates too: a request right after another pays for its close.
    for (int k = 0; k < 2; ++k) {
      auto t0 = Clock::now();
      if ((i + k) % 2 == 0)
        RoutineGet(url, cookies);
      else
        CurlGet(url);
      ((i + k) % 2 == 0 ? routine : plain) += Clock::now() - t0;
    }
  }
  return {std::chrono::duration<double>(routine).count(), std::chrono::duration<double>(plain).count()};
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  httplib::Server server;
  server.Get("/x/web-interface/nav", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kBody, "application/json; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x/web-interface/nav";

  Round(url, 50);  // warm-up
  std::vector<std::pair<double, double>> results;
  for (int r = 0; r < rounds; ++r) results.push_back(Round(url, requests));
  std::sort(results.begin(), results.end(), [](const auto& x, const auto& y) {
    return x.first / x.second < y.first / y.second;
  });
  auto [a, b] = results[results.size() / 2];  // the round with the median ratio
  std::printf("%d sequential GETs, the round of median ratio among %d\n", requests, rounds);
  std::printf("  HttpRequestWinHttp: %.3f s (%.1f us per request)\n", a, a * 1e6 / requests);
  std::printf("  plain libcurl:      %.3f s (%.1f us per request)\n", b, b * 1e6 / requests);
  std::printf("  ratio: %.3fx (target <= 1.1x)\n", a / b);
  server.stop();
  serving.join();
  return 0;
}
