#include "shell/update_check.h"

#include "runtime/threads.h"
#include "shell/app_state.h"
#include "shell/log_console.h"
#include "shell/main_window.h"
#include "shell/maker_server.h"
#include "shell/update_install.h"
#include "shell/update_window.h"
#include "shell/version_file.h"

namespace tsly {
namespace {

// Opens the forced update window. The program ends only once the new version runs (from the
// download); an update that cannot be verified, or fails later, leaves it running and is not
// forced again.
void ForceUpdate(AppState& app, const TextArray& fields) {
  const Text key = VersionKey(fields);
  const UpdatePlan plan = PlanUpdate(VersionField(fields, kVersionNameField),
                                     VersionField(fields, kDownloadUrlField), app.appVersionText);
  if (!plan.ok()) {
    app.updater.MarkNotForced(key);
    AppendLogLine(ForcedUpdateFailureLine(plan.refusal));
    return;
  }
  OpenForcedUpdateWindow(app, key);
}

}  // namespace

void CheckForUpdate(AppState& app) {
  Updater& updater = app.updater;
  if (MakerServer().empty()) {
    // Said once, not every ten minutes.
    if (!updater.noServerLogged.exchange(true)) AppendLogLine(kNoUpdateServerLine);
    return;
  }
  const VersionText version = FetchVersionText();
  const TextArray& fields = version.fields;
  updater.latestVersion.Set(version);
  if (const Text problem = VersionTextProblem(version); !problem.empty()) {
    AppendLogLine("检查更新失败：" + problem);
    return;
  }
  // Compared whole: a date-style number such as 20260101001 must not wrap to a negative one, and
  // one beyond 64 bits reads as the largest.
  const long long serverNumber = ToInt(VersionField(fields, kVersionNumberField));
  if (app.appVersionNumber >= serverNumber) {
    AppendLogLine("当前版本最新");
    return;
  }
  const Text name = VersionField(fields, kVersionNameField);
  AppendLogLine("检测到新版本：" + name);
  AppendLogLine("下载地址：" + VersionField(fields, kDownloadUrlField));
  AppendLogLine("更新内容：" + VersionField(fields, kDescriptionField));
  // The number is not signed, the name is: an older or equal name is no update, under any number.
  if (const Text refusal = OlderVersionRefusal(name, app.appVersionText); !refusal.empty()) {
    AppendLogLine(refusal);
    return;
  }
  if (VersionField(fields, kMandatoryField) == "1" && !updater.IsNotForced(VersionKey(fields))) {
    ForceUpdate(app, fields);
  }
  // Still offered after a forced update that failed, or whose window was closed mid-download.
  // A worker thread: hold the window object while writing to it, in case it is closing.
  if (const auto main = app.MainWindowShared()) main->updateAvailableLabel.SetVisible(true);
}

void CheckForUpdateThread(AppState& app) { CheckForUpdate(app); }

void OnMainUpdateCheckTimer(AppState& app) {
  StartThread([&app] { CheckForUpdateThread(app); });
}

}  // namespace tsly
