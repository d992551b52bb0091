#include "shell/update_download.h"

#include "platform/wininet.h"
#include "runtime/files.h"
#include "runtime/threads.h"

namespace tsly {
namespace {

constexpr int kReadBlock = 10240;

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
  // The file is bounded by its size and by the rate floor below, not by one deadline for all.
  const std::uint32_t streamed = 1;
  InternetSetOptionA(session.get(), TSLY_OPTION_STREAMED_DOWNLOAD, &streamed, sizeof streamed);

  // No Accept-Encoding: the file is written as it comes, and a compressed body would be no file
  // its signature fits.
  Text headers =
      "Accept: */*\r\nAccept-Language: zh-cn\r\n"
      "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
  if (resumeOffset != nullptr) headers += "\r\nRange:bytes=" + ToText(*resumeOffset) + "-";
  const InternetHandlePtr request(InternetOpenUrlA(session.get(), url.c_str(), headers.c_str(),
                                                   static_cast<std::uint32_t>(headers.size()),
                                                   0x84000100u, 0));
  if (!request) return kDownloadUrlNotOpened;

  progress.contentLength = 0;
  progress.written = 0;

  // Only 206 continues the file; 200 is the whole file again, anything else is no file at all.
  std::uint32_t status = 0;
  std::uint32_t statusSize = sizeof(status);
  HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                 nullptr);
  const bool resuming = resumeOffset != nullptr && status == 206;
  if (resumeOffset != nullptr && status == 416) return kDownloadRangeRefused;
  if (status != 200 && !resuming) return kDownloadHttpError;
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

  FileHandle file = FileOpen(filePath, resuming && FileExists(filePath) ? FileMode::kKeepContent
                                                                         : FileMode::kCreateOrEmpty);
  if (!file.IsOpen()) return kDownloadFileNotOpened;
  if (resuming) {
    FileSeekToEnd(file);
    progress.written = offset;
  }
  progress.contentLength = announced ? static_cast<std::int32_t>(length) : 0;

  const unsigned long long start = GetUptimeMs();
  progress.elapsedMs = 10;
  // The rate floor: each stretch of slowWindowMs must bring slowMinBytes. A read waits for at
  // least one byte (or the receive time-out), so the check after it comes in time.
  unsigned long long stretchStart = start;
  std::int64_t stretchBytes = 0;
  Bytes buffer(kReadBlock, '\0');  // one buffer for every block
  for (;;) {
    std::uint32_t read = 0;
    buffer.resize(kReadBlock);
    if (!InternetReadFile(request.get(), buffer.data(), kReadBlock, &read)) return kDownloadReadFailed;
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
    stretchBytes += read;
    if (now - stretchStart >= limits.slowWindowMs) {
      if (stretchBytes < limits.slowMinBytes) return kDownloadTooSlow;
      stretchStart = now;
      stretchBytes = 0;
    }
  }
  // A body that ended before its announced length is incomplete, not done.
  if (announced && progress.written - offset < static_cast<std::int64_t>(length)) {
    return kDownloadReadFailed;
  }
  return kDownloadDone;
}

}  // namespace tsly
