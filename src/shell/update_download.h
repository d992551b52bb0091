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

  // Back to nothing, for a download that starts afresh.
  void Reset();
};

// What a download may take, so that no server decides how much disk or how long it holds.
struct DownloadLimits {
  // The largest file an update may be: far beyond any build, small enough that no server can
  // fill the disk with an answer that does not say its size.
  std::int64_t maxBytes = 256LL << 20;
  // A download that brings fewer than slowMinBytes in any stretch of slowWindowMs, the answer's
  // head included, is given up, with a length or without: a server that drips bytes or header
  // lines would otherwise hold it for years.
  std::int64_t slowMinBytes = 60 * 1024;
  std::uint32_t slowWindowMs = 60000;
};

// Results of HttpDownloadResumable.
inline constexpr int kDownloadDone = 0;
inline constexpr int kDownloadReadFailed = 1;      // also: fewer bytes than announced
inline constexpr int kDownloadNoSession = 2;
inline constexpr int kDownloadUrlNotOpened = 3;
inline constexpr int kDownloadHttpError = 4;       // a status other than 200 or 206, or a 206
                                                   // that does not start at the offset
inline constexpr int kDownloadRangeRefused = 5;    // 416, and the file is not as long as the part
inline constexpr int kDownloadTooLarge = 6;        // beyond maxBytes or the announced size
inline constexpr int kDownloadTooSlow = 7;         // below the rate floor of the limits
inline constexpr int kDownloadFileNotOpened = -1;

// Fetches `url` into `filePath`, reporting in `progress`. With `resumeOffset` given, asks for the
// bytes from there on and continues the file at its end when the server answers 206 from that
// very offset; a 200 answer (the whole file) starts the file again from zero, and a 416 that
// gives the file's length as the offset finds the part already whole (done). An error status
// leaves the file untouched. No more is written than the server announced, never more than
// limits.maxBytes in all, and a download slower than the limits' floor ends; the part already
// written stays.
int HttpDownloadResumable(const Text& url, const Text& filePath, DownloadProgress& progress,
                          const DownloadLimits& limits, const std::int32_t* resumeOffset = nullptr);

}  // namespace tsly
