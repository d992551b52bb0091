#pragma once
// WinINet's HTTP functions under their Windows names and argument meanings, on libcurl.
// Strings are code page 936 bytes. HTTP/1.1; server certificates are always checked; every wait is
// bounded (WinINet's finite defaults: 60 s to connect, 60 s without data while sending or
// receiving), settable with InternetSetOptionA, process-wide on a null handle.
// Closing a handle closes the handles opened under it that are still open.
#include <cstdint>
#include <memory>

#include "platform/http_engine.h"

namespace tsly {

inline constexpr std::uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr std::uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr std::uint32_t INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr std::uint32_t INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY = 4;

inline constexpr std::uint32_t INTERNET_SERVICE_HTTP = 3;

inline constexpr std::uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr std::uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr std::uint32_t INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr std::uint32_t INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr std::uint32_t INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr std::uint32_t INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x00008000;
inline constexpr std::uint32_t INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
inline constexpr std::uint32_t INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
inline constexpr std::uint32_t INTERNET_FLAG_NEED_FILE = 0x00000010;

inline constexpr std::uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr std::uint32_t HTTP_QUERY_STATUS_CODE = 19;
inline constexpr std::uint32_t HTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr std::uint32_t HTTP_QUERY_CONTENT_RANGE = 53;
inline constexpr std::uint32_t HTTP_QUERY_FLAG_NUMBER = 0x20000000;

inline constexpr std::uint32_t INTERNET_CONNECTION_LAN = 0x02;
inline constexpr std::uint32_t INTERNET_CONNECTION_PROXY = 0x04;
inline constexpr std::uint32_t INTERNET_CONNECTION_OFFLINE = 0x20;

inline constexpr std::uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr std::uint32_t INTERNET_OPTION_URL = 34;
inline constexpr std::uint32_t INTERNET_OPTION_SEND_TIMEOUT = 5;
inline constexpr std::uint32_t INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// Ours, not WinINet's: a value of 1 lifts the whole-exchange deadline for requests under the
// handle, for a download that streams to a file and bounds itself by size.
inline constexpr std::uint32_t TSLY_OPTION_STREAMED_DOWNLOAD = 0x7F000001;
// Ours too: a rate floor for requests under the handle. From the first connection on, every
// stretch of RATE_FLOOR_WINDOW milliseconds must move RATE_FLOOR_BYTES, header lines included;
// one that does not ends the request with TSLY_ERROR_BELOW_RATE_FLOOR. A window of 0 sets none.
inline constexpr std::uint32_t TSLY_OPTION_RATE_FLOOR_WINDOW = 0x7F000002;
inline constexpr std::uint32_t TSLY_OPTION_RATE_FLOOR_BYTES = 0x7F000003;

// What GetLastError gives after a failed InternetOpenUrlA, HttpSendRequestA or InternetReadFile.
inline constexpr std::uint32_t ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr std::uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr std::uint32_t TSLY_ERROR_BELOW_RATE_FLOOR = 0x7F000001;  // ours

// Access type 0 and 4 take the proxy the environment names (http_proxy, ...), 1 none, 3 the
// named list ("host:port" for every scheme, "http=host:port" for http URLs only).
HINTERNET InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy,
                        const char* proxyBypass, std::uint32_t flags);
// A port outside 0 to 65535 fails (0: the scheme's default).
HINTERNET InternetConnectA(HINTERNET session, const char* serverName, int port, const char* user,
                           const char* password, std::uint32_t service, std::uint32_t flags,
                           std::uintptr_t context);
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName,
                           const char* version, const char* referrer, const char** acceptTypes,
                           std::uint32_t flags, std::uintptr_t context);
// Sends and waits for the response headers. `headersLength` 0xFFFFFFFF: up to the zero byte.
// False when nothing came back, or when a redirect between http and https was refused (the
// redirect answer itself can then be read).
bool HttpSendRequestA(HINTERNET request, const char* headers, std::uint32_t headersLength,
                      const void* optional, std::uint32_t optionalLength);
// Opens an http(s) URL with a GET and waits for its headers; null on failure.
HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char* headers,
                           std::uint32_t headersLength, std::uint32_t flags, std::uintptr_t context);
// True with *read 0 at the end of the body; false when the connection broke first.
bool InternetReadFile(HINTERNET request, void* buffer, std::uint32_t toRead, std::uint32_t* read);
// Raw headers with CRLF and a terminating zero: a too small buffer fails and sets *bufferLength
// to the bytes needed, terminator included; on success *bufferLength excludes it.
// With HTTP_QUERY_FLAG_NUMBER the value is a 32-bit number (4 bytes).
bool HttpQueryInfoA(HINTERNET request, std::uint32_t infoLevel, void* buffer,
                    std::uint32_t* bufferLength, std::uint32_t* index);
// True when a network interface other than loopback is up; flags tell LAN and a configured proxy.
bool InternetGetConnectedState(std::uint32_t* flags, std::uint32_t reserved);
// The three time-outs (milliseconds, a 32-bit value), on a handle or process-wide on null.
// Connecting (with resolving) is bounded by its own; sending and receiving end when no byte has
// moved for theirs; the whole exchange ends when all three have run out together.
bool InternetSetOptionA(HINTERNET handle, std::uint32_t option, const void* buffer,
                        std::uint32_t bufferLength);
// INTERNET_OPTION_URL on a request: the URL of the response at hand (the last one after
// redirects) with a zero byte; a too small buffer fails and sets *bufferLength to the bytes needed.
bool InternetQueryOptionA(HINTERNET handle, std::uint32_t option, void* buffer,
                          std::uint32_t* bufferLength);
bool InternetCloseHandle(HINTERNET handle);
// The calling thread's error of its last failed InternetOpenUrlA, HttpSendRequestA or
// InternetReadFile: the rate floor's, a time-out's, or ERROR_INTERNET_CONNECTION_ABORTED for
// any other failure.
std::uint32_t GetLastError();
// Closes a handle (and what was opened under it) when it goes out of scope.
struct InternetHandleCloser {
  void operator()(InternetHandle* handle) const { InternetCloseHandle(handle); }
};
using InternetHandlePtr = std::unique_ptr<InternetHandle, InternetHandleCloser>;

}  // namespace tsly
