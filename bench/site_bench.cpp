// Speed of the site layer against the fake site on 127.0.0.1:
//  1. one user-information fetch (seven API calls and the avatar) against the same answers
//     fetched with plain libcurl, one easy handle per request;
//  2. how long each chore toggle that runs on the UI thread holds it when the site answers at once;
//  3. a gift bag of 200,000 entries: the time until its rows are shown, the longest time the UI
//     thread is held in between, and the memory it takes.
// Usage: site_bench [rounds]   (built on demand: cmake --build <dir> --target site_bench)
#include <curl/curl.h>

#include <fstream>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "site/chores.h"
#include "site/feature_center_toggles.h"
#include "site/gift_bag_window.h"
#include "site/heartbeat.h"
#include "site/site.h"
#include "site/user_info.h"
#include "support/fake_site.h"
#include "support/kit_observe.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, mean = 0, min = 0;
};

Stats Measure(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  Stats s;
  s.median = times[times.size() / 2];
  s.min = times.front();
  for (double t : times) s.mean += t;
  s.mean /= static_cast<double>(times.size());
  return s;
}

size_t Discard(char*, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(size * count, ' ');
  return size * count;
}

void CurlGet(const std::string& url, const std::string& cookie) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
}

// The resident and peak memory of this process in kB, from /proc/self/status.
std::pair<long, long> MemoryKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  long rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
  }
  return {rss, peak};
}

// Opens the gift-bag window on a bag of `entries` entries and handles events until its rows are
// in, timing each turn of the event loop.
void GiftBagBench(tsly::AppState& state, tsly::test::FakeSite& site, int entries) {
  std::string list;
  list.reserve(static_cast<size_t>(entries) * 80);
  for (int i = 0; i < entries; ++i) {
    if (i) list += ",";
    list += "{\"bag_id\":" + std::to_string(i) +
            ",\"gift_id\":1,\"gift_name\":\"a\",\"gift_num\":1,\"corner_mark\":\"b\"}";
  }
  site.SetBody("live", "/xlive/web-room/v1/gift/bag_list", "{\"code\":0,\"data\":{\"list\":[" + list + "]}}");
  const auto [rssBefore, peakBefore] = MemoryKb();
  const auto start = Clock::now();
  auto window = std::make_shared<tsly::GiftBagWindow>(state);
  tsly::LoadWindow(window);
  double longest = 0;
  int lastRows = -1, stillTurns = 0;
  while (Ms(Clock::now() - start) < 600000) {
    const auto turn = Clock::now();
    QApplication::processEvents();
    longest = std::max(longest, Ms(Clock::now() - turn));
    const int rows = tsly::test::ListRows(window->giftList);
    stillTurns = rows == lastRows && rows > 0 ? stillTurns + 1 : 0;
    lastRows = rows;
    if (stillTurns > 200) break;  // no row came for a while: the list is complete
    if (rows == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto [rssAfter, peakAfter] = MemoryKb();
  std::printf("gift bag of %d entries (%zu bytes): %d rows in %.0f ms, longest UI turn %.1f ms, "
              "RSS +%ld kB, peak +%ld kB\n",
              entries, list.size(), lastRows, Ms(Clock::now() - start), longest, rssAfter - rssBefore,
              peakAfter - peakBefore);
  tsly::DestroyUnitWindow(*window);
  QApplication::processEvents();
}

void Print(const char* what, const Stats& s) {
  std::printf("%-48s median %8.3f ms  mean %8.3f ms  min %8.3f ms\n", what, s.median, s.mean, s.min);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  tsly::test::FakeSite site;
  site.PointHostsHere();
  const std::string cookie = "SESSDATA=abc%2C1; bili_jct=0123456789abcdef0123456789abcdef";
  // Static, as the program's own: workers may still use it at the end.
  static tsly::AppState state;
  static tsly::UserInformation userInformation(state);
  state.session.cookie.Set(cookie);
  state.session.csrfToken.Set("0123456789abcdef0123456789abcdef");

  const std::vector<std::string> urls = {
      site.LiveBase() + "/xlive/web-ucenter/user/get_user_info",
      site.MainBase() + "/x/space/myinfo",
      site.MainBase() + "/x/web-interface/nav",
      site.MainBase() + "/x/space/notice?mid=293793435",
      site.MainBase() + "/x/space/upstat?mid=293793435",
      site.MainBase() + "/x/relation/stat?vmid=293793435",
      site.LiveBase() + "/room/v1/Room/getRoomInfoOld?mid=293793435",
  };
  std::printf("site_bench: %d rounds against the fake site on 127.0.0.1\n", rounds);
  const Stats fetch = Measure(rounds, [&] { userInformation.FetchUserInfo(); });
  const Stats seven = Measure(rounds, [&] {
    for (const auto& u : urls) CurlGet(u, cookie);
  });
  const Stats eight = Measure(rounds, [&] {
    for (const auto& u : urls) CurlGet(u, cookie);
    CurlGet(site.FaceUrl(), "");
  });
  Print("FetchUserInfo (7 calls + avatar, no window)", fetch);
  Print("7 plain libcurl GETs", seven);
  Print("7 plain libcurl GETs + avatar GET", eight);
  std::printf("ratio FetchUserInfo / (7 GETs + avatar): %.2f\n", fetch.median / eight.median);

  // Toggles as the site builds its own.
  tsly::Heartbeat heartbeat(state);
  tsly::LiveSignInChore liveSignIn(state);
  tsly::FeatureCenterToggles featureCenter(state, heartbeat, liveSignIn);
  auto center = featureCenter.MakeFeatureCenter();
  tsly::LoadWindow(center);
  struct Toggle {
    const char* name;
    void (tsly::FeatureCenterToggles::*handler)(tsly::FeatureCenterWindow&);
  };
  const Toggle toggles[] = {
      {"daily gift bag toggle (on+off)", &tsly::FeatureCenterToggles::OnFeatureDailyGiftBagToggle},
      {"main-site sign-in toggle (on+off)", &tsly::FeatureCenterToggles::OnFeatureMainSiteSignInToggle},
      {"live-site sign-in toggle (on+off)", &tsly::FeatureCenterToggles::OnFeatureLiveSignInToggle},
      {"silver-to-coin toggle (on+off)", &tsly::FeatureCenterToggles::OnFeatureSilverToCoinToggle},
      {"double-watch toggle (on+off, thread)", &tsly::FeatureCenterToggles::OnFeatureDoubleWatchToggle},
  };
  for (const Toggle& t : toggles) {
    const Stats s = Measure(rounds, [&] {
      (featureCenter.*t.handler)(*center);  // on: the chore runs here, on the UI thread
      (featureCenter.*t.handler)(*center);  // off
    });
    Print(t.name, s);
  }
  tsly::DestroyUnitWindow(*center);
  QApplication::processEvents();

  GiftBagBench(state, site, 3000);
  GiftBagBench(state, site, 200000);
  curl_global_cleanup();
  return 0;
}
