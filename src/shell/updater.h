#pragma once
// The update's state for the life of the program, in one object: what the latest check and the
// update window read, the window shown, the running download and its progress, the versions no
// longer forced. AppState owns the one Updater; the check, the window and the download reach it
// through the AppState they are handed.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "runtime/guarded.h"
#include "runtime/text.h"
#include "shell/update_download.h"
#include "shell/version_file.h"

namespace tsly {

class UpdateWindow;

class Updater {
 public:
  Updater() = default;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Set before any update runs; each updater has its own, so one can be given other limits.
  DownloadLimits limits;

  Guarded<VersionText> latestVersion;  // the latest check's text and fields, replaced whole
  Guarded<VersionText> updateVersion;  // the same as the update window read it
  Guarded<Text> updateDownloadUrl;
  // The window opened last: it shows what became of the download, whichever window started it.
  Guarded<std::weak_ptr<UpdateWindow>> shownWindow;
  // One download at a time into the one ".temp" file; a window opened meanwhile follows it.
  std::atomic<bool> downloadRunning{false};
  DownloadProgress downloadProgress;
  // The forced version (its VersionKey) whose window followed the running download; "" when
  // the download is only the user's choice.
  Guarded<Text> forcedVersion;
  std::atomic<bool> noServerLogged{false};

  // A version whose update failed is not forced on the user again while the program runs, under
  // any number or URL (its key is its signed name); it is still offered.
  void MarkNotForced(const Text& versionKey);
  bool IsNotForced(const Text& versionKey) const;

 private:
  mutable std::mutex refusedMutex_;
  std::set<Text> refusedVersions_;
};

}  // namespace tsly
