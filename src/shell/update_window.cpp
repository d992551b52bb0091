#include "shell/update_window.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "runtime/files.h"
#include "runtime/threads.h"
#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/update_install.h"
#include "shell/version_file.h"

namespace tsly {
namespace {

// Says why the update stopped, and leaves the program as it was: the log says it (a forced
// update's line says the program goes on), the window shown says it failed, shows the whole text
// and how far the file really came, and with `box` a message box over that window (or the main
// window once it is closed) says it too. `shown` replaces "更新失败：" + why where the window's
// own words are fixed. The version is not forced again.
void ReportFailure(AppState& app, const Text& why, bool box, const Text& shown = {}) {
  Updater& updater = app.updater;
  const Text text = shown.empty() ? "更新失败：" + why : shown;
  const Text forced = updater.forcedVersion.Read();
  updater.MarkNotForced(VersionKey(updater.updateVersion.Read().fields));
  if (!forced.empty()) updater.MarkNotForced(forced);
  AppendLogLine(forced.empty() ? text : ForcedUpdateFailureLine(why));
  const std::shared_ptr<UpdateWindow> window = updater.shownWindow.Read().lock();
  std::shared_ptr<KitWindow> owner;
  if (window && window->IsAlive()) {
    window->updateHeadingLabel.SetText("更新失败，继续使用当前版本");
    window->updateStatusLabel.SetText(text);
    OnUpdateProgressTimer(*window);  // nothing more arrives: the bar shows how far the file came
    window->updateProgressTimer.SetPeriod(0);
    owner = window;
  } else {
    owner = app.MainWindowShared();
  }
  if (!box) return;
  if (owner) {
    ShowMessageBox(text, *owner);
  } else {
    ShowMessageBox(text);
  }
}

// Why a download did not bring the whole file ("" when it did); drops a ".temp" file that cannot
// be continued.
Text DownloadFailure(int result, const Text& temp) {
  switch (result) {
    case kDownloadDone:
      return {};
    case kDownloadReadFailed:
      // Only incomplete: the next download continues the ".temp" file.
      return "下载未完成，下次将继续下载";
    case kDownloadTooSlow:
      return "下载速度过慢，已停止，下次将继续下载";
    case kDownloadHttpError:
      return "下载服务器返回错误";
    case kDownloadRangeRefused:
      // The ".temp" file is not a beginning of this file; the next download starts afresh.
      FileDelete(temp);
      return "未完成的下载文件与服务器上的文件不符，已删除，请重新更新";
    case kDownloadTooLarge:
      FileDelete(temp);
      return "更新文件超出应有的大小，已删除下载的文件";
    case kDownloadFileNotOpened:
      return "无法写入程序目录";
    default:
      return "无法连接下载服务器";
  }
}

void ShowVersion(UpdateWindow& window, const TextArray& fields) {
  window.versionInfoLabel.SetText("版本信息：" + VersionField(fields, kVersionNameField));
  window.descriptionLabel.SetText("版本信息：" + VersionField(fields, kDescriptionField));
}

}  // namespace

UpdateWindow::UpdateWindow(AppState& app, Text forcedVersion)
    : KitWindow(50, 50, 557, 411, "自动更新模块", Frame::Standard),
      app_(app),
      forcedVersion_(std::move(forcedVersion)) {
  onCreated = [this] { OnUpdateWindowCreated(*this); };
  SetClosesOnEscape(true);  // as its frame's close button
}

void UpdateWindow::Build() {
  updateBackground.Create(*this, 0, 0, 584, 512);
  updateStatusLabel.Create(updateBackground, 48, 31, 416, 24, "正在准备更新，请不要进行其他操作");
  // A long failure text stays on its line, cut with its whole text as the tooltip.
  updateStatusLabel.SetSingleLine();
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

void OpenForcedUpdateWindow(AppState& app, const Text& forcedVersion) {
  auto window = std::make_shared<UpdateWindow>(app, forcedVersion);
  if (const std::shared_ptr<MainWindow> main = app.MainWindowShared()) {
    LoadWindow(window, *main, /*modal=*/true);
  } else {
    LoadWindow(window, /*modal=*/true);
  }
}

Text ForcedUpdateFailureLine(const Text& why) { return "强制更新失败：" + why + "，程序继续运行"; }

void OnUpdateWindowCreated(UpdateWindow& window) {
  AppState& app = window.app();
  Updater& updater = app.updater;
  updater.shownWindow.Set(std::static_pointer_cast<UpdateWindow>(window.shared_from_this()));
  // One update window at a time: the one the user opened gives way to a forced one.
  if (!window.forcedVersion().empty()) {
    MainWindow* main = app.MainWindowOrNull();
    if (const auto opened = main ? main->update.Open() : nullptr) DestroyUnitWindow(*opened);
  }
  window.OnDestroyed([&updater, self = &window] {
    if (!updater.downloadRunning) return;
    const auto shown = updater.shownWindow.Read().lock();
    if (shown && shown.get() != self) return;  // a later window follows the download
    AppendLogLine("更新窗口已关闭，下载在后台继续");
  });
  const bool following = updater.downloadRunning.exchange(true);
  // A download that a forced window follows fails as a forced update, whoever started it.
  if (!window.forcedVersion().empty() || !following) updater.forcedVersion.Set(window.forcedVersion());
  if (following) {
    // One download at a time into the one ".temp" file: this window follows the running one.
    ShowVersion(window, updater.updateVersion.Read().fields);
    window.updateProgressTimer.SetPeriod(100);
    return;
  }
  // A window opened again after a failed update starts its bar from nothing, not from the
  // figures of the last download, which would read as finished and stop the timer.
  updater.downloadProgress.Reset();
  if (!LoadUpdateInfo(window)) {
    updater.downloadRunning = false;
    return;
  }
  if (StartThread([&app] { DownloadAndReplaceThread(app); })) {
    window.updateProgressTimer.SetPeriod(100);
  } else {
    ReportFailure(app, "未知原因，无法下载", /*box=*/true, "未知原因，无法下载");
    updater.downloadRunning = false;
  }
}

bool LoadUpdateInfo(UpdateWindow& window) {
  Updater& updater = window.app().updater;
  const VersionText version = FetchVersionText();
  updater.updateVersion.Set(version);
  updater.updateDownloadUrl.Set(VersionField(version.fields, kDownloadUrlField));
  ShowVersion(window, version.fields);
  const Text problem = VersionTextProblem(version);
  if (problem.empty()) return true;
  ReportFailure(window.app(), problem, /*box=*/false);
  return false;
}

void DownloadAndReplaceThread(AppState& app) {
  struct Done {
    std::atomic<bool>& running;
    ~Done() { running = false; }
  } done{app.updater.downloadRunning};
  // Failures reach whichever update window is shown by then, if any.
  DownloadAndReplace(app);
}

void DownloadAndReplace(AppState& app) {
  Updater& updater = app.updater;
  const Text url = updater.updateDownloadUrl.Read();
  const TextArray fields = updater.updateVersion.Read().fields;
  const Text versionName = VersionField(fields, kVersionNameField);
  const UpdatePlan plan = PlanUpdate(versionName, url, app.appVersionText);
  if (!plan.ok()) {
    // A version file without a URL is said in the window alone, as it shows nothing to install.
    ReportFailure(app, plan.refusal, /*box=*/!RemoveAllSpaces(url).empty());
    return;
  }

  const Text target = GetRunDirectory() + "/" + UpdateFileName(versionName);
  const Text temp = UpdatePartFile(target);
  // A new version under the running program's own name takes its place by the rename alone: the
  // program is neither deleted before the download nor after the new one has started.
  const bool replacesItself = target == GetRunDirectory() + "/" + GetExecutableName();
  if (!replacesItself && FileExists(target)) FileDelete(target);
  long long tempSize = FileExists(temp) ? FileGetSize(temp) : 0;
  // A part larger than any update is the beginning of none, and its size would not fit the range.
  if (tempSize > std::min<long long>(updater.limits.maxBytes, INT32_MAX)) {
    FileDelete(temp);
    tempSize = 0;
  }
  const auto offset = static_cast<std::int32_t>(std::max(tempSize, 0LL));
  updater.downloadProgress.resumeOffset = offset;
  if (!replacesItself && FileExists(target) && !FileDelete(target)) {
    ReportFailure(app, "文件已存在,无法下载", /*box=*/true, "文件已存在,无法下载");
    return;
  }

  // The progress timer stops itself at 100 on its next tick; the worker need not ask the bar.
  const int result = HttpDownloadResumable(url, temp, updater.downloadProgress, updater.limits, &offset);
  if (const Text why = DownloadFailure(result, temp); !why.empty()) {
    ReportFailure(app, why, /*box=*/true);
    return;
  }

  switch (InstallUpdate(temp, target, plan, versionName)) {
    case InstallResult::kStarted:
      return;
    case InstallResult::kBadSignature:
      ReportFailure(app, "更新文件签名无效，已删除下载的文件", /*box=*/true);
      return;
    case InstallResult::kRenameFailed:
      ReportFailure(app, "下载的文件无法改名为" + UpdateFileName(versionName), /*box=*/true, "下载失败");
      return;
    case InstallResult::kNotStarted:
      ReportFailure(app, "无法启动新版本", /*box=*/true);
      return;
  }
}

void OnUpdateProgressTimer(UpdateWindow& window) {
  const DownloadProgress& progress = window.app().updater.downloadProgress;
  const std::int32_t length = progress.contentLength;
  window.fileSizeLabel.SetText("文件大小：" + FormatByteSize(length));
  const double total = static_cast<double>(length) + progress.resumeOffset;
  const auto written = static_cast<std::int32_t>(static_cast<std::uint32_t>(progress.written));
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
