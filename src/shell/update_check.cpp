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
#include "shell/program_end.h"
#include "shell/startup.h"
#include "shell/update_install.h"
#include "shell/update_window.h"

namespace tsly {
namespace {

Guarded<VersionText> latestVersion;  // each check replaces the text and its fields together
std::atomic<bool> noServerLogged{false};

constexpr const char* kNoServerLine = "未设置更新服务器(TSLY_MAKER_SERVER)，不检查更新";

// Runs the forced update window; true when the program is to end after it. An update that cannot
// be verified never ends the program: it is said once and then only offered, like any other.
bool ForceUpdate(const TextArray& fields) {
  const Text key = VersionKey(fields);
  if (IsUpdateRefused(key)) return false;
  const UpdatePlan plan =
      PlanUpdate(VersionField(fields, kVersionNameField), VersionField(fields, kDownloadUrlField));
  if (!plan.ok()) {
    MarkUpdateRefused(key);
    AppendLogLine("无法强制更新：" + plan.refusal + "，程序继续运行");
    return false;
  }
  LoadWindow(std::make_shared<UpdateWindow>(), /*modal=*/true);
  if (!IsUpdateRefused(key)) return true;
  AppendLogLine("强制更新未通过验证，程序继续运行");
  return false;
}

}  // namespace

Text VersionField(const TextArray& fields, int n) {
  return n >= 1 && static_cast<size_t>(n) <= fields.size() ? fields[static_cast<size_t>(n - 1)] : Text();
}

VersionText FetchVersionText() {
  const MakerFile file = FetchMakerFile("version1.txt");
  return VersionText{file.status, file.noServer, file.tooLarge, file.text, SplitText(file.text, "|")};
}

Text VersionTextProblem(const VersionText& version) {
  if (version.noServer) return kNoMakerServerText;
  // A failure is never reported as "up to date".
  if (version.tooLarge) return "版本信息过大";
  if (version.status == 0) return "无法连接更新服务器";
  if (version.status != 200) return "更新服务器返回 " + ToText(version.status);
  if (version.fields.size() < static_cast<size_t>(kVersionNumberField)) return "版本信息不完整";
  return {};
}

Text VersionFileText() { return latestVersion.Read().text; }

TextArray VersionFields() { return latestVersion.Read().fields; }

void CheckForUpdate(AppState& app) {
  if (MakerServer().empty()) {
    // Said once, not every ten minutes.
    if (!noServerLogged.exchange(true)) AppendLogLine(kNoServerLine);
    return;
  }
  const VersionText version = FetchVersionText();
  const TextArray& fields = version.fields;
  latestVersion.Set(version);
  if (const Text problem = VersionTextProblem(version); !problem.empty()) {
    AppendLogLine("检查更新失败：" + problem);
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
  if (VersionField(fields, kMandatoryField) == "1" && ForceUpdate(fields)) {
    EndTessaly(0);
    return;
  }
  // A worker thread: hold the window object while writing to it, in case it is closing.
  if (const auto main = app.MainWindowShared()) main->updateAvailableLabel.SetVisible(true);
}

void CheckForUpdateThread(AppState& app) { CheckForUpdate(app); }

void OnMainUpdateCheckTimer(AppState& app) {
  StartThread([&app] { CheckForUpdateThread(app); });
}

void OnMainUpdateButtonClick(MainWindow& window) {
  if (window.updateAvailableLabel.IsVisible()) {
    LoadWindow(std::make_shared<UpdateWindow>(), /*modal=*/true);
    return;
  }
  AppendLogLine(MakerServer().empty() ? kNoServerLine : "无可用更新");
}

}  // namespace tsly
