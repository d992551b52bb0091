/*
 * Implements the WinHTTP calls the program makes on top of the libcurl transfer. Handles form a
 * chain: WinHttpOpen makes a Session holding the proxy choice, WinHttpConnect copies that with a
 * checked host into a Connection, and WinHttpOpenRequest turns it into a Request whose plan
 * gathers verb, target, headers, time-outs, credentials and options. WinHttpSendRequest starts the
 * Transfer and keeps the stage it reached; the receive, data, read and header calls then read from
 * that transfer, each refusing until the step before has succeeded. WinHttpCloseHandle deletes any
 * handle through the common base.
 */
#include "platform/winhttp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/http_query.h"
#include "platform/http_text.h"

namespace tsly {
namespace {

// The default length 0xFFFFFFFF reads up to the zero unit; a null pointer gives an empty view.
std::u16string_view View(const char16_t* s, std::uint32_t length = 0xFFFFFFFF) {
  if (!s) return {};
  if (length == 0xFFFFFFFF) return std::u16string_view(s);
  return std::u16string_view(s, length);
}


struct Session : InternetHandle {
  std::uint32_t accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::string proxyList;
};

struct Connection : InternetHandle {
  std::uint32_t accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::string proxyList;
  std::string host;
  std::uint16_t port = 0;
};

struct Request : InternetHandle {
  http_engine::Request plan;
  // WinHTTP's defaults: no resolve bound of its own, 60 s to connect, 30 s without a byte.
  int resolveMs = 0, connectMs = 60000, sendMs = 30000, receiveMs = 30000;
  // sent and received enforce the call order: one send, receive only after a send that got past
  // sending, and reads and queries only after receive.
  bool sent = false;
  bool received = false;
  std::unique_ptr<http_engine::Transfer> transfer;
  // Starts as kSendFailed, so a request never sent reads as failed.
  http_engine::Stage stage = http_engine::Stage::kSendFailed;
};

// A handle of the wrong kind, such as a Session passed where a Request is wanted, comes out null
// and the call returns failure.
template <typename T>
T* As(HINTERNET handle) {
  return dynamic_cast<T*>(handle);
}

using http_text::IsTokenChar;

// WinHTTP escapes what may not travel in a request line; everything else goes out as given.
std::string EscapePath(std::u16string_view path) { return http_text::EscapeTarget(Utf16ToUtf8(path)); }

using http_text::ValidHost;

// Fills one URL_COMPONENTS field: a length of 0 skips it, a null pointer gets a pointer into the
// caller's URL plus the length, and a buffer gets a zero-terminated copy. Host "ab" into a buffer
// of length 2 fails and asks for 3, since the zero unit needs room.
bool CopyComponent(const char16_t* begin, size_t length, char16_t*& pointer,
                   std::uint32_t& lengthField) {
  if (lengthField == 0) return true;  // not asked for
  if (!pointer) {
    pointer = const_cast<char16_t*>(begin);
    lengthField = static_cast<std::uint32_t>(length);
    return true;
  }
  if (lengthField <= length) {
    lengthField = static_cast<std::uint32_t>(length + 1);
    return false;
  }
  std::copy(begin, begin + length, pointer);
  pointer[length] = 0;
  lengthField = static_cast<std::uint32_t>(length);
  return true;
}

}  // namespace

bool WinHttpCheckPlatform() { return true; }

bool WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t,
                     URL_COMPONENTS* c) {
  if (!url || !c) return false;
  // urlLength 0 reads to the zero unit.
  std::u16string_view u = urlLength ? std::u16string_view(url, urlLength) : std::u16string_view(url);
  size_t sep = u.find(u"://");
  if (sep == std::u16string_view::npos) return false;
  std::string scheme = Utf16ToCp936(u.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  // Any scheme but http or https, in any case, fails the whole call.
  int nScheme = scheme == "http" ? INTERNET_SCHEME_HTTP : scheme == "https" ? INTERNET_SCHEME_HTTPS : 0;
  if (!nScheme) return false;
  // A control character anywhere rejects the URL before any field is filled.
  for (char16_t ch : u)
    if (ch < 0x20 || ch == 0x7F) return false;
  size_t authStart = sep + 3;
  size_t authEnd = u.find_first_of(u"/?#", authStart);
  if (authEnd == std::u16string_view::npos) authEnd = u.size();
  std::u16string_view authority = u.substr(authStart, authEnd - authStart);
  // rfind keeps the host after the last '@': "u@x:p@h" gives host h, user "u@x" and password "p".
  size_t at = authority.rfind(u'@');
  size_t hostStart = at == std::u16string_view::npos ? 0 : at + 1;
  std::u16string_view hostPort = authority.substr(hostStart);
  size_t portSep = std::u16string_view::npos;
  // A bracketed IPv6 host keeps its brackets and inner colons; only a colon right after ']' starts
  // the port, so "[::1]:8080" gives host "[::1]" and port 8080.
  if (!hostPort.empty() && hostPort[0] == u'[') {
    size_t close = hostPort.find(u']');
    if (close == std::u16string_view::npos) return false;
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != u':') return false;
      portSep = close + 1;
    }
  } else {
    // Without brackets the last colon splits host from port: "h:81" gives host "h".
    portSep = hostPort.rfind(u':');
  }
  std::u16string_view host = hostPort.substr(0, portSep);
  if (host.empty() || !ValidHost(Utf16ToCp936(host))) return false;
  unsigned port = nScheme == INTERNET_SCHEME_HTTPS ? 443 : 80;
  if (portSep != std::u16string_view::npos) {
    std::u16string_view digits = hostPort.substr(portSep + 1);
    // At most five digits, then 1 to 65535: "0" and "70000" both fail, and five digits cannot
    // overflow unsigned.
    if (digits.empty() || digits.size() > 5) return false;
    port = 0;
    for (char16_t ch : digits) {
      if (ch < u'0' || ch > u'9') return false;
      port = port * 10 + (ch - u'0');
    }
    if (port < 1 || port > 65535) return false;
  }
  // The path runs from the end of the authority to '?' or '#', and the extra info takes the rest,
  // fragment included; an empty path stays empty.
  size_t pathEnd = u.find_first_of(u"?#", authEnd);
  if (pathEnd == std::u16string_view::npos) pathEnd = u.size();
  const char16_t* base = u.data();
  // Each copy runs even after an earlier one failed (the call comes before && ok), so one call
  // reports the needed length of every too-small buffer.
  bool ok = CopyComponent(base, sep, c->lpszScheme, c->dwSchemeLength);
  ok = CopyComponent(base + authStart + hostStart, host.size(), c->lpszHostName,
                     c->dwHostNameLength) && ok;
  if (at != std::u16string_view::npos) {
    std::u16string_view user = authority.substr(0, at);
    size_t colon = user.find(u':');
    std::u16string_view password =
        colon == std::u16string_view::npos ? std::u16string_view() : user.substr(colon + 1);
    user = user.substr(0, colon);
    ok = CopyComponent(user.data(), user.size(), c->lpszUserName, c->dwUserNameLength) && ok;
    ok = CopyComponent(password.data(), password.size(), c->lpszPassword, c->dwPasswordLength) && ok;
  } else {
    // Without user info, user and password come back empty, pointing at the authority's start when
    // no buffer was given.
    ok = CopyComponent(base + authStart, 0, c->lpszUserName, c->dwUserNameLength) && ok;
    ok = CopyComponent(base + authStart, 0, c->lpszPassword, c->dwPasswordLength) && ok;
  }
  ok = CopyComponent(base + authEnd, pathEnd - authEnd, c->lpszUrlPath, c->dwUrlPathLength) && ok;
  ok = CopyComponent(base + pathEnd, u.size() - pathEnd, c->lpszExtraInfo, c->dwExtraInfoLength) && ok;
  c->nScheme = nScheme;
  c->nPort = static_cast<std::uint16_t>(port);
  return ok;
}

HINTERNET WinHttpOpen(const char16_t*, std::uint32_t accessType, const char16_t* proxyName,
                      const char16_t*, std::uint32_t) {
  auto session = new Session();
  session->accessType = accessType;
  // A named proxy needs a non-empty list; an access type other than the three known ones gets no
  // session.
  if (accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    session->proxyList = Utf16ToCp936(View(proxyName));
    if (session->proxyList.empty()) {
      delete session;
      return nullptr;
    }
  } else if (accessType != WINHTTP_ACCESS_TYPE_NO_PROXY &&
             accessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) {
    delete session;
    return nullptr;
  }
  return session;
}

HINTERNET WinHttpConnect(HINTERNET sessionHandle, const char16_t* serverName, std::uint16_t port,
                         std::uint32_t) {
  // The session's proxy choice is copied into the connection, which keeps no pointer to the
  // session.
  Session* session = As<Session>(sessionHandle);
  if (!session) return nullptr;
  std::string host = Utf16ToUtf8(View(serverName));
  // A host failing ValidHost, such as "a/b" or one with a blank, gets no connection.
  if (!ValidHost(host)) return nullptr;
  auto connection = new Connection();
  connection->accessType = session->accessType;
  connection->proxyList = session->proxyList;
  connection->host = host;
  connection->port = port;
  return connection;
}

HINTERNET WinHttpOpenRequest(HINTERNET connectionHandle, const char16_t* verb,
                             const char16_t* objectName, const char16_t*, const char16_t*,
                             const char16_t**, std::uint32_t flags) {
  Connection* connection = As<Connection>(connectionHandle);
  if (!connection) return nullptr;
  // A null or empty verb means GET; a verb with any non-token byte, such as a blank, fails the
  // call.
  std::string method = verb ? Utf16ToCp936(View(verb)) : "GET";
  if (method.empty()) method = "GET";
  for (unsigned char ch : method)
    if (!IsTokenChar(ch)) return nullptr;
  auto request = new Request();
  http_engine::Request& plan = request->plan;
  plan.verb = method;
  plan.secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  plan.host = connection->host;
  plan.port = connection->port;
  // An empty object name becomes "/", and one without a leading slash gets it: "x?y" goes out as
  // "/x?y".
  plan.target = objectName && *objectName ? EscapePath(View(objectName)) : "/";
  if (plan.target[0] != '/') plan.target = "/" + plan.target;
  plan.proxyMode = connection->accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                       ? http_engine::ProxyMode::kNamed
                       : connection->accessType == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY
                             ? http_engine::ProxyMode::kEnvironment
                             : http_engine::ProxyMode::kDirect;
  plan.proxyList = connection->proxyList;
  plan.cookies = http_engine::CookieMode::kPerCall;  // WinHTTP's default
  plan.followRedirects = true;
  plan.allowHttpsToHttp = false;  // WinHTTP's default redirect policy
  plan.allowHttpToHttps = true;
  return request;
}

bool WinHttpSetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs, int receiveMs) {
  Request* request = As<Request>(handle);
  if (!request) return false;
  // -1 is accepted alongside 0 and positive values; WinHttpSendRequest later turns -1 and 0 alike
  // into no bound.
  if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1) return false;
  request->resolveMs = resolveMs;
  request->connectMs = connectMs;
  request->sendMs = sendMs;
  request->receiveMs = receiveMs;
  return true;
}

bool WinHttpSetCredentials(HINTERNET handle, std::uint32_t authTargets, std::uint32_t authScheme,
                           const char16_t* user, const char16_t* password, void*) {
  Request* request = As<Request>(handle);
  if (!request || !user) return false;
  // Only Basic is taken; a null password gives an empty one through View.
  if (authScheme != WINHTTP_AUTH_SCHEME_BASIC) return false;
  std::string u = Utf16ToCp936(View(user)), p = Utf16ToCp936(View(password));
  if (authTargets == WINHTTP_AUTH_TARGET_SERVER) {
    request->plan.serverUser = u;
    request->plan.serverPassword = p;
  } else if (authTargets == WINHTTP_AUTH_TARGET_PROXY) {
    request->plan.proxyUser = u;
    request->plan.proxyPassword = p;
  } else {
    return false;
  }
  return true;
}

bool WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                      std::uint32_t bufferLength) {
  Request* request = As<Request>(handle);
  // Both options take a 4-byte flag word; any other size or option fails.
  if (!request || !buffer || bufferLength != 4) return false;
  std::uint32_t value;
  std::memcpy(&value, buffer, 4);
  if (option == WINHTTP_OPTION_DISABLE_FEATURE) {
    if (value & WINHTTP_DISABLE_COOKIES) request->plan.cookies = http_engine::CookieMode::kOff;
    if (value & WINHTTP_DISABLE_REDIRECTS) request->plan.followRedirects = false;
    // Keep-alive may be asked off and is accepted with nothing to do; any other bit fails the
    // call, though cookie and redirect bits in the same word have already been applied.
    return (value & ~(WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS |
                      WINHTTP_DISABLE_KEEP_ALIVE)) == 0;
  }
  if (option == WINHTTP_OPTION_ENABLE_FEATURE) {
    // Revocation: the TLS library checks the chain and host always; there is nothing to switch.
    return value == WINHTTP_ENABLE_SSL_REVOCATION;
  }
  return false;
}

bool WinHttpAddRequestHeaders(HINTERNET handle, const char16_t* headers, std::uint32_t length,
                              std::uint32_t) {
  Request* request = As<Request>(handle);
  if (!request || !headers) return false;
  // The lines are checked as a whole and appended after any added earlier; one bad line adds none.
  return http_text::ParseHeaderLines(Utf16ToCp936(View(headers, length)), request->plan.headers);
}

bool WinHttpSendRequest(HINTERNET handle, const char16_t* headers, std::uint32_t headersLength,
                        const void* optional, std::uint32_t optionalLength, std::uint32_t,
                        std::uintptr_t) {
  Request* request = As<Request>(handle);
  // A second send on the same handle fails.
  if (!request || request->sent) return false;
  if (headers && headersLength &&
      !http_text::ParseHeaderLines(Utf16ToCp936(View(headers, headersLength)), request->plan.headers))
    return false;
  http_engine::Request& plan = request->plan;
  // A null pointer or zero length sends no body.
  plan.hasBody = optional && optionalLength > 0;
  if (plan.hasBody) plan.body.assign(static_cast<const char*>(optional), optionalLength);
  // 0 and -1 both become 0, which the engine reads as no bound on that wait; 5000 stays 5000.
  auto bound = [](int ms) { return ms > 0 ? static_cast<long>(ms) : 0L; };
  plan.resolveTimeoutMs = bound(request->resolveMs);
  plan.connectTimeoutMs = bound(request->connectMs);
  plan.sendTimeoutMs = bound(request->sendMs);
  plan.receiveTimeoutMs = bound(request->receiveMs);
  // The plan is passed by value, so later changes to request->plan do not reach this transfer.
  request->transfer = std::make_unique<http_engine::Transfer>(plan);
  // Start blocks until the final headers arrive or the exchange fails; only kSendFailed fails this
  // call, and a receive failure shows in WinHttpReceiveResponse.
  request->stage = request->transfer->Start();
  if (request->stage == http_engine::Stage::kSendFailed) return false;
  request->sent = true;
  return true;
}

bool WinHttpReceiveResponse(HINTERNET handle, void*) {
  Request* request = As<Request>(handle);
  if (!request || !request->sent) return false;
  if (request->stage == http_engine::Stage::kReceiveFailed) return false;
  request->received = true;
  return true;
}

bool WinHttpQueryDataAvailable(HINTERNET handle, std::uint32_t* available) {
  Request* request = As<Request>(handle);
  if (!request || !request->received || !available)
    return false;
  // Available waits for body bytes; 0 with Broken set means the body was cut off, and answering 1
  // sends the caller on to WinHttpReadData, where the failure is reported.
  size_t n = request->transfer->Available();
  if (n == 0 && request->transfer->Broken()) {
    *available = 1;  // the connection promised more; the read will fail
    return true;
  }
  *available = static_cast<std::uint32_t>(std::min<size_t>(n, 1 << 16));
  return true;
}

bool WinHttpReadData(HINTERNET handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) {
  Request* request = As<Request>(handle);
  if (!request || !request->received || !read) return false;
  *read = 0;
  // An ended body reads 0 bytes and succeeds, a broken one fails, so a caller can tell a cut-off
  // download from a complete one.
  if (request->transfer->Available() == 0) return !request->transfer->Broken();
  if (!buffer) return false;
  *read = static_cast<std::uint32_t>(request->transfer->Read(static_cast<char*>(buffer), toRead));
  return true;
}

bool WinHttpQueryHeaders(HINTERNET handle, std::uint32_t infoLevel, const char16_t*, void* buffer,
                         std::uint32_t* bufferLength, std::uint32_t* index) {
  Request* request = As<Request>(handle);
  if (!request || !request->received || !bufferLength)
    return false;
  // Only the first instance of a header is served; any later index fails.
  if (index && *index != 0) return false;
  std::string value;
  if (!http_engine::QueryValue(*request->transfer, infoLevel, value)) return false;
  // With the number flag the value is parsed as decimal and written as 4 bytes; otherwise it goes
  // out as UTF-16 text with its zero unit.
  if (infoLevel & WINHTTP_QUERY_FLAG_NUMBER)
    return http_engine::WriteQueryNumber(value, buffer, bufferLength);
  return http_engine::WriteQueryText(Cp936ToUtf16(value), buffer, bufferLength);
}

bool WinHttpQueryOption(HINTERNET handle, std::uint32_t option, void* buffer,
                        std::uint32_t* bufferLength) {
  Request* request = As<Request>(handle);
  // Only WINHTTP_OPTION_URL is answered, and only after a send has created a transfer; it gives
  // the URL after any redirects.
  if (!request || !request->transfer || !bufferLength || option != WINHTTP_OPTION_URL) return false;
  return http_engine::WriteQueryText(Cp936ToUtf16(request->transfer->url()), buffer, bufferLength);
}

bool WinHttpCloseHandle(HINTERNET handle) {
  if (!handle) return false;
  // The virtual destructor of InternetHandle frees a Session, Connection or Request alike; a
  // Request's unique_ptr then destroys its Transfer.
  delete handle;
  return true;
}

}  // namespace tsly
