#include "shell/config.h"

#include "kit/kit.h"
#include "platform/autorun.h"
#include "platform/codepage.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/threads.h"
#include "shell/app_state.h"
#include "shell/feature_center_window.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/site_services.h"
#include "shell/window_shadow.h"

namespace tsly {

Text ConfigFilePath() { return GetRunDirectory() + "/" + kConfigFileName; }

Text AppConfig::Read(const char* section, const char* key) {
  return ReadIniValue(ConfigFilePath(), section, key);
}

IniFile AppConfig::Load() { return IniFile::Load(ConfigFilePath()); }

bool AppConfig::Write(const char* section, const char* key, const Text& value) {
  return WriteIniValue(ConfigFilePath(), section, key, value);
}

namespace {

void LogConfigWriteFailure() { AppendLogLine("配置文件写入失败：" + ConfigFilePath()); }

}  // namespace

// The toggles below change their caption and state only once the setting is in the file: a
// setting that did not reach it is not reported as set, nor shown as set.
void OnFeatureAutoLoginToggle(FeatureCenterWindow& window) {
  const bool switchOn = window.autoLoginToggleButton.GetText() == "开启自动登录";
  if (!AppConfig::Write(AppConfig::kGeneral, AppConfig::kAutoLoginKey, switchOn ? "1" : "0")) {
    LogConfigWriteFailure();
    return;
  }
  window.autoLoginToggleButton.SetText(switchOn ? "关闭自动登录" : "开启自动登录");
  window.app().featureFlags.autoLogin = switchOn ? 1 : 0;
  AppendLogLine(switchOn ? "已启用自动登录功能" : "已关闭自动登录功能");
}

void OnFeatureAutorunToggle(FeatureCenterWindow& window) {
  const Text name = GetExecutableName();
  const Text path = GetRunDirectory() + "/" + name;
  const std::string entryName = Cp936ToUtf8(name);
  const Text entryPath = Utf8ToCp936(AutorunEntryPath(entryName));
  const bool switchOn = window.autorunToggleButton.GetText() == "开启开机启动";
  if (!AppConfig::Write(AppConfig::kGeneral, AppConfig::kAutorunKey, switchOn ? "1" : "0")) {
    LogConfigWriteFailure();
    return;
  }
  window.autorunToggleButton.SetText(switchOn ? "关闭开机启动" : "开启开机启动");
  if (switchOn) {
    if (SetAutorun(entryName, ToOsPath(path), 0)) {
      AppendLogLine("文件路径：" + path + " 已加入开机自启");
    } else {
      AppendLogLine("开机自启项写入失败：" + entryPath);
    }
  } else {
    if (CancelAutorun(entryName)) {
      AppendLogLine("开机自启已关闭");
    } else {
      AppendLogLine("开机自启项删除失败：" + entryPath);
    }
  }
}

void OnFeatureWindowCreated(FeatureCenterWindow& window) {
  SetWindowShadow(GetWindowHandle(window));
  window.windowSkin.Command(kWindowAnimateCommand, -1, kAnimateOpening);
  if (AppConfig::Read(AppConfig::kGeneral, AppConfig::kAutorunKey) == "1") {
    window.autorunToggleButton.SetText("关闭开机启动");
  }
  struct Restore {
    const std::atomic<int>& flag;
    ButtonEx& button;
    const char* onCaption;
  };
  const FeatureFlags& featureFlags = window.app().featureFlags;
  const Restore restores[] = {
      {featureFlags.mainSiteSignIn, window.mainSiteSignInToggleButton, "关闭主站签到"},
      {featureFlags.dailyGiftBag, window.dailyGiftBagToggleButton, "关闭每日礼包领取"},
      {featureFlags.doubleWatch, window.doubleWatchToggleButton, "关闭双端奖励"},
      {featureFlags.liveSignIn, window.liveSignInToggleButton, "关闭直播站签到"},
      {featureFlags.silverToCoin, window.silverToCoinToggleButton, "关闭银瓜子-硬币"},
      {featureFlags.heartbeat, window.heartbeatToggleButton, "关闭直播间心跳"},
      {featureFlags.autoLogin, window.autoLoginToggleButton, "关闭自动登录"},
  };
  for (const Restore& r : restores) {
    if (r.flag == 1) r.button.SetText(r.onCaption);
  }
}

void OnFeatureCloseClick(FeatureCenterWindow& window) {
  window.windowSkin.Command(kWindowAnimateCommand, -1, kAnimateClosing);
  DestroyUnitWindow(window);
}

}  // namespace tsly
