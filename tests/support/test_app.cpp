/*
 * Hands out per-test program states kept for the whole run.
 */
#include "support/test_app.h"

#include <list>
#include <mutex>

#include "shell/update_check.h"
#include "support/scoped_env.h"

namespace tsly::test {

void SayNoUpdateServerOnce(AppState& app) {
  ScopedEnv env;
  env.Unset("TSLY_MAKER_SERVER");
  CheckForUpdate(app);
}

TestApp& NewTestApp() {
  static std::mutex mutex;
  // A std::list never moves its elements, so references already handed out stay valid as more are
  // added.
  static std::list<TestApp> apps;
  std::lock_guard<std::mutex> lock(mutex);
  return apps.emplace_back();
}

}  // namespace tsly::test
