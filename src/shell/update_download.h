#pragma once
// The update download: the new executable is streamed into its ".temp" file beside the running
// one, continued from the file's end with a range request when a part is already there.
#include <atomic>
#include <cstdint>

#include "runtime/text.h"

namespace tsly {

// Whole values shared by the download thread and the window's timer.
struct DownloadProgress {
  std::atomic<std::int32_t> resumeOffset{0};
  std::atomic<std::int32_t> contentLength{0};
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int32_t> elapsedMs{0};
  std::atomic<std::int64_t> sessionBytes{0};
};
extern DownloadProgress downloadProgress;

// The largest file an update may be: far beyond any build, small enough that no server can fill
// the disk with an answer that does not say its size. Tests lower it.
extern std::atomic<std::int64_t> maxUpdateBytes;

// Results of HttpDownloadResumable.
inline constexpr int kDownloadDone = 0;
inline constexpr int kDownloadReadFailed = 1;      // also: fewer bytes than announced
inline constexpr int kDownloadNoSession = 2;
inline constexpr int kDownloadUrlNotOpened = 3;
inline constexpr int kDownloadHttpError = 4;       // a status other than 200 or 206
inline constexpr int kDownloadRangeRefused = 5;    // 416: the file holds no such offset
inline constexpr int kDownloadTooLarge = 6;        // beyond maxUpdateBytes or the announced size
inline constexpr int kDownloadFileNotOpened = -1;

using DownloadCallback = std::intptr_t (*)(std::intptr_t, unsigned, std::uintptr_t, std::intptr_t);

// Fetches `url` into `filePath`. With `resumeOffset` given, asks for the bytes from there on and
// continues the file at its end when the server answers 206; a 200 answer (the whole file)
// starts the file again from zero. An error status leaves the file untouched. No more is
// written than the server announced, and never more than maxUpdateBytes in all.
int HttpDownloadResumable(const Text& url, const Text& filePath,
                          DownloadCallback progressCallback = nullptr,
                          const std::int32_t* resumeOffset = nullptr);

std::int32_t GetDownloadLength();
std::int64_t GetDownloadWritten();
std::int32_t GetDownloadElapsedMs();
std::int64_t GetDownloadSessionBytes();

}  // namespace tsly
