// 1,000 sequential GETs of a small JSON body from a loopback server: HttpRequestWinHttp against
// plain libcurl with one easy handle per request (the routine opens one session per call too).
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
#include "web/http_request.h"

namespace {

const char kBody[] = "{\"code\":0,\"message\":\"0\",\"ttl\":1,\"data\":{\"isLogin\":true,\"uname\":\"bench\"}}";

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

double CurlRound(const std::string& url, int requests) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK || body != kBody) std::abort();
    curl_easy_cleanup(curl);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RoutineRound(const std::string& url, int requests) {
  tsly::GuardedText cookies("SESSDATA=x; bili_jct=y");
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i) {
    tsly::WinHttpRequestParams p;
    p.url = url;
    p.cookies = &cookies;
    if (tsly::HttpRequestWinHttp(p) != kBody) std::abort();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  server.wait_until_ready();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x/web-interface/nav";

  RoutineRound(url, 50);  // warm-up
  CurlRound(url, 50);
  std::vector<double> routine, plain;
  for (int r = 0; r < rounds; ++r) {  // interleaved, so drift hits both alike
    routine.push_back(RoutineRound(url, requests));
    plain.push_back(CurlRound(url, requests));
  }
  std::sort(routine.begin(), routine.end());
  std::sort(plain.begin(), plain.end());
  double a = routine[routine.size() / 2], b = plain[plain.size() / 2];
  std::printf("%d sequential GETs, median of %d rounds\n", requests, rounds);
  std::printf("  HttpRequestWinHttp: %.3f s (%.1f us per request)\n", a, a * 1e6 / requests);
  std::printf("  plain libcurl:      %.3f s (%.1f us per request)\n", b, b * 1e6 / requests);
  std::printf("  ratio: %.3fx (target <= 1.1x)\n", a / b);
  server.stop();
  serving.join();
  return 0;
}
