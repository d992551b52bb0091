#pragma once
// The update window: it reads the version file again, shows the version, and follows the download
// and self-replacement (update_download, update_install) on a worker thread of its own.
#include <memory>

#include "kit/kit.h"
#include "runtime/text.h"

namespace tsly {

class AppState;

class UpdateWindow : public KitWindow {
 public:
  // `forcedVersion`: the VersionKey of the update the check forces with this window; "" when the
  // user opened it.
  explicit UpdateWindow(AppState& app, Text forcedVersion = {});
  void Build() override;

  AppState& app() const { return app_; }
  const Text& forcedVersion() const { return forcedVersion_; }

  PictureEx updateBackground;
  LabelEx updateStatusLabel;
  LabelEx updateHeadingLabel;
  LabelEx versionInfoLabel;
  LabelEx fileSizeLabel;
  LabelEx descriptionLabel;
  ProgressBar downloadProgressBar;
  TimerEx updateProgressTimer;
  ShapeBox updateButtonBar;
  ButtonEx updateFeedbackButton;
  ButtonEx updateOkButton;

 private:
  AppState& app_;
  Text forcedVersion_;
};

// The forced update's window (the user opens one with the main window's update button): loaded
// modally over the main window, in place of an update window the user opened; returns once it has
// closed, while the download it started may go on.
void OpenForcedUpdateWindow(AppState& app, const Text& forcedVersion);

void OnUpdateWindowCreated(UpdateWindow& window);
// False (said in the window and the log) when the version file could not be read.
bool LoadUpdateInfo(UpdateWindow& window);
void DownloadAndReplaceThread(AppState& app);
void DownloadAndReplace(AppState& app);
void OnUpdateProgressTimer(UpdateWindow& window);

// The log line of a forced update that failed for `why`.
Text ForcedUpdateFailureLine(const Text& why);

// "1.5 KB", "4.77 MB"; "" below 1024 bytes, from 1024 TB on, and for negative sizes.
Text FormatByteSize(double bytes);

}  // namespace tsly
