// The tests' fake site as a program of its own, for trying Tessaly by hand:
//   build/tests/fake_site_server [--drip MS]   then start Tessaly with the variables it prints.
// With --drip every answer's body comes one byte at a time, MS milliseconds apart.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/fake_site.h"

int main(int argc, char** argv) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tsly::test::FakeSite site;
  if (argc == 3 && std::strcmp(argv[1], "--drip") == 0) site.DripAnswers(std::atoi(argv[2]));
  std::printf("export TSLY_MAIN_API_BASE=%s\nexport TSLY_LIVE_API_BASE=%s\nexport TSLY_USER_SPACE_URL=%s\n",
              site.MainBase().c_str(), site.LiveBase().c_str(), site.SpaceUrl().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
