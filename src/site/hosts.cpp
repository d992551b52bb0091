#include "site/hosts.h"

#include "runtime/settings.h"

namespace tsly {

Text kMainApiBase() { return SettingFromEnvironment("TSLY_MAIN_API_BASE", "https://api.bilibili.com"); }
Text kLiveApiBase() { return SettingFromEnvironment("TSLY_LIVE_API_BASE", "https://api.live.bilibili.com"); }
Text kLoginPageUrl() {
  return SettingFromEnvironment("TSLY_LOGIN_PAGE_URL", "https://passport.bilibili.com/login");
}
Text kUserSpaceUrl() { return SettingFromEnvironment("TSLY_USER_SPACE_URL", "https://space.bilibili.com"); }

}  // namespace tsly
