#pragma once
// The program's state and its site layer for one test, built as the program entry builds them.
#include <atomic>

#include "shell/app_state.h"
#include "site/site.h"

namespace tsly::test {

// The real site, counting the user-information fetches the windows ask for; a shell test that
// only checks that one is asked for can have it counted and not run.
class TestSite final : public Site {
 public:
  using Site::Site;
  void StartUserInfoFetch() override {
    ++fetches;
    if (!countFetchesOnly) Site::StartUserInfoFetch();
  }
  UserInformation& userInformation() { return userInformation_; }
  LiveSignInChore& liveSignIn() { return liveSignIn_; }
  std::atomic<bool> countFetchesOnly{false};
  std::atomic<int> fetches{0};
};

struct TestApp {
  AppState state;
  TestSite site{state};
};

// Each main window starts an update check, which without a server says so once per process.
// Said here (with TSLY_MAKER_SERVER unset meanwhile), before a test watches the log, it leaves the
// log's lines to the test.
void SayNoUpdateServerOnce(AppState& app);

// A fresh state and site for one test. They are kept until the test program ends, as the
// program's own outlive its workers: a worker a test started may still use them after it.
TestApp& NewTestApp();

}  // namespace tsly::test
