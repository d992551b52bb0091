// How long the UI thread is held while a request made on it waits for a site that drips its
// answer, one byte at a time: the heartbeat pair (two WinHTTP requests), the main-site sign-in
// (WinINet with the session cookie) and the update window's "version1.txt" (WinINet from the
// maker's server). Two probes run on the UI thread meanwhile: a 5 ms timer, whose longest gap
// beyond its period is the longest stall (a repaint waits as long), and calls posted from another
// thread every 5 ms, as input arrives, whose longest wait until handled is the answer time.
// Two yardsticks: the event loop alone (the machine's own jitter) and the pair while the UI
// thread is held, as it was before requests kept the windows responsive.
// Usage: ui_wait_bench [ms per byte, default 20] [rounds, default 3]
#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "shell/app_state.h"
#include "shell/maker_server.h"
#include "site/daily_run.h"
#include "site/heartbeat.h"
#include "support/fake_site.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double requestMs = 0;   // how long the request took
  double stallMs = 0;     // the longest gap between two timer ticks beyond the period
  double answerMs = 0;    // the longest a posted call waited to be handled
  int answered = 0;       // posted calls handled while the request ran
};

constexpr int kProbeMs = 5;

// Runs `request` on the UI thread with both probes going.
Figures Probe(const std::function<void()>& request) {
  Figures f;
  Clock::time_point lastTick = Clock::now();
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    f.stallMs = std::max(f.stallMs, Ms(now - lastTick) - kProbeMs);
    lastTick = now;
  });
  std::atomic<bool> running{true};
  std::atomic<int> answered{0};
  std::atomic<long long> longestUs{0};
  std::thread input([&] {
    while (running) {
      const Clock::time_point sent = Clock::now();
      QMetaObject::invokeMethod(
          qApp,
          [&, sent] {
            const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
            long long seen = longestUs;
            while (us > seen && !longestUs.compare_exchange_weak(seen, us)) {
            }
            ++answered;
          },
          Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
    }
  });
  timer.start(kProbeMs);
  QApplication::processEvents();
  lastTick = Clock::now();
  answered = 0;
  longestUs = 0;
  const Clock::time_point start = Clock::now();
  request();
  const Clock::time_point end = Clock::now();
  f.requestMs = Ms(end - start);
  f.answered = answered;
  // A stall that lasts to the end of the request counts too.
  f.stallMs = std::max(f.stallMs, Ms(end - lastTick) - kProbeMs);
  running = false;
  input.join();
  timer.stop();
  // Calls posted during the request and handled only now waited that long.
  QApplication::processEvents();
  f.answerMs = static_cast<double>(longestUs.load()) / 1000.0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int drip = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  tsly::test::FakeSite site;
  site.PointHostsHere();
  site.SetBody("", "/tsly/version1.txt", "1.0.2|10002|http://127.0.0.1:9/tsly/Tessaly1.0.2|fixes|0");
  setenv("TSLY_MAKER_SERVER", site.Base().c_str(), 1);
  site.DripAnswers(drip);
  // Static, as the program's own.
  static tsly::AppState state;
  state.session.cookie.Set("SESSDATA=abc%2C1; bili_jct=0123456789abcdef0123456789abcdef");
  state.session.csrfToken.Set("0123456789abcdef0123456789abcdef");
  static tsly::Heartbeat heartbeat(state);

  struct Case {
    const char* name;
    std::function<void()> request;
  };
  const Case cases[] = {
      // The yardstick: the event loop alone for a second, no request (the machine's own jitter).
      {"no request (the event loop, 1 s)",
       [] {
         const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
         while (Clock::now() < end) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
       }},
      // The other yardstick: the same pair while the UI thread just waits for it, as a request
      // that handles no events holds it.
      {"heartbeat pair, UI thread held (before)",
       [] {
         std::thread pair([] { heartbeat.HeartbeatPair(); });
         pair.join();
       }},
      {"heartbeat pair (2 x WinHTTP)", [] { heartbeat.HeartbeatPair(); }},
      {"main-site sign-in (WinINet, cookie)", [] { tsly::MainSiteSignIn(state, "done"); }},
      {"version1.txt (WinINet, maker)", [] { tsly::FetchMakerFile("version1.txt"); }},
  };
  std::printf("ui_wait_bench: a site dripping one byte every %d ms, %d rounds; probes every %d ms\n", drip,
              rounds, kProbeMs);
  std::printf("%-38s %12s %16s %18s %9s\n", "request on the UI thread", "request ms", "longest stall ms",
              "longest answer ms", "answered");
  for (const Case& c : cases) {
    for (int round = 0; round < rounds; ++round) {
      const Figures f = Probe(c.request);
      std::printf("%-38s %12.0f %16.1f %18.1f %9d\n", c.name, f.requestMs, f.stallMs, f.answerMs, f.answered);
    }
  }
  return 0;
}
