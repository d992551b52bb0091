// The tests' fake site as a program of its own, for trying Tessaly by hand:
//   build/tests/fake_site_server   then start Tessaly with the variables it prints.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "support/fake_site.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tsly::test::FakeSite site;
  std::printf("export TSLY_MAIN_API_BASE=%s\nexport TSLY_LIVE_API_BASE=%s\nexport TSLY_USER_SPACE_URL=%s\n",
              site.MainBase().c_str(), site.LiveBase().c_str(), site.SpaceUrl().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
