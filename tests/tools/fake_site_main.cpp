// The tests' fake site as a program of its own, for trying Tessaly by hand:
//   build/tests/fake_site_server [--drip MS] [host:/path=failure ...]   then start Tessaly with the
// variables it prints. --drip sends every answer's body one byte at a time, MS milliseconds apart.
// Each other argument makes one call fail: host is main, live or space; failure is one of drop,
// 412, 405, html, garbage, cut, -101 (e.g. main:/x/space/myinfo=412).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/fake_site.h"

namespace {

bool SetFailure(tsly::test::FakeSite& site, const std::string& argument) {
  using Kind = tsly::test::FakeAnswer::Kind;
  const size_t colon = argument.find(':');
  const size_t equals = argument.rfind('=');
  if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
  const std::string host = argument.substr(0, colon);
  const std::string path = argument.substr(colon + 1, equals - colon - 1);
  const std::string failure = argument.substr(equals + 1);
  tsly::test::FakeAnswer answer;
  if (failure == "drop") {
    answer.kind = Kind::Dropped;
  } else if (failure == "412") {
    answer.kind = Kind::Http412;
  } else if (failure == "405") {
    answer.kind = Kind::Http405;
  } else if (failure == "garbage") {
    answer.kind = Kind::Garbage;
  } else if (failure == "cut") {
    answer.kind = Kind::HeadersOnly;
  } else if (failure == "html") {
    answer.contentType = "text/html; charset=utf-8";
    answer.body = "<!DOCTYPE html><html><body>login</body></html>";
  } else if (failure == "-101") {
    answer.body = tsly::test::SiteFixture("not_logged_in.json");
  } else {
    return false;
  }
  site.SetAnswer(host, path, answer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tsly::test::FakeSite site;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--drip" && i + 1 < argc) {
      site.DripAnswers(std::atoi(argv[++i]));
    } else if (!SetFailure(site, argument)) {
      std::fprintf(stderr, "not --drip MS or host:/path=drop|412|405|html|garbage|cut|-101: %s\n", argv[i]);
      return 2;
    }
  }
  std::printf("export TSLY_MAIN_API_BASE=%s\nexport TSLY_LIVE_API_BASE=%s\nexport TSLY_USER_SPACE_URL=%s\n",
              site.MainBase().c_str(), site.LiveBase().c_str(), site.SpaceUrl().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
