#include "shell/maker_server.h"

#include "runtime/settings.h"
#include "web/http_request.h"
#include "web/text_helpers.h"

namespace tsly {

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

int StatusFromHeaders(const Text& headers) {
  // "HTTP/1.1 200 OK": the number after the first blank of the first line.
  if (headers.rfind("HTTP/", 0) != 0) return 0;
  const auto blank = headers.find(' ');
  const auto lineEnd = headers.find("\r\n");
  if (blank == Text::npos || (lineEnd != Text::npos && blank > lineEnd)) return 0;
  int status = 0;
  for (size_t i = blank + 1; i < headers.size() && i < blank + 4; ++i) {
    if (headers[i] < '0' || headers[i] > '9') return 0;
    status = status * 10 + (headers[i] - '0');
  }
  return status;
}

MakerFile FetchUrl(const Text& url) {
  MakerFile file;
  if (url.empty()) return file;
  WinInetRequestParams params;
  params.url = url;
  const Bytes body = HttpRequestWinInet(params);
  file.status = StatusFromHeaders(params.responseHeaders);
  if (file.status == 200) file.text = Utf8ToGbk(BytesToText(body));
  return file;
}

MakerFile FetchMakerFile(const Text& fileName) { return FetchUrl(MakerFileUrl(fileName)); }

}  // namespace tsly
