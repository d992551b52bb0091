#include "shell/config.h"

#include "runtime/files.h"
#include "runtime/ini.h"
#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/site_services.h"

namespace tsly {

Text ConfigFilePath() { return GetRunDirectory() + "/" + kConfigFileName; }

Text AppConfig::Read(const char* section, const char* key) {
  return ReadIniValue(ConfigFilePath(), section, key);
}

IniFile AppConfig::Load() { return IniFile::Load(ConfigFilePath()); }

bool AppConfig::Write(const char* section, const char* key, const Text& value) {
  return WriteIniValue(ConfigFilePath(), section, key, value);
}

void OnMainConfirmLoginButtonClick(MainWindow& window) {
  const SiteSession& session = window.app().session;
  const Text cookie = session.cookie.Read();
  const Text token = session.csrfToken.Read();
  // The file keeps a pair that belongs together: the token goes in only after its cookie, and a
  // token that cannot follow takes the cookie back out.
  const Text earlierCookie = AppConfig::Read(AppConfig::kCookie, AppConfig::kCookieKey);
  bool saved = AppConfig::Write(AppConfig::kCookie, AppConfig::kCookieKey, cookie);
  if (saved && !AppConfig::Write(AppConfig::kCookie, AppConfig::kTokenKey, token)) {
    saved = false;
    AppConfig::Write(AppConfig::kCookie, AppConfig::kCookieKey, earlierCookie);
  }
  if (saved) {
    AppendLogLine("Cookies已保存至程序当前目录中config.ini");
  } else {
    // Never claim a save that did not happen: the next start would find no session.
    AppendLogLine("Cookies保存失败，无法写入配置文件：" + ConfigFilePath());
  }
  AppendLogLine("Token:" + token);
  window.mainTabs.SetCurrentPage(kConsolePage);
  window.site().StartUserInfoFetch();
}

}  // namespace tsly
