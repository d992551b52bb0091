#include "shell/update_window.h"

#include <cmath>
#include <thread>

#include "platform/wininet.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/threads.h"
#include "shell/log_console.h"
#include "shell/maker_server.h"
#include "shell/shell_hooks.h"
#include "shell/update_check.h"
#include "shell/update_signature.h"

namespace tsly {

DownloadProgress downloadProgress;

namespace {

Guarded<VersionText> updateVersion;
Guarded<Text> updateDownloadUrl;

constexpr int kReadBlock = 10240;

void EndProgramNow(int code) {
  if (shellHooks().endProgram) shellHooks().endProgram(code);
}

}  // namespace

UpdateWindow::UpdateWindow() : KitWindow(50, 50, 557, 411, "自动更新模块", Frame::Standard) {
  onCreated = [this] { OnUpdateWindowCreated(*this); };
}

void UpdateWindow::Build() {
  updateBackground.Create(*this, 0, 0, 584, 512);
  updateStatusLabel.Create(updateBackground, 48, 31, 416, 24, "正在准备更新，请不要进行其他操作");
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

Text UpdateVersionText() { return updateVersion.Read().text; }
TextArray UpdateVersionFields() { return updateVersion.Read().fields; }
Text UpdateDownloadUrl() { return updateDownloadUrl.Read(); }

void OnUpdateWindowCreated(UpdateWindow& window) {
  LoadUpdateInfo(window);
  // A window opened again after a refused update starts its bar from nothing, not from the
  // figures of the last download, which would read as finished and stop the timer.
  downloadProgress.resumeOffset = 0;
  downloadProgress.contentLength = 0;
  downloadProgress.written = 0;
  downloadProgress.elapsedMs = 0;
  downloadProgress.sessionBytes = 0;
  auto self = std::static_pointer_cast<UpdateWindow>(window.shared_from_this());
  if (StartThread([self] { DownloadAndReplaceThread(self); })) {
    window.updateProgressTimer.SetPeriod(100);
  } else {
    ShowMessageBox("未知原因，无法下载");
  }
}

void LoadUpdateInfo(UpdateWindow& window) {
  const VersionText version = FetchVersionText();
  const TextArray& fields = version.fields;
  updateVersion.Set(version);
  updateDownloadUrl.Set(VersionField(fields, kDownloadUrlField));
  window.versionInfoLabel.SetText("版本信息：" + VersionField(fields, kVersionNameField));
  window.descriptionLabel.SetText("版本信息：" + VersionField(fields, kDescriptionField));
}

void DownloadAndReplaceThread(const std::shared_ptr<UpdateWindow>& window) {
  // The thread holds the window object; once the window has closed, writes to it are dropped.
  DownloadAndReplace(*window);
}

bool IsSafeVersionName(const Text& name) {
  if (name.find('/') != Text::npos || name.find("..") != Text::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\'') return false;
  }
  return true;
}

void DownloadAndReplace(UpdateWindow& window) {
  const Text url = UpdateDownloadUrl();
  const Text versionName = VersionField(UpdateVersionFields(), kVersionNameField);
  if (RemoveAllSpaces(url).empty()) return;
  // The name becomes part of a path: it must not lead out of the program directory.
  if (!IsSafeVersionName(versionName)) {
    ShowMessageBox("更新失败：版本名称无效，已拒绝更新");
    return;
  }
  // Downloaded code runs only when the maker's signature holds.
  const std::string publicKey = UpdatePublicKey();
  if (TrimBothEnds(publicKey).empty()) {
    ShowMessageBox("更新失败：未设置更新公钥(TSLY_UPDATE_PUBLIC_KEY)，无法验证更新文件");
    return;
  }
  if (!IsMinisignPublicKey(publicKey)) {
    ShowMessageBox("更新失败：更新公钥(TSLY_UPDATE_PUBLIC_KEY)无效，无法验证更新文件");
    return;
  }
  const MakerFile signature = FetchUrl(url + ".minisig");
  if (!signature.ok() || signature.text.empty()) {
    ShowMessageBox("更新失败：无法获取更新文件的签名");
    return;
  }

  const Text target = GetRunDirectory() + "/Tessaly" + versionName;
  const Text temp = target + ".temp";
  // A new version under the running program's own name takes its place by the rename alone: the
  // program is neither deleted before the download nor after the new one has started.
  const bool replacesItself = target == GetRunDirectory() + "/" + GetExecutableName();
  if (!replacesItself && FileExists(target)) FileDelete(target);
  const long long tempSize = FileExists(temp) ? FileGetSize(temp) : 0;
  const std::int32_t offset =
      static_cast<std::int32_t>(std::clamp<long long>(tempSize, 0, INT32_MAX));
  downloadProgress.resumeOffset = offset;
  if (!replacesItself && FileExists(target) && !FileDelete(target)) {
    ShowMessageBox("文件已存在,无法下载");
    return;
  }

  const int result = HttpDownloadResumable(url, temp, nullptr, &offset);
  if (window.downloadProgressBar.GetPosition() >= 100) window.updateProgressTimer.SetPeriod(0);
  switch (result) {
    case kDownloadDone:
      break;
    case kDownloadReadFailed:
      // Only incomplete: the next download continues the ".temp" file.
      ShowMessageBox("更新失败：下载未完成，下次将继续下载");
      return;
    case kDownloadHttpError:
      ShowMessageBox("更新失败：下载服务器返回错误");
      return;
    case kDownloadRangeRefused:
      // The ".temp" file is not a beginning of this file; the next download starts afresh.
      FileDelete(temp);
      ShowMessageBox("更新失败：未完成的下载文件与服务器上的文件不符，已删除，请重新更新");
      return;
    case kDownloadFileNotOpened:
      ShowMessageBox("更新失败：无法写入程序目录");
      return;
    default:
      ShowMessageBox("更新失败：无法连接下载服务器");
      return;
  }

  if (VerifyMinisign(ToOsPath(temp), signature.text, publicKey) != SignatureCheck::kValid) {
    // A complete file that fails its signature is never kept, resumed or run.
    FileDelete(temp);
    ShowMessageBox("更新失败：更新文件签名无效，已删除下载的文件");
    return;
  }
  if (!FileRename(temp, target)) {
    FileDelete(temp);
    ShowMessageBox("下载失败");
    return;
  }
  FileSetExecutable(target);
  if (!RunProgram({target})) {
    ShowMessageBox("更新失败：无法启动新版本");
    return;
  }
  if (replacesItself) {
    EndProgramNow(0);
    return;
  }
  SelfDeleteAndExit();
}

int HttpDownloadResumable(const Text& url, const Text& filePath, DownloadCallback progressCallback,
                          const std::int32_t* resumeOffset) {
  std::uint32_t connectionFlags = 0;
  InternetGetConnectedState(&connectionFlags, 0);
  const Text agent = "Agent" + ToText(static_cast<long long>(GetUptimeMs()));
  const std::uint32_t access = (connectionFlags & INTERNET_CONNECTION_PROXY) != 0
                                   ? INTERNET_OPEN_TYPE_PRECONFIG
                                   : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
  HINTERNET session = InternetOpenA(agent.c_str(), access, nullptr, nullptr, 0);
  if (session == nullptr) return kDownloadNoSession;

  Text headers =
      "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
      "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
  if (resumeOffset != nullptr) headers += "\r\nRange:bytes=" + ToText(*resumeOffset) + "-";
  HINTERNET request = InternetOpenUrlA(session, url.c_str(), headers.c_str(),
                                       static_cast<std::uint32_t>(headers.size()), 0x84000100u, 0);
  if (request == nullptr) {
    InternetCloseHandle(session);
    return kDownloadUrlNotOpened;
  }
  auto close = [&] {
    InternetCloseHandle(request);
    InternetCloseHandle(session);
  };

  downloadProgress.contentLength = 0;
  downloadProgress.written = 0;

  // Only 206 continues the file; 200 is the whole file again, anything else is no file at all.
  std::uint32_t status = 0;
  std::uint32_t statusSize = sizeof(status);
  HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr);
  const bool resuming = resumeOffset != nullptr && status == 206;
  if (resumeOffset != nullptr && status == 416) {
    close();
    return kDownloadRangeRefused;
  }
  if (status != 200 && !resuming) {
    close();
    return kDownloadHttpError;
  }
  const std::int32_t offset = resuming ? *resumeOffset : 0;
  if (resumeOffset != nullptr && !resuming) downloadProgress.resumeOffset = 0;

  FileHandle file = FileOpen(filePath, resuming && FileExists(filePath) ? FileMode::kKeepContent
                                                                         : FileMode::kCreateOrEmpty);
  if (!file.IsOpen()) {
    close();
    return kDownloadFileNotOpened;
  }
  if (resuming) {
    FileSeekToEnd(file);
    downloadProgress.written = offset;
  }

  std::uint32_t length = 0;
  std::uint32_t lengthSize = sizeof(length);
  if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &lengthSize,
                     nullptr)) {
    downloadProgress.contentLength = static_cast<std::int32_t>(length);
  } else {
    downloadProgress.contentLength = 0;
  }

  const unsigned long long start = GetUptimeMs();
  downloadProgress.elapsedMs = 10;
  Bytes buffer(kReadBlock, '\0');  // one buffer for every block
  for (;;) {
    std::uint32_t read = 0;
    buffer.resize(kReadBlock);
    if (!InternetReadFile(request, buffer.data(), kReadBlock, &read)) {
      FileClose(file);
      close();
      return kDownloadReadFailed;
    }
    if (read == 0) break;
    buffer.resize(read);
    if (!FileWriteBytes(file, buffer)) {
      FileClose(file);
      close();
      return kDownloadFileNotOpened;
    }
    ProcessEvents();
    downloadProgress.written += read;
    const auto elapsed = static_cast<std::int32_t>(GetUptimeMs() - start);
    downloadProgress.elapsedMs = elapsed == 0 ? 10 : elapsed;
    const std::int64_t written = downloadProgress.written;
    if (progressCallback != nullptr) {
      progressCallback(downloadProgress.contentLength, static_cast<std::uint32_t>(written),
                       static_cast<std::uintptr_t>(downloadProgress.elapsedMs),
                       static_cast<std::intptr_t>(static_cast<std::uint32_t>(written - offset)));
    }
    downloadProgress.sessionBytes = written - offset;
  }
  FileClose(file);
  close();
  // A body that ended before its announced length is incomplete, not done.
  const std::int32_t announced = downloadProgress.contentLength;
  if (announced > 0 && downloadProgress.written - offset < announced) return kDownloadReadFailed;
  return kDownloadDone;
}

void SelfDeleteAndExit() {
  FileDelete(GetRunDirectory() + "/" + GetExecutableName());
  EndProgramNow(0);
}

void OnUpdateProgressTimer(UpdateWindow& window) {
  const std::int32_t length = downloadProgress.contentLength;
  window.fileSizeLabel.SetText("文件大小：" + FormatByteSize(length));
  const double total = static_cast<double>(length) + downloadProgress.resumeOffset;
  const auto written = static_cast<std::int32_t>(static_cast<std::uint32_t>(downloadProgress.written));
  int position = 0;
  if (total != 0) position = static_cast<int>(std::trunc(written * 100.0 / total));
  window.downloadProgressBar.SetPosition(position);
  if (window.downloadProgressBar.GetPosition() >= 100) window.updateProgressTimer.SetPeriod(0);
}

std::int32_t GetDownloadLength() { return downloadProgress.contentLength; }
std::int64_t GetDownloadWritten() { return downloadProgress.written; }
std::int32_t GetDownloadElapsedMs() { return downloadProgress.elapsedMs; }
std::int64_t GetDownloadSessionBytes() { return downloadProgress.sessionBytes; }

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
