// Time from a click on the start button to the login page shown (the web view's URL-change
// event, which follows the page's load and its cookies), with the web engine's first start and
// with the engine already running (refresh). Also the peak memory once the engine runs.
// Usage: signin_bench [rounds, default 10]; run under a display (xvfb-run).
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/browsebox.h"
#include "runtime/files.h"
#include "shell/main_window.h"
#include "site/site.h"
#include "site/session_capture.h"
#include "support/login_page_server.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/test_run_directory.h"

using namespace tsly;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  test::EnsureTestApp();
  tsly::test::TempDir runDir;
  test::SetRunDirectory(runDir.path());
  test::LoginPageServer server;
  test::PageAnswer page;
  page.setCookies = test::SiteLoginCookieLines();
  // A login page of a realistic weight: a form and a few kilobytes of markup and script.
  page.body = "<html><head><title>login</title><script>var x=0;for(var i=0;i<1000;i++)x+=i;</script>"
              "</head><body><form><input name=u><input name=p type=password><button>go</button>"
              "</form>" + std::string(20000, ' ') + "</body></html>";
  server.Set("/login", page);
  setenv("TSLY_LOGIN_PAGE_URL", server.Url("/login").c_str(), 1);
  // Nothing of the program may reach the internet here.
  setenv("TSLY_MAIN_API_BASE", "http://127.0.0.1:1", 1);
  setenv("TSLY_LIVE_API_BASE", "http://127.0.0.1:1", 1);

  static AppState state;
  static Site siteLayer(state);
  auto window = CreateMainWindow(state, siteLayer);
  LoadWindow(window);
  test::Flush();

  int shown = 0;
  window->loginBrowser.OnUrlChanged([&](const Text& url) {
    ++shown;
    OnMainLoginBrowserUrlChanged(*window, url);
  });

  QElapsedTimer timer;
  timer.start();
  test::Click(window->startButton);
  if (!test::ProcessEventsUntil([&] { return shown >= 1; }, 120000)) {
    std::fprintf(stderr, "the login page never showed\n");
    return 1;
  }
  const double cold = timer.nsecsElapsed() / 1e6;

  std::vector<double> warm;
  for (int i = 0; i < rounds; ++i) {
    window->mainTabs.SetCurrentPage(kLoginPage);
    const int before = shown;
    timer.restart();
    test::Click(window->refreshButton);
    if (!test::ProcessEventsUntil([&] { return shown > before; }, 120000)) return 1;
    warm.push_back(timer.nsecsElapsed() / 1e6);
  }
  std::sort(warm.begin(), warm.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("start button -> login page shown, engine's first start: %.1f ms\n", cold);
  std::printf("refresh -> login page shown, engine running: median %.1f ms, min %.1f, max %.1f (%d rounds)\n",
              warm[warm.size() / 2], warm.front(), warm.back(), rounds);
  std::printf("peak memory of this process with the login page shown: %ld MiB\n", usage.ru_maxrss / 1024);
  std::fflush(stdout);
  std::_Exit(0);
}
