#include "web/winhttp_request.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/winhttp.h"
#include "web/com_regexp.h"
#include "web/cookie_merge.h"
#include "web/url_parts.h"
#include "runtime/threads.h"

namespace tsly {
namespace {

const char* const kDefaultHeaders[][2] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n"},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n"},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n"},
};

std::u16string Wide(const Bytes& utf16) {
  std::u16string out(utf16.size() / 2, u'\0');
  std::memcpy(out.data(), utf16.data(), out.size() * 2);
  return out;
}

// Closes what a call opened, in the order request, connection, session, on every way out.
struct Handles {
  WinHttpFunctions& winhttp;
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  ~Handles() {
    if (request) winhttp.WinHttpCloseHandle(request);
    if (connection) winhttp.WinHttpCloseHandle(connection);
    if (session) winhttp.WinHttpCloseHandle(session);
  }
};

bool SetFeature(WinHttpFunctions& winhttp, HINTERNET request, std::uint32_t option, std::uint32_t value) {
  return winhttp.WinHttpSetOption(request, option, &value, sizeof value);
}

// Whether the bytes "<meta" stand anywhere in the text, in any case. A byte search, not FindText:
// the expression sees the text decoded, where "<" always begins a character of its own, even
// right after a byte that FindText's walk would take for a lead byte.
bool HoldsMetaTag(const Text& text) {
  static const std::string_view kTag = "<meta";
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::search(text.begin(), text.end(), kTag.begin(), kTag.end(),
                     [&](char a, char b) { return fold(a) == b; }) != text.end();
}

// Decodes the body again by the charset its meta tag names, through "Adodb.Stream".
void DecodeByMetaCharset(ComRegExp& regExp, const Bytes& bytes, Text& text) {
  CoInitialize(nullptr);
  const Text head = TextLeft(text, 1024);
  // Without "<meta" the pattern cannot match: an API answer skips the regular expression.
  if (HoldsMetaTag(head) &&
      regExp.Create("<meta.+?charset=[^\\w]?([-\\w]+)", head)) {
    Text charset = regExp.GetSubMatchText(1, 1);
    if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
      if (ComObjectPtr stream = ComObjectCreate("Adodb.Stream")) {
        ComVariant body = ComVariant::FromBytes(bytes);
        ComSetProperty(stream, "Type", 1);
        ComSetProperty(stream, "Mode", 3);
        ComCallMethod(stream, "Open");
        ComCallMethod(stream, "Write", {body});
        ComSetProperty(stream, "Position", 0);
        ComSetProperty(stream, "Type", 2);
        ComSetProperty(stream, "Charset", Cp936ToUtf16(charset));
        ComVariant decoded = ComCallMethod(stream, "ReadText");
        // A failed call leaves the body text as read.
        if (!decoded.IsEmpty()) text = Utf16ToCp936(decoded.AsString());
        ComCallMethod(stream, "Close");
      }
    }
    ProcessEvents();
  }
  CoUninitialize();
}

// The URL of the response at hand, after redirects.
Text FinalUrl(WinHttpFunctions& winhttp, HINTERNET request) {
  std::uint32_t size = 0;
  winhttp.WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &size);
  std::u16string url(size / 2, u'\0');
  if (url.empty() || !winhttp.WinHttpQueryOption(request, WINHTTP_OPTION_URL, url.data(), &size)) return Text();
  url.resize(size / 2);
  return Utf16ToCp936(url);
}

}  // namespace

Bytes GbkToUtf16(const Text& text, bool withoutTerminator) {
  if (text.empty()) return Bytes();
  const size_t length = std::strlen(text.c_str());  // the text ends at its zero byte
  if (std::all_of(text.begin(), text.begin() + static_cast<long>(length),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII converts unit for unit; the same bytes MultiByteToWideChar gives, without iconv.
    Bytes bytes((length + (withoutTerminator ? 0 : 1)) * 2, '\0');
    for (size_t i = 0; i < length; ++i) bytes[2 * i] = text[i];
    return bytes;
  }
  int n = MultiByteToWideChar(kCpGbk, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return Bytes();
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(kCpGbk, 0, text.c_str(), -1, wide.data(), n);
  Bytes bytes(wide.size() * 2, '\0');
  std::memcpy(bytes.data(), wide.data(), bytes.size());
  if (withoutTerminator) bytes.resize(bytes.size() - 2);
  return bytes;
}

Text Utf16ToGbk(const Bytes& bytes) {
  const std::u16string wide = Wide(bytes);
  const int n = static_cast<int>(wide.size());
  char16_t high = 0;
  for (char16_t c : wide) high |= c;
  if (high < 0x80) {
    // ASCII (the header block, a host name) comes back byte for byte, up to the first zero.
    return Text(wide.begin(), std::find(wide.begin(), wide.end(), u'\0'));
  }
  int size = WideCharToMultiByte(kCpGbk, 0x200, wide.data(), n, nullptr, 0);
  if (size <= 0) return Text();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(kCpGbk, 0x200, wide.data(), n, out.data(), size);
  return Text(out.c_str());  // up to the first zero byte
}

Text HttpRequestWinHttp(WinHttpRequestParams& p) {
  WinHttpFunctions winhttp;
  return HttpRequestWinHttp(p, winhttp);
}

Text HttpRequestWinHttp(WinHttpRequestParams& p, WinHttpFunctions& winhttp) {
  ComRegExp regExp;  // destroyed (and COM uninitialised) on every way out
  regExp.Init();
  Handles h{winhttp};
  auto fail = [&p](const char* text) {
    p.statusText = text;
    return Text();
  };

  if (!winhttp.WinHttpCheckPlatform()) return fail("700 当前系统不支持WinHttp服务!");
  ProcessEvents();

  std::u16string url = Wide(GbkToUtf16(p.url));
  if (!url.empty()) url.pop_back();  // the zero unit
  URL_COMPONENTS parts;
  parts.dwStructSize = 60;
  parts.dwSchemeLength = 0xFFFFFFFF;
  parts.dwHostNameLength = 0xFFFFFFFF;
  parts.dwUrlPathLength = 0xFFFFFFFF;
  parts.dwExtraInfoLength = 0xFFFFFFFF;
  if (url.empty() || !winhttp.WinHttpCrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), 0, &parts))
    return fail("701 解析URL地址失败!");
  Bytes hostBytes(parts.dwHostNameLength * 2, '\0');
  std::memcpy(hostBytes.data(), parts.lpszHostName, hostBytes.size());
  const Text host = Utf16ToGbk(hostBytes);
  const std::uint16_t port = parts.nPort;
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  std::u16string path = u"/";
  if (parts.dwUrlPathLength >= 1) {
    path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  ProcessEvents();

  const std::uint32_t access = p.proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  const Text proxyName = p.proxy.empty() ? Text() : secure ? p.proxy : "http=" + p.proxy;
  std::u16string proxyWide = Cp936ToUtf16(proxyName);
  h.session = winhttp.WinHttpOpen(nullptr, access, proxyWide.c_str(), nullptr, 0);
  if (!h.session) return fail("702 创建WinHttp会话失败!");
  ProcessEvents();

  h.connection = winhttp.WinHttpConnect(h.session, Cp936ToUtf16(host).c_str(), port, 0);
  if (!h.connection) return fail("703 创建WinHttp连接失败!");
  ProcessEvents();

  const std::u16string verb = Cp936ToUtf16(HttpMethodVerb(p.method));
  h.request = winhttp.WinHttpOpenRequest(h.connection, verb.c_str(), path.c_str(), nullptr, nullptr,
                                         nullptr, secure ? WINHTTP_FLAG_SECURE : 0);
  if (!h.request) return fail("704 创建WinHttp请求失败!");
  ProcessEvents();

  // Seconds beyond what milliseconds in an int can hold are clamped rather than overflowed.
  const int t = p.timeoutSeconds > 0 ? std::min(p.timeoutSeconds, INT_MAX / 1000) * 1000 : 30000;
  if (!winhttp.WinHttpSetTimeouts(h.request, t, t, t, t)) return fail("705 设置超时时间失败!");

  if (!p.serverUser.empty() && !p.serverPassword.empty() &&
      !winhttp.WinHttpSetCredentials(h.request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                                     Cp936ToUtf16(p.serverUser).c_str(),
                                     Cp936ToUtf16(p.serverPassword).c_str(), nullptr))
    return fail("707 设置代理凭证失败!");
  if (!p.proxyUser.empty() && !p.proxyPassword.empty() &&
      !winhttp.WinHttpSetCredentials(h.request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                     Cp936ToUtf16(p.proxyUser).c_str(),
                                     Cp936ToUtf16(p.proxyPassword).c_str(), nullptr))
    return fail("707 设置代理凭证失败!");

  const bool cookiesGiven = p.cookies != nullptr;
  if (!(cookiesGiven
            ? SetFeature(winhttp, h.request, WINHTTP_OPTION_ENABLE_FEATURE, WINHTTP_ENABLE_SSL_REVOCATION)
            : SetFeature(winhttp, h.request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES)))
    return fail("708 禁止自动设置Cookies失败!");
  if (p.noRedirect &&
      !SetFeature(winhttp, h.request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS))
    return fail("709 重定向设置失败!");
  ProcessEvents();

  // The cookie text is read once, when the request starts.
  const Text cookieText = cookiesGiven ? p.cookies->Read() : Text();
  Text headers = p.extraHeaders;
  if (!headers.empty()) headers += "\r\n";
  // No default line holds a name looked for here, so only the caller's own lines are searched
  // (and nothing at all without them).
  const Text callerLines = headers;
  auto given = [&](const char* name, bool ignoreCase) {
    return !callerLines.empty() && FindText(callerLines, name, 1, ignoreCase) != -1;
  };
  for (const auto& line : kDefaultHeaders)
    if (!given(line[0], true)) headers += line[1];
  if (p.method == HttpMethod::kPost && !given("Content-Type:", false))
    headers += "Content-Type: application/x-www-form-urlencoded\r\n";
  if (!given("Cache-Control: ", true)) headers += "Cache-Control: no-cache\r\n";
  if (!given("Cookie: ", true) && !cookieText.empty()) headers += "Cookie: " + cookieText + "\r\n";
  std::u16string headersWide = Cp936ToUtf16(headers);
  if (!winhttp.WinHttpAddRequestHeaders(h.request, headersWide.c_str(),
                                        static_cast<std::uint32_t>(headersWide.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return fail("710 设置协议头失败!");
  ProcessEvents();

  const Bytes body = ToBytes(BytesToText(p.postText));  // the text ends at a zero byte
  const auto bodyLength = static_cast<std::uint32_t>(body.size());
  if (!winhttp.WinHttpSendRequest(h.request, nullptr, 0, body.empty() ? nullptr : body.data(),
                                  bodyLength, bodyLength, 0))
    return fail("711 发送请求失败!");
  ProcessEvents();
  if (!winhttp.WinHttpReceiveResponse(h.request, nullptr)) return fail("712 服务器未响应!");
  ProcessEvents();

  Bytes bytes;
  bool readFailed = false;
  for (;;) {
    std::uint32_t available = 0;
    if (!winhttp.WinHttpQueryDataAvailable(h.request, &available) || available < 1) break;
    // Read straight onto the end of the body; what was not read is cut off again.
    const size_t before = bytes.size();
    bytes.resize(before + available);
    std::uint32_t read = 0;
    const bool ok = winhttp.WinHttpReadData(h.request, bytes.data() + before, available, &read);
    bytes.resize(before + (ok ? read : 0));
    if (!ok) {
      readFailed = true;
      p.statusText = "713 读取数据失败!";
      break;
    }
    if (bytes.size() > p.maxBodyBytes) return fail("713 读取数据失败!");
  }
  ProcessEvents();

  std::uint32_t size = 0;
  winhttp.WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &size, nullptr);
  Bytes headerBuffer(size, '\0');
  if (!winhttp.WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                   headerBuffer.data(), &size, nullptr))
    return Text();
  p.responseHeaders = Utf16ToGbk(headerBuffer);
  // A body cut short keeps its failure text, so that it is not taken for a whole answer.
  if (!readFailed) {
    long lineEnd = FindText(p.responseHeaders, "\r\n", 10);
    p.statusText = lineEnd == -1 ? Text() : TextMid(p.responseHeaders, 10, lineEnd - 10);
  }

  for (const Text& line : SplitText(p.responseHeaders, "\r\n")) {
    if (CompareText(TextLeft(line, 10), "Location: ", false) == 0)
      p.redirectLocation = TextMid(line, 11, TextLength(line));
    ProcessEvents();
  }
  p.receivedCookies = CollectSetCookies(p.responseHeaders);
  // What another host set is none of this caller's cookies.
  if (!SameOrigin(FinalUrl(winhttp, h.request), p.url)) p.receivedCookies.clear();
  if (p.mergeCookies && cookiesGiven) p.receivedCookies = p.cookies->Merge(p.receivedCookies);

  p.responseBytes = std::move(bytes);
  Text text = BytesToText(p.responseBytes);
  DecodeByMetaCharset(regExp, p.responseBytes, text);
  return text;
}

}  // namespace tsly
