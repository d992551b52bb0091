#include "shell/update_check.h"

#include <atomic>
#include <cstdint>
#include <memory>

#include "kit/kit.h"
#include "runtime/guarded.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/maker_server.h"
#include "shell/shell_hooks.h"
#include "shell/startup.h"
#include "shell/update_window.h"

namespace tsly {
namespace {

Guarded<VersionText> latestVersion;  // each check replaces the text and its fields together
std::atomic<bool> noServerLogged{false};

void EndProgramNow(int code) {
  if (shellHooks().endProgram) shellHooks().endProgram(code);
}

}  // namespace

Text VersionField(const TextArray& fields, int n) {
  return n >= 1 && static_cast<size_t>(n) <= fields.size() ? fields[static_cast<size_t>(n - 1)] : Text();
}

VersionText FetchVersionText() {
  const MakerFile file = FetchMakerFile("version1.txt");
  return VersionText{file.status, file.text, SplitText(file.text, "|")};
}

Text VersionFileText() { return latestVersion.Read().text; }

TextArray VersionFields() { return latestVersion.Read().fields; }

void CheckForUpdate() {
  if (MakerServer().empty()) {
    // Said once, not every ten minutes.
    if (!noServerLogged.exchange(true)) AppendLogLine("未设置更新服务器(TSLY_MAKER_SERVER)，不检查更新");
    return;
  }
  const VersionText version = FetchVersionText();
  const TextArray& fields = version.fields;
  latestVersion.Set(version);
  // A failure is never reported as "up to date".
  if (version.status == 0) {
    AppendLogLine("检查更新失败：无法连接更新服务器");
    return;
  }
  if (version.status != 200) {
    AppendLogLine("检查更新失败：更新服务器返回 " + ToText(version.status));
    return;
  }
  if (fields.size() < static_cast<size_t>(kVersionNumberField)) {
    AppendLogLine("检查更新失败：版本信息不完整");
    return;
  }
  const auto serverNumber = static_cast<std::int32_t>(ToInt(VersionField(fields, kVersionNumberField)));
  if (appVersionNumber.load() >= serverNumber) {
    AppendLogLine("当前版本最新");
    return;
  }
  AppendLogLine("检测到新版本：" + VersionField(fields, kVersionNameField));
  AppendLogLine("下载地址：" + VersionField(fields, kDownloadUrlField));
  AppendLogLine("更新内容：" + VersionField(fields, kDescriptionField));
  if (VersionField(fields, kMandatoryField) == "1") {
    LoadWindow(std::make_shared<UpdateWindow>(), /*modal=*/true);
    EndProgramNow(0);
    return;
  }
  // A worker thread: hold the window object while writing to it, in case it is closing.
  if (const auto main = mainWindowShared()) main->updateAvailableLabel.SetVisible(true);
}

void CheckForUpdateThread() { CheckForUpdate(); }

void OnMainUpdateCheckTimer() { StartThread(&CheckForUpdateThread); }

void OnMainUpdateButtonClick() {
  MainWindow* main = mainWindowOrNull();
  if (main != nullptr && main->updateAvailableLabel.IsVisible()) {
    LoadWindow(std::make_shared<UpdateWindow>(), /*modal=*/true);
    return;
  }
  AppendLogLine("无可用更新");
}

void InstallUpdateHooks() {
  ShellHooks& hooks = shellHooks();
  hooks.checkForUpdateThread = &CheckForUpdateThread;
  hooks.onUpdateCheckTimer = &OnMainUpdateCheckTimer;
  hooks.onUpdateButtonClick = &OnMainUpdateButtonClick;
}

}  // namespace tsly
