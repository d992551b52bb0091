/*
 * Maps WinINet's HTTP calls onto the streamed transfer engine through a tree of handles.
 * InternetOpenA makes a Session, InternetConnectA makes a Connection under it, HttpOpenRequestA
 * makes a Request under that, and InternetOpenUrlA hangs a Request straight under the session.
 * Each Request builds its plan from its connection and session when it is made, then from its
 * flags, headers, body and time-outs when it is sent. HttpSendRequestA runs the transfer up to the
 * final headers, and InternetReadFile and HttpQueryInfoA then read from it. Settings are copied
 * downward at adoption, so a later change to a parent leaves open children as they were.
 */
#include "platform/wininet.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_query.h"
#include "platform/http_text.h"
#include "platform/http_url.h"

namespace tsly {
namespace {

// Process-wide defaults, read by each new handle's member initializers. InternetSetOptionA on a
// null handle changes them only for handles made afterwards.
std::atomic<long> defaultConnectMs{60000};
std::atomic<long> defaultSendMs{60000};
std::atomic<long> defaultReceiveMs{60000};
// Kept per thread, so one thread's failure never overwrites the code another thread reads.
thread_local std::uint32_t lastError = 0;

// Base of every handle here. It owns its children and carries the time-out, streaming and
// rate-floor settings that Send copies into the plan.
struct InetHandle : InternetHandle {
  InetHandle* parent = nullptr;
  std::vector<InetHandle*> children;
  long connectMs = defaultConnectMs, sendMs = defaultSendMs, receiveMs = defaultReceiveMs;
  bool streamed = false;
  long rateFloorWindowMs = 0;
  long long rateFloorBytes = 0;

  // Overwrites the child's defaults with this handle's settings, so a value set on a session
  // reaches the connections and requests opened after it.
  void Adopt(InetHandle* child) {
    child->parent = this;
    child->streamed = streamed;
    child->rateFloorWindowMs = rateFloorWindowMs;
    child->rateFloorBytes = rateFloorBytes;
    child->connectMs = connectMs;
    child->sendMs = sendMs;
    child->receiveMs = receiveMs;
    children.push_back(child);
  }
  ~InetHandle() override {
    // Clearing the child's parent first keeps the child's destructor from erasing entries from the
    // vector this loop is walking.
    for (InetHandle* child : children) {
      child->parent = nullptr;
      delete child;
    }
    // Unlinks this handle so the parent's destructor will not delete it a second time.
    if (parent) std::erase(parent->children, this);
  }
};

struct Session : InetHandle {
  std::string agent;
  http_engine::ProxyMode proxyMode = http_engine::ProxyMode::kDirect;
  std::string proxyList;
};

struct Connection : InetHandle {
  Session* session = nullptr;
  std::string host;
  int port = 0;
};

// sent allows a single send. answered turns true once Start has the final headers, and it gates
// reads and queries.
struct Request : InetHandle {
  http_engine::Request plan;
  std::unique_ptr<http_engine::Transfer> transfer;
  bool sent = false;
  bool answered = false;
};

using http_text::ValidHost;

void ApplyFlags(http_engine::Request& plan, std::uint32_t flags) {
  plan.secure = (flags & INTERNET_FLAG_SECURE) != 0;
  plan.followRedirects = (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  // Without NO_COOKIES, WinINet keeps the cookies of every response for later requests.
  plan.cookies = (flags & INTERNET_FLAG_NO_COOKIES) ? http_engine::CookieMode::kOff
                                                    : http_engine::CookieMode::kShared;
  // A redirect between schemes is followed only when the matching IGNORE flag is set. For example,
  // flags without IGNORE_REDIRECT_TO_HTTPS leave http-to-https refused.
  plan.allowHttpToHttps = (flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) != 0;
  plan.allowHttpsToHttp = (flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) != 0;
  // RELOAD, NEED_FILE, NO_CACHE_WRITE and PRAGMA_NOCACHE concern a cache this stand-in has not.
}

// Notes why the request failed, for GetLastError; false, to be returned.
bool Failed(const Request* request) {
  // With no transfer (a null handle, or none built yet) the code is connection aborted. The rate
  // floor is checked before time-out, so a request the floor cut off reports that code even if a
  // time-out also ran.
  const http_engine::Transfer* transfer = request ? request->transfer.get() : nullptr;
  if (transfer && transfer->belowRateFloor())
    lastError = TSLY_ERROR_BELOW_RATE_FLOOR;
  else if (transfer && transfer->timedOut())
    lastError = ERROR_INTERNET_TIMEOUT;
  else
    lastError = ERROR_INTERNET_CONNECTION_ABORTED;
  return false;
}

bool Send(Request* request, const char* headers, std::uint32_t headersLength, const void* optional,
          std::uint32_t optionalLength) {
  // Only one send per request handle; a repeat fails and leaves the first exchange untouched.
  if (request->sent) return Failed(request);
  request->sent = true;
  http_engine::Request& plan = request->plan;
  if (headers) {
    // ParseHeaderLines appends only when every line passes, so a bad block leaves plan.headers
    // unchanged and fails the send.
    std::string text = headersLength == 0xFFFFFFFF ? std::string(headers) : std::string(headers, headersLength);
    if (!http_text::ParseHeaderLines(text, plan.headers)) return Failed(request);
  }
  plan.hasBody = optional && optionalLength > 0;
  if (plan.hasBody) plan.body.assign(static_cast<const char*>(optional), optionalLength);
  plan.connectTimeoutMs = request->connectMs;  // resolving counts against it
  plan.sendTimeoutMs = request->sendMs;
  plan.receiveTimeoutMs = request->receiveMs;
  // Unless the handle asked for streaming, the engine also bounds the whole exchange.
  plan.wholeExchangeDeadline = !request->streamed;
  plan.rateFloorWindowMs = request->rateFloorWindowMs;
  plan.rateFloorBytes = request->rateFloorBytes;
  request->transfer = std::make_unique<http_engine::Transfer>(plan);
  // Blocks until the final response headers arrive, with redirects already followed.
  request->answered = request->transfer->Start() == http_engine::Stage::kOk;
  // A refused redirect still counts as answered, so its headers and body stay readable after this
  // false return.
  if (!request->answered || request->transfer->redirectRefused()) return Failed(request);
  return true;
}

Request* NewRequest(Connection* connection, const std::string& verb, const std::string& path,
                    std::uint32_t flags) {
  auto request = new Request();
  connection->Adopt(request);
  http_engine::Request& plan = request->plan;
  plan.verb = verb;
  ApplyFlags(plan, flags);
  plan.host = connection->host;
  plan.port = connection->port;
  // An empty path becomes "/". A relative path gets a slash in front: "a b" escapes to "a%20b" and
  // goes out as "/a%20b".
  plan.target = path.empty() ? "/" : http_text::EscapeTarget(path);
  if (plan.target[0] != '/') plan.target = "/" + plan.target;
  plan.userAgent = connection->session->agent;
  plan.proxyMode = connection->session->proxyMode;
  plan.proxyList = connection->session->proxyList;
  return request;
}

}  // namespace

HINTERNET InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy, const char*,
                        std::uint32_t) {
  auto session = new Session();
  session->agent = agent ? agent : "";
  // Any other access type fails, as does a named proxy with an empty list.
  switch (accessType) {
    case INTERNET_OPEN_TYPE_DIRECT:
      session->proxyMode = http_engine::ProxyMode::kDirect;
      break;
    case INTERNET_OPEN_TYPE_PROXY:
      session->proxyMode = http_engine::ProxyMode::kNamed;
      session->proxyList = proxy ? proxy : "";
      if (session->proxyList.empty()) {
        delete session;
        return nullptr;
      }
      break;
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
      session->proxyMode = http_engine::ProxyMode::kEnvironment;
      break;
    default:
      delete session;
      return nullptr;
  }
  return session;
}

HINTERNET InternetConnectA(HINTERNET sessionHandle, const char* serverName, int port, const char*,
                           const char*, std::uint32_t service, std::uint32_t, std::uintptr_t) {
  auto* session = dynamic_cast<Session*>(sessionHandle);
  // Only the HTTP service is accepted. Port 0 later stands for the scheme's default.
  if (!session || !serverName || service != INTERNET_SERVICE_HTTP) return nullptr;
  if (port < 0 || port > 65535 || !ValidHost(serverName)) return nullptr;
  auto connection = new Connection();
  session->Adopt(connection);
  connection->session = session;
  connection->host = serverName;
  connection->port = port;
  return connection;
}

HINTERNET HttpOpenRequestA(HINTERNET connectionHandle, const char* verb, const char* objectName,
                           const char*, const char*, const char**, std::uint32_t flags,
                           std::uintptr_t) {
  auto* connection = dynamic_cast<Connection*>(connectionHandle);
  if (!connection) return nullptr;
  // A null or empty verb means GET. A verb with a blank, control or non-ASCII byte, such as "GET
  // X", fails.
  std::string method = verb && *verb ? verb : "GET";
  for (unsigned char c : method)
    if (c <= 0x20 || c >= 0x7F) return nullptr;
  return NewRequest(connection, method, objectName ? objectName : "/", flags);
}

bool HttpSendRequestA(HINTERNET handle, const char* headers, std::uint32_t headersLength,
                      const void* optional, std::uint32_t optionalLength) {
  auto* request = dynamic_cast<Request*>(handle);
  return request ? Send(request, headers, headersLength, optional, optionalLength) : Failed(nullptr);
}

HINTERNET InternetOpenUrlA(HINTERNET sessionHandle, const char* url, const char* headers,
                           std::uint32_t headersLength, std::uint32_t flags, std::uintptr_t) {
  auto* session = dynamic_cast<Session*>(sessionHandle);
  bool secure = false;
  std::string host, target;
  int port = 0;
  if (!session || !url || !http_engine::SplitUrl(url, secure, host, port, target)) {
    Failed(nullptr);
    return nullptr;
  }
  auto connection = new Connection();
  session->Adopt(connection);
  connection->session = session;
  connection->host = host;
  connection->port = port;
  // The URL's scheme adds the SECURE flag, so an https URL is secure even when flags lack it.
  Request* request = NewRequest(connection, "GET", target, flags | (secure ? INTERNET_FLAG_SECURE : 0));
  // The URL handle stands for the whole open; closing it (or the session) frees both.
  std::erase(connection->children, request);
  session->Adopt(request);
  std::erase(session->children, connection);
  connection->parent = nullptr;
  delete connection;
  // On failure the request is deleted, which unlinks it from the session. lastError keeps the code
  // Send set.
  if (!Send(request, headers, headersLength, nullptr, 0)) {
    delete request;
    return nullptr;
  }
  return request;
}

bool InternetReadFile(HINTERNET handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) {
  auto* request = dynamic_cast<Request*>(handle);
  // Without somewhere to report the count, the call fails.
  if (!read) return Failed(request);
  *read = 0;
  if (!request || !request->answered) return Failed(request);
  // No buffered bytes means the body has ended. A clean end gives true with *read 0; a broken one
  // gives false with an error code.
  if (request->transfer->Available() == 0) return !request->transfer->Broken() || Failed(request);
  if (!buffer) return Failed(request);
  *read = static_cast<std::uint32_t>(request->transfer->Read(static_cast<char*>(buffer), toRead));
  return true;
}

bool HttpQueryInfoA(HINTERNET handle, std::uint32_t infoLevel, void* buffer,
                    std::uint32_t* bufferLength, std::uint32_t* index) {
  auto* request = dynamic_cast<Request*>(handle);
  if (!request || !request->answered || !bufferLength) return false;
  // Only the first occurrence of a header is served, and any other index fails. Failures in this
  // function set no error code.
  if (index && *index != 0) return false;
  std::string value;
  if (!http_engine::QueryValue(*request->transfer, infoLevel, value)) return false;
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER) return http_engine::WriteQueryNumber(value, buffer, bufferLength);
  return http_engine::WriteQueryText(value, buffer, bufferLength);
}

bool InternetGetConnectedState(std::uint32_t* flags, std::uint32_t) {
  std::uint32_t state = 0;
  // Any non-empty proxy variable, in either case, sets the PROXY flag.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value) state |= INTERNET_CONNECTION_PROXY;
  }
  bool connected = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // Any interface that has an address, is up and is not loopback counts as connected.
      if (a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK)) connected = true;
    }
    freeifaddrs(list);
  }
  state |= connected ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
  if (flags) *flags = state;
  // The result is returned even when flags is null.
  return connected;
}

bool InternetSetOptionA(HINTERNET handle, std::uint32_t option, const void* buffer,
                        std::uint32_t bufferLength) {
  // Every option takes exactly a 4-byte value.
  if (!buffer || bufferLength != 4) return false;
  std::uint32_t ms;
  std::memcpy(&ms, buffer, 4);
  // For example, 0xFFFFFFFF becomes 0, which the engine reads as no limit, while 30000 stays 30000
  // ms.
  long value = ms == 0xFFFFFFFF ? 0 : static_cast<long>(ms);  // -1: no limit
  auto* target = dynamic_cast<InetHandle*>(handle);
  // A non-null handle of another kind fails. Null addresses the process-wide defaults, and only
  // the three time-outs have such defaults.
  if (handle && !target) return false;
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      if (target) target->connectMs = value;
      else defaultConnectMs = value;
      return true;
    case INTERNET_OPTION_SEND_TIMEOUT:
      if (target) target->sendMs = value;
      else defaultSendMs = value;
      return true;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      if (target) target->receiveMs = value;
      else defaultReceiveMs = value;
      return true;
    case TSLY_OPTION_STREAMED_DOWNLOAD:
      if (!target) return false;
      // Only a value of exactly 1 turns streaming on; any other value turns it off.
      target->streamed = ms == 1;
      return true;
    case TSLY_OPTION_RATE_FLOOR_WINDOW:
      if (!target) return false;
      target->rateFloorWindowMs = value;
      return true;
    case TSLY_OPTION_RATE_FLOOR_BYTES:
      if (!target) return false;
      target->rateFloorBytes = ms;
      return true;
    default:
      return false;
  }
}

bool InternetQueryOptionA(HINTERNET handle, std::uint32_t option, void* buffer,
                          std::uint32_t* bufferLength) {
  auto* request = dynamic_cast<Request*>(handle);
  // Answers only INTERNET_OPTION_URL, and only once a send has built a transfer.
  if (!request || !request->transfer || !bufferLength || option != INTERNET_OPTION_URL) return false;
  return http_engine::WriteQueryText(request->transfer->url(), buffer, bufferLength);
}

std::uint32_t GetLastError() { return lastError; }

bool InternetCloseHandle(HINTERNET handle) {
  // Handles of any other kind are refused. Deleting a handle also closes everything opened under
  // it.
  auto* h = dynamic_cast<InetHandle*>(handle);
  if (!h) return false;
  delete h;
  return true;
}

}  // namespace tsly
