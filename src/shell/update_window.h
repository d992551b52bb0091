#pragma once
// The update window: it reads the version file again, shows the version, and follows the download
// and self-replacement (update_download, update_install) on a worker thread of its own.
#include <memory>

#include "kit/kit.h"
#include "runtime/text.h"
#include "shell/update_download.h"

namespace tsly {

class UpdateWindow : public KitWindow {
 public:
  UpdateWindow();
  void Build() override;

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
};

void OnUpdateWindowCreated(UpdateWindow& window);
// False (said in the window and the log) when the version file could not be read.
bool LoadUpdateInfo(UpdateWindow& window);
void DownloadAndReplaceThread();
void DownloadAndReplace();
void OnUpdateProgressTimer(UpdateWindow& window);

// True while a download runs; a window opened meanwhile follows it instead of starting another.
bool UpdateDownloadRunning();

// "1.5 KB", "4.77 MB"; "" below 1024 bytes, from 1024 TB on, and for negative sizes.
Text FormatByteSize(double bytes);

// The latest version text read by the update window, its fields and the download URL.
Text UpdateVersionText();
TextArray UpdateVersionFields();
Text UpdateDownloadUrl();

}  // namespace tsly
