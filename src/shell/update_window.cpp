#include "shell/update_window.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/update_check.h"
#include "shell/update_install.h"

namespace tsly {
namespace {

Guarded<VersionText> updateVersion;
Guarded<Text> updateDownloadUrl;
// The window opened last: it shows what became of the download, whichever window started it.
Guarded<std::weak_ptr<UpdateWindow>> shownWindow;
std::atomic<bool> downloadRunning{false};

// Says why the update stopped: in the log, in the window's status line and, with `box`, in a
// message box. Nothing more will arrive, so the window stops following the download.
void ReportFailure(const Text& text, bool box) {
  AppendLogLine(text);
  if (const auto window = shownWindow.Read().lock()) {
    window->updateStatusLabel.SetText(text);
    window->updateProgressTimer.SetPeriod(0);
  }
  if (box) ShowMessageBox(text);
}

void ShowVersion(UpdateWindow& window, const TextArray& fields) {
  window.versionInfoLabel.SetText("版本信息：" + VersionField(fields, kVersionNameField));
  window.descriptionLabel.SetText("版本信息：" + VersionField(fields, kDescriptionField));
}

}  // namespace

UpdateWindow::UpdateWindow() : KitWindow(50, 50, 557, 411, "自动更新模块", Frame::Standard) {
  onCreated = [this] { OnUpdateWindowCreated(*this); };
  SetClosesOnEscape(true);  // as its frame's close button
}

void UpdateWindow::Build() {
  updateBackground.Create(*this, 0, 0, 584, 512);
  updateStatusLabel.Create(updateBackground, 48, 31, 416, 24, "正在准备更新，请不要进行其他操作");
  updateHeadingLabel.Create(updateBackground, 48, 64, 416, 24, "更新Tessaly助手中，请稍后...");
  versionInfoLabel.Create(updateBackground, 48, 104, 448, 24, "版本信息：");
  fileSizeLabel.Create(updateBackground, 48, 136, 448, 24, "文件大小：");
  descriptionLabel.Create(updateBackground, 48, 170, 448, 120, "版本信息：");
  downloadProgressBar.Create(updateBackground, 48, 304, 456, 24);
  updateButtonBar.Create(updateBackground, -8, 352, 616, 86);
  updateFeedbackButton.Create(updateButtonBar, 405, 3, 70, 24, "反馈");
  updateOkButton.Create(updateButtonBar, 482, 3, 70, 24, "确定");
  updateProgressTimer.Create(*this, 0, [this] { OnUpdateProgressTimer(*this); });
}

Text UpdateVersionText() { return updateVersion.Read().text; }
TextArray UpdateVersionFields() { return updateVersion.Read().fields; }
Text UpdateDownloadUrl() { return updateDownloadUrl.Read(); }
bool UpdateDownloadRunning() { return downloadRunning; }

void OnUpdateWindowCreated(UpdateWindow& window) {
  auto self = std::static_pointer_cast<UpdateWindow>(window.shared_from_this());
  shownWindow.Set(self);
  if (downloadRunning.exchange(true)) {
    // One download at a time into the one ".temp" file: this window follows the running one.
    ShowVersion(window, UpdateVersionFields());
    window.updateProgressTimer.SetPeriod(100);
    return;
  }
  if (!LoadUpdateInfo(window)) {
    downloadRunning = false;
    return;
  }
  // A window opened again after a refused update starts its bar from nothing, not from the
  // figures of the last download, which would read as finished and stop the timer.
  downloadProgress.resumeOffset = 0;
  downloadProgress.contentLength = 0;
  downloadProgress.written = 0;
  downloadProgress.elapsedMs = 0;
  downloadProgress.sessionBytes = 0;
  if (StartThread(&DownloadAndReplaceThread)) {
    window.updateProgressTimer.SetPeriod(100);
  } else {
    downloadRunning = false;
    ShowMessageBox("未知原因，无法下载");
  }
}

bool LoadUpdateInfo(UpdateWindow& window) {
  const VersionText version = FetchVersionText();
  updateVersion.Set(version);
  updateDownloadUrl.Set(VersionField(version.fields, kDownloadUrlField));
  ShowVersion(window, version.fields);
  const Text problem = VersionTextProblem(version);
  if (problem.empty()) return true;
  ReportFailure("更新失败：" + problem, /*box=*/false);
  return false;
}

void DownloadAndReplaceThread() {
  struct Done {
    ~Done() { downloadRunning = false; }
  } done;
  // Failures reach whichever update window is shown by then, if any.
  DownloadAndReplace();
}

void DownloadAndReplace() {
  const Text url = UpdateDownloadUrl();
  const TextArray fields = UpdateVersionFields();
  const Text versionName = VersionField(fields, kVersionNameField);
  const UpdatePlan plan = PlanUpdate(versionName, url);
  if (!plan.ok()) {
    MarkUpdateRefused(VersionKey(fields));
    // A version file without a URL is said in the window alone, as it shows nothing to install.
    ReportFailure("更新失败：" + plan.refusal, /*box=*/!RemoveAllSpaces(url).empty());
    return;
  }

  const Text target = GetRunDirectory() + "/" + UpdateFileName(versionName);
  const Text temp = target + ".temp";
  // A new version under the running program's own name takes its place by the rename alone: the
  // program is neither deleted before the download nor after the new one has started.
  const bool replacesItself = target == GetRunDirectory() + "/" + GetExecutableName();
  if (!replacesItself && FileExists(target)) FileDelete(target);
  const long long tempSize = FileExists(temp) ? FileGetSize(temp) : 0;
  const std::int32_t offset = static_cast<std::int32_t>(std::clamp<long long>(tempSize, 0, INT32_MAX));
  downloadProgress.resumeOffset = offset;
  if (!replacesItself && FileExists(target) && !FileDelete(target)) {
    ReportFailure("文件已存在,无法下载", true);
    return;
  }

  // The progress timer stops itself at 100 on its next tick; the worker need not ask the bar.
  const int result = HttpDownloadResumable(url, temp, nullptr, &offset);
  switch (result) {
    case kDownloadDone:
      break;
    case kDownloadReadFailed:
      // Only incomplete: the next download continues the ".temp" file.
      ReportFailure("更新失败：下载未完成，下次将继续下载", true);
      return;
    case kDownloadHttpError:
      ReportFailure("更新失败：下载服务器返回错误", true);
      return;
    case kDownloadRangeRefused:
      // The ".temp" file is not a beginning of this file; the next download starts afresh.
      FileDelete(temp);
      ReportFailure("更新失败：未完成的下载文件与服务器上的文件不符，已删除，请重新更新", true);
      return;
    case kDownloadTooLarge:
      FileDelete(temp);
      ReportFailure("更新失败：更新文件超出应有的大小，已删除下载的文件", true);
      return;
    case kDownloadFileNotOpened:
      ReportFailure("更新失败：无法写入程序目录", true);
      return;
    default:
      ReportFailure("更新失败：无法连接下载服务器", true);
      return;
  }

  switch (InstallUpdate(temp, target, plan, versionName)) {
    case InstallResult::kStarted:
      return;
    case InstallResult::kBadSignature:
      MarkUpdateRefused(VersionKey(fields));
      ReportFailure("更新失败：更新文件签名无效，已删除下载的文件", true);
      return;
    case InstallResult::kRenameFailed:
      ReportFailure("下载失败", true);
      return;
    case InstallResult::kNotStarted:
      ReportFailure("更新失败：无法启动新版本", true);
      return;
  }
}

void OnUpdateProgressTimer(UpdateWindow& window) {
  const std::int32_t length = downloadProgress.contentLength;
  window.fileSizeLabel.SetText("文件大小：" + FormatByteSize(length));
  const double total = static_cast<double>(length) + downloadProgress.resumeOffset;
  const auto written = static_cast<std::int32_t>(static_cast<std::uint32_t>(downloadProgress.written));
  int position = 0;
  if (total != 0) position = static_cast<int>(std::trunc(written * 100.0 / total));
  window.downloadProgressBar.SetPosition(position);
  if (window.downloadProgressBar.GetPosition() >= 100) window.updateProgressTimer.SetPeriod(0);
}

Text FormatByteSize(double bytes) {
  struct Unit {
    double size;
    const char* suffix;
  };
  static const Unit units[] = {{1099511627776.0, " TB"}, {1073741824.0, " GB"}, {1048576.0, " MB"},
                               {1024.0, " KB"}};
  for (const Unit& unit : units) {
    const double quotient = bytes / unit.size;
    const long long floor = FloorToInt(quotient);
    if (floor >= 1 && floor <= 1023) return ToText(RoundNumber(quotient, 2)) + unit.suffix;
  }
  return {};
}

}  // namespace tsly
