#include "shell/maker_server.h"

#include <string_view>

#include "runtime/settings.h"
#include "runtime/threads.h"
#include "web/wininet_request.h"
#include "web/text_helpers.h"

namespace tsly {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The update window waits for its version file on the UI thread: a server that is slow to
// answer, or answers a byte at a time, is given up on well before the user would.
constexpr std::uint32_t kWaitMs = 10000;
constexpr unsigned long long kDeadlineMs = 20000;

// The body of a GET of `url`, read up to `cap` bytes; the status stays 0 when no answer came.
// On a failure the caller drops whatever arrived.
void ReadCapped(const Text& url, size_t cap, MakerFile& file) {
  // The request the site's WinINet routine makes for a URL alone: same agent and headers.
  const InternetHandlePtr session(InternetOpenA(kWinInetUserAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0));
  if (!session) return;
  for (const std::uint32_t option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                                     INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionA(session.get(), option, &kWaitMs, sizeof kWaitMs);
  }
  const unsigned long long start = GetUptimeMs();
  const Text headers = "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn";
  const bool https = ToLowerCase(url).rfind("https://", 0) == 0;
  const std::uint32_t flags =
      INTERNET_FLAG_RELOAD | (https ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS);
  const InternetHandlePtr request(InternetOpenUrlA(session.get(), url.c_str(), headers.c_str(),
                                                   static_cast<std::uint32_t>(headers.size()), flags, 0));
  if (!request) return;
  std::uint32_t status = 0;
  std::uint32_t size = sizeof status;
  if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                      nullptr)) {
    return;
  }
  file.status = static_cast<int>(status);
  if (status != 200) return;
  std::uint32_t announced = 0;
  size = sizeof announced;
  if (HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &size,
                     nullptr) &&
      announced > cap) {
    file.tooLarge = true;
    return;
  }
  char buffer[4096];
  for (;;) {
    std::uint32_t read = 0;
    if (!InternetReadFile(request.get(), buffer, sizeof buffer, &read)) {
      file.status = 0;  // cut off: no file
      return;
    }
    if (read == 0) break;
    if (GetUptimeMs() - start > kDeadlineMs) {
      file.status = 0;
      return;
    }
    if (file.bytes.size() + read > cap) {
      file.tooLarge = true;
      return;
    }
    file.bytes.append(buffer, read);
  }
}

}  // namespace

Text MakerServer() {
  Text server = TrimBothEnds(SettingFromEnvironment("TSLY_MAKER_SERVER", ""));
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

Text MakerFileUrl(const Text& fileName) {
  const Text server = MakerServer();
  if (server.empty()) return {};
  const Text lower = ToLowerCase(server);
  const bool hasScheme = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
  return (hasScheme ? server : "http://" + server) + kMakerServerFolder + fileName;
}

MakerFile FetchUrl(const Text& url, size_t cap) {
  MakerFile file;
  if (url.empty()) {
    file.noServer = MakerServer().empty();
    return file;
  }
  ReadCapped(url, cap, file);
  if (!file.ok()) {
    file.bytes.clear();
    return file;
  }
  if (file.bytes.rfind(kUtf8Bom, 0) == 0) file.bytes.erase(0, kUtf8Bom.size());
  file.text = Utf8ToGbk(BytesToText(file.bytes));
  return file;
}

MakerFile FetchMakerFile(const Text& fileName) { return FetchUrl(MakerFileUrl(fileName)); }

}  // namespace tsly
