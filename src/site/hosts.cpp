/*
 * Each function passes an environment variable's name and the site's public default address to
 * SettingFromEnvironment, and returns what that gives, so callers build request URLs from the
 * result.
 */
#include "site/hosts.h"

#include "runtime/settings.h"

namespace tsly {

Text MainApiBase() { return SettingFromEnvironment("TSLY_MAIN_API_BASE", "https://api.bilibili.com"); }
Text LiveApiBase() { return SettingFromEnvironment("TSLY_LIVE_API_BASE", "https://api.live.bilibili.com"); }
Text LoginPageUrl() {
  return SettingFromEnvironment("TSLY_LOGIN_PAGE_URL", "https://passport.bilibili.com/login");
}
Text UserSpaceUrl() { return SettingFromEnvironment("TSLY_USER_SPACE_URL", "https://space.bilibili.com"); }

}  // namespace tsly
