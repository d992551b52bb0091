#pragma once
// The update window and the self-replacement: the new executable is downloaded beside the
// running one through a resumable ".temp" file, checked against the maker's minisign signature,
// given its run bit and started; the old executable is removed and the program ends.
#include <atomic>
#include <cstdint>
#include <memory>

#include "kit/kit.h"
#include "runtime/text.h"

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

// Whole values shared by the download thread and the window's timer.
struct DownloadProgress {
  std::atomic<std::int32_t> resumeOffset{0};
  std::atomic<std::int32_t> contentLength{0};
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int32_t> elapsedMs{0};
  std::atomic<std::int64_t> sessionBytes{0};
};
extern DownloadProgress downloadProgress;

// Results of HttpDownloadResumable.
inline constexpr int kDownloadDone = 0;
inline constexpr int kDownloadReadFailed = 1;      // also: fewer bytes than announced
inline constexpr int kDownloadNoSession = 2;
inline constexpr int kDownloadUrlNotOpened = 3;
inline constexpr int kDownloadHttpError = 4;       // a status other than 200 or 206
inline constexpr int kDownloadRangeRefused = 5;    // 416: the file holds no such offset
inline constexpr int kDownloadFileNotOpened = -1;

using DownloadCallback = std::intptr_t (*)(std::intptr_t, unsigned, std::uintptr_t, std::intptr_t);

// Fetches `url` into `filePath`. With `resumeOffset` given, asks for the bytes from there on and
// continues the file at its end when the server answers 206; a 200 answer (the whole file)
// starts the file again from zero. An error status leaves the file untouched.
int HttpDownloadResumable(const Text& url, const Text& filePath,
                          DownloadCallback progressCallback = nullptr,
                          const std::int32_t* resumeOffset = nullptr);

void OnUpdateWindowCreated(UpdateWindow& window);
void LoadUpdateInfo(UpdateWindow& window);
void DownloadAndReplaceThread(const std::shared_ptr<UpdateWindow>& window);
void DownloadAndReplace(UpdateWindow& window);
// Removes the running executable and ends the program with code 0.
void SelfDeleteAndExit();
void OnUpdateProgressTimer(UpdateWindow& window);

std::int32_t GetDownloadLength();
std::int64_t GetDownloadWritten();
std::int32_t GetDownloadElapsedMs();
std::int64_t GetDownloadSessionBytes();

// "1.5 KB", "4.77 MB"; "" below 1024 bytes, from 1024 TB on, and for negative sizes.
Text FormatByteSize(double bytes);

// A version name that may become part of a file name: no "/", no "..", no quote, no control
// character.
bool IsSafeVersionName(const Text& name);

// The latest version text read by the update window, its fields and the download URL.
Text UpdateVersionText();
TextArray UpdateVersionFields();
Text UpdateDownloadUrl();

}  // namespace tsly
