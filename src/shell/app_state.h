#pragma once
// Process-wide state that the shell restores and saves and the site routines use.
#include <atomic>

#include "runtime/text.h"
#include "web/cookie_variable.h"

namespace tsly {

struct SiteSession {
  GuardedText cookie;     // name=value items joined by "; "
  GuardedText csrfToken;  // the value of the last bili_jct item
};
extern SiteSession session;

// All 0 at start; whole values, read and written from several threads.
struct FeatureFlags {
  std::atomic<int> dailyGiftBag{0};
  std::atomic<int> doubleWatch{0};
  std::atomic<int> mainSiteSignIn{0};
  std::atomic<int> liveSignIn{0};
  std::atomic<int> silverToCoin{0};
  std::atomic<int> autoLogin{0};
  std::atomic<int> heartbeat{0};
};
extern FeatureFlags featureFlags;

}  // namespace tsly
