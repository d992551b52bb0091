#pragma once
// WinHTTP's request functions under their Windows names and argument meanings, on libcurl.
// Strings are UTF-16 (char16_t), ended by a zero unit unless a length is given.
// HTTP/1.1 always; server certificates are always checked.
#include <cstdint>

#include "platform/http_engine.h"

namespace tsly {

inline constexpr std::uint32_t WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
inline constexpr std::uint32_t WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
inline constexpr std::uint32_t WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;

inline constexpr int INTERNET_SCHEME_HTTP = 1;
inline constexpr int INTERNET_SCHEME_HTTPS = 2;

inline constexpr std::uint32_t WINHTTP_FLAG_SECURE = 0x00800000;

inline constexpr std::uint32_t WINHTTP_AUTH_TARGET_SERVER = 0;
inline constexpr std::uint32_t WINHTTP_AUTH_TARGET_PROXY = 1;
inline constexpr std::uint32_t WINHTTP_AUTH_SCHEME_BASIC = 1;

inline constexpr std::uint32_t WINHTTP_OPTION_URL = 34;
inline constexpr std::uint32_t WINHTTP_OPTION_DISABLE_FEATURE = 63;
inline constexpr std::uint32_t WINHTTP_OPTION_ENABLE_FEATURE = 79;
inline constexpr std::uint32_t WINHTTP_DISABLE_COOKIES = 0x1;
inline constexpr std::uint32_t WINHTTP_DISABLE_REDIRECTS = 0x2;
inline constexpr std::uint32_t WINHTTP_DISABLE_KEEP_ALIVE = 0x8;
inline constexpr std::uint32_t WINHTTP_ENABLE_SSL_REVOCATION = 0x1;

inline constexpr std::uint32_t WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr std::uint32_t WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

inline constexpr std::uint32_t WINHTTP_QUERY_STATUS_CODE = 19;
inline constexpr std::uint32_t WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr std::uint32_t WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

// The parts of a URL; a length field that is nonzero with a null pointer asks for a pointer into
// the URL, a pointer with a length asks for a copy into that buffer, a length 0 asks for nothing.
struct URL_COMPONENTS {
  std::uint32_t dwStructSize = 0;
  char16_t* lpszScheme = nullptr;
  std::uint32_t dwSchemeLength = 0;
  int nScheme = 0;
  char16_t* lpszHostName = nullptr;
  std::uint32_t dwHostNameLength = 0;
  std::uint16_t nPort = 0;
  char16_t* lpszUserName = nullptr;
  std::uint32_t dwUserNameLength = 0;
  char16_t* lpszPassword = nullptr;
  std::uint32_t dwPasswordLength = 0;
  char16_t* lpszUrlPath = nullptr;
  std::uint32_t dwUrlPathLength = 0;
  char16_t* lpszExtraInfo = nullptr;
  std::uint32_t dwExtraInfoLength = 0;
};

// Always true: the transfer engine is part of every build of the program.
bool WinHttpCheckPlatform();
// `urlLength` 0: the URL ends at its zero unit. Fails for a scheme other than http and https,
// no host, a port outside 1 to 65535, and blanks or control characters in the URL.
bool WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t flags,
                     URL_COMPONENTS* components);
HINTERNET WinHttpOpen(const char16_t* agent, std::uint32_t accessType, const char16_t* proxyName,
                      const char16_t* proxyBypass, std::uint32_t flags);
HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName, std::uint16_t port,
                         std::uint32_t reserved);
HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t* verb, const char16_t* objectName,
                             const char16_t* version, const char16_t* referrer,
                             const char16_t** acceptTypes, std::uint32_t flags);
// Resolving and connecting are bounded each by its own time-out; sending and receiving end when
// no byte has moved for theirs; the whole exchange ends when all four have run out together.
// 0 or -1: no bound.
bool WinHttpSetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs, int receiveMs);
bool WinHttpSetCredentials(HINTERNET request, std::uint32_t authTargets, std::uint32_t authScheme,
                           const char16_t* user, const char16_t* password, void* authParams);
bool WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                      std::uint32_t bufferLength);
// Lines separated by CRLF; `length` -1 (0xFFFFFFFF): up to the zero unit. A line without a
// header name and a colon, or with a lone CR or LF, fails the call and adds nothing.
bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers, std::uint32_t length,
                              std::uint32_t modifiers);
bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, std::uint32_t headersLength,
                        const void* optional, std::uint32_t optionalLength,
                        std::uint32_t totalLength, std::uintptr_t context);
bool WinHttpReceiveResponse(HINTERNET request, void* reserved);
bool WinHttpQueryDataAvailable(HINTERNET request, std::uint32_t* available);
bool WinHttpReadData(HINTERNET request, void* buffer, std::uint32_t toRead, std::uint32_t* read);
// Raw headers come as UTF-16 with a zero unit; a too small buffer fails and sets
// *bufferLength to the bytes needed. With WINHTTP_QUERY_FLAG_NUMBER the value is a 32-bit number.
bool WinHttpQueryHeaders(HINTERNET request, std::uint32_t infoLevel, const char16_t* name,
                         void* buffer, std::uint32_t* bufferLength, std::uint32_t* index);
// WINHTTP_OPTION_URL: the URL of the response at hand (the last one after redirects), as
// UTF-16 with a zero unit; a too small buffer fails and sets *bufferLength to the bytes needed.
bool WinHttpQueryOption(HINTERNET handle, std::uint32_t option, void* buffer,
                        std::uint32_t* bufferLength);
bool WinHttpCloseHandle(HINTERNET handle);

// The functions above as one object, for a caller that is handed them rather than naming them:
// each method calls the function of its name. A subclass stands in for any of them, say to make
// a step fail that cannot fail for real here.
class WinHttpFunctions {
 public:
  virtual ~WinHttpFunctions() = default;
  virtual bool WinHttpCheckPlatform() { return tsly::WinHttpCheckPlatform(); }
  virtual bool WinHttpCrackUrl(const char16_t* url, std::uint32_t urlLength, std::uint32_t flags,
                               URL_COMPONENTS* components) {
    return tsly::WinHttpCrackUrl(url, urlLength, flags, components);
  }
  virtual HINTERNET WinHttpOpen(const char16_t* agent, std::uint32_t accessType,
                                const char16_t* proxyName, const char16_t* proxyBypass,
                                std::uint32_t flags) {
    return tsly::WinHttpOpen(agent, accessType, proxyName, proxyBypass, flags);
  }
  virtual HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                   std::uint16_t port, std::uint32_t reserved) {
    return tsly::WinHttpConnect(session, serverName, port, reserved);
  }
  virtual HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t* verb,
                                       const char16_t* objectName, const char16_t* version,
                                       const char16_t* referrer, const char16_t** acceptTypes,
                                       std::uint32_t flags) {
    return tsly::WinHttpOpenRequest(connection, verb, objectName, version, referrer, acceptTypes,
                                    flags);
  }
  virtual bool WinHttpSetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs,
                                  int receiveMs) {
    return tsly::WinHttpSetTimeouts(handle, resolveMs, connectMs, sendMs, receiveMs);
  }
  virtual bool WinHttpSetCredentials(HINTERNET request, std::uint32_t authTargets,
                                     std::uint32_t authScheme, const char16_t* user,
                                     const char16_t* password, void* authParams) {
    return tsly::WinHttpSetCredentials(request, authTargets, authScheme, user, password, authParams);
  }
  virtual bool WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                                std::uint32_t bufferLength) {
    return tsly::WinHttpSetOption(handle, option, buffer, bufferLength);
  }
  virtual bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                        std::uint32_t length, std::uint32_t modifiers) {
    return tsly::WinHttpAddRequestHeaders(request, headers, length, modifiers);
  }
  virtual bool WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                  std::uint32_t headersLength, const void* optional,
                                  std::uint32_t optionalLength, std::uint32_t totalLength,
                                  std::uintptr_t context) {
    return tsly::WinHttpSendRequest(request, headers, headersLength, optional, optionalLength,
                                    totalLength, context);
  }
  virtual bool WinHttpReceiveResponse(HINTERNET request, void* reserved) {
    return tsly::WinHttpReceiveResponse(request, reserved);
  }
  virtual bool WinHttpQueryDataAvailable(HINTERNET request, std::uint32_t* available) {
    return tsly::WinHttpQueryDataAvailable(request, available);
  }
  virtual bool WinHttpReadData(HINTERNET request, void* buffer, std::uint32_t toRead,
                               std::uint32_t* read) {
    return tsly::WinHttpReadData(request, buffer, toRead, read);
  }
  virtual bool WinHttpQueryHeaders(HINTERNET request, std::uint32_t infoLevel, const char16_t* name,
                                   void* buffer, std::uint32_t* bufferLength, std::uint32_t* index) {
    return tsly::WinHttpQueryHeaders(request, infoLevel, name, buffer, bufferLength, index);
  }
  virtual bool WinHttpQueryOption(HINTERNET handle, std::uint32_t option, void* buffer,
                                  std::uint32_t* bufferLength) {
    return tsly::WinHttpQueryOption(handle, option, buffer, bufferLength);
  }
  virtual bool WinHttpCloseHandle(HINTERNET handle) { return tsly::WinHttpCloseHandle(handle); }
};

}  // namespace tsly
