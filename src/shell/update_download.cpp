#include "shell/update_download.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/wininet.h"
#include "runtime/files.h"
#include "runtime/threads.h"

namespace tsly {
namespace {

constexpr int kReadBlock = 10240;

// The start and the total of a Content-Range "bytes <start>-<end>/<total>" or "bytes */<total>";
// -1 for what it does not say.
struct ContentRange {
  long long start = -1;
  long long total = -1;
};

ContentRange QueryContentRange(HINTERNET request) {
  char text[128] = {};
  std::uint32_t size = sizeof text;
  ContentRange range;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_RANGE, text, &size, nullptr)) return range;
  const std::string value(text, size);
  if (value.rfind("bytes ", 0) != 0) return range;
  auto number = [](const std::string& digits) {
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
      return -1LL;
    return std::stoll(digits);
  };
  const size_t slash = value.find('/');
  if (slash == std::string::npos) return range;
  const std::string span = value.substr(6, slash - 6);
  range.total = number(value.substr(slash + 1));
  if (span != "*") range.start = number(span.substr(0, span.find('-')));
  return range;
}

}  // namespace

void DownloadProgress::Reset() {
  resumeOffset = 0;
  contentLength = 0;
  written = 0;
  elapsedMs = 0;
  sessionBytes = 0;
}

int HttpDownloadResumable(const Text& url, const Text& filePath, DownloadProgress& progress,
                          const DownloadLimits& limits, const std::int32_t* resumeOffset) {
  std::uint32_t connectionFlags = 0;
  InternetGetConnectedState(&connectionFlags, 0);
  const Text agent = "Agent" + ToText(static_cast<long long>(GetUptimeMs()));
  const std::uint32_t access = (connectionFlags & INTERNET_CONNECTION_PROXY) != 0
                                   ? INTERNET_OPEN_TYPE_PRECONFIG
                                   : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
  const InternetHandlePtr session(InternetOpenA(agent.c_str(), access, nullptr, nullptr, 0));
  if (!session) return kDownloadNoSession;
  // The file is bounded by its size and by the rate floor, not by one deadline for all. The floor
  // holds from the first byte of the answer's head on: a server that drips header lines would
  // otherwise hold this download, and every later one, as long as it likes.
  const std::uint32_t streamed = 1;
  const std::uint32_t floorWindow = limits.slowWindowMs;
  const auto floorBytes = static_cast<std::uint32_t>(std::clamp<std::int64_t>(limits.slowMinBytes, 0, UINT32_MAX));
  InternetSetOptionA(session.get(), TSLY_OPTION_STREAMED_DOWNLOAD, &streamed, sizeof streamed);
  InternetSetOptionA(session.get(), TSLY_OPTION_RATE_FLOOR_WINDOW, &floorWindow, sizeof floorWindow);
  InternetSetOptionA(session.get(), TSLY_OPTION_RATE_FLOOR_BYTES, &floorBytes, sizeof floorBytes);
  auto failure = [](int otherwise) {
    return GetLastError() == TSLY_ERROR_BELOW_RATE_FLOOR ? kDownloadTooSlow : otherwise;
  };

  // No Accept-Encoding: the file is written as it comes, and a compressed body would be no file
  // its signature fits.
  Text headers =
      "Accept: */*\r\nAccept-Language: zh-cn\r\n"
      "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
  if (resumeOffset != nullptr) headers += "\r\nRange:bytes=" + ToText(*resumeOffset) + "-";
  const InternetHandlePtr request(InternetOpenUrlA(session.get(), url.c_str(), headers.c_str(),
                                                   static_cast<std::uint32_t>(headers.size()),
                                                   0x84000100u, 0));
  if (!request) return failure(kDownloadUrlNotOpened);

  progress.contentLength = 0;
  progress.written = 0;

  // Only 206 continues the file; 200 is the whole file again, anything else is no file at all.
  std::uint32_t status = 0;
  std::uint32_t statusSize = sizeof(status);
  HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                 nullptr);
  const bool resuming = resumeOffset != nullptr && status == 206;
  if (resumeOffset != nullptr && status == 416) {
    // Nothing lies beyond the part: when the server says the file is exactly that long, the part
    // is the whole file (an earlier answer announced more than it had, or the program ended
    // before the rename), to be checked like any finished download.
    if (*resumeOffset > 0 && QueryContentRange(request.get()).total == *resumeOffset) {
      progress.written = *resumeOffset;
      progress.sessionBytes = 0;
      return kDownloadDone;
    }
    return kDownloadRangeRefused;
  }
  if (status != 200 && !resuming) return kDownloadHttpError;
  // A part answer continues the file only when it starts where the file ends.
  if (resuming && QueryContentRange(request.get()).start != *resumeOffset) return kDownloadHttpError;
  const std::int32_t offset = resuming ? *resumeOffset : 0;
  if (resumeOffset != nullptr && !resuming) progress.resumeOffset = 0;

  std::uint32_t length = 0;
  std::uint32_t lengthSize = sizeof(length);
  const bool announced = HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                        &length, &lengthSize, nullptr);
  // The most this answer may add to the file.
  const std::int64_t room = limits.maxBytes - offset;
  if (announced && static_cast<std::int64_t>(length) > room) return kDownloadTooLarge;
  const std::int64_t limit = announced ? static_cast<std::int64_t>(length) : room;

  // From offset 0 the file starts afresh, whatever is in it.
  FileHandle file = FileOpen(filePath, resuming && offset > 0 && FileExists(filePath) ? FileMode::kKeepContent
                                                                                      : FileMode::kCreateOrEmpty);
  if (!file.IsOpen()) return kDownloadFileNotOpened;
  if (resuming) {
    FileSeekToEnd(file);
    progress.written = offset;
  }
  progress.contentLength = announced ? static_cast<std::int32_t>(std::min<std::uint32_t>(length, INT32_MAX)) : 0;

  const unsigned long long start = GetUptimeMs();
  progress.elapsedMs = 10;
  Bytes buffer(kReadBlock, '\0');  // one buffer for every block
  for (;;) {
    std::uint32_t read = 0;
    buffer.resize(kReadBlock);
    if (!InternetReadFile(request.get(), buffer.data(), kReadBlock, &read)) return failure(kDownloadReadFailed);
    if (read == 0) break;
    if (progress.written - offset + read > limit) return kDownloadTooLarge;
    buffer.resize(read);
    if (!FileWriteBytes(file, buffer)) return kDownloadFileNotOpened;
    ProcessEvents();
    progress.written += read;
    const unsigned long long now = GetUptimeMs();
    const auto elapsed = static_cast<std::int32_t>(now - start);
    progress.elapsedMs = elapsed == 0 ? 10 : elapsed;
    progress.sessionBytes = progress.written - offset;
  }
  // A body that ended before its announced length is incomplete, not done.
  if (announced && progress.written - offset < static_cast<std::int64_t>(length)) {
    return kDownloadReadFailed;
  }
  return kDownloadDone;
}

}  // namespace tsly
