#pragma once
// The libcurl transfer under the WinHTTP and WinINet stand-ins: one request with its redirects,
// HTTP/1.1 only, certificate checks always on, every wait bounded, and each failure told by the
// stage it stopped at.
#include <string>
#include <vector>

namespace tsly {

// Every WinHTTP and WinINet handle (session, connection, request) derives from this.
struct InternetHandle {
  virtual ~InternetHandle() = default;
};
using HINTERNET = InternetHandle*;

namespace http_engine {

enum class ProxyMode { kDirect, kNamed, kEnvironment };
// kPerCall: cookies set along the redirects of one call go with its later hops to the host that
// set them; kShared: the process-wide store of WinINet's own cookie handling.
enum class CookieMode { kOff, kPerCall, kShared };
// How far an exchange got: a body that breaks later shows in Transfer::Broken().
enum class Stage { kOk, kSendFailed, kReceiveFailed };

struct Request {
  std::string verb = "GET";
  bool secure = false;
  std::string host;                  // a name, an IPv4 address or a bracketed IPv6 address
  int port = 0;                      // 0: the scheme's default
  std::string target = "/";          // path and query, sent exactly as given on the first hop
  std::vector<std::string> headers;  // "Name: value" lines, in order
  std::string userAgent;             // "" sends none (unless a header line has one)
  bool hasBody = false;
  std::string body;
  std::string serverUser, serverPassword;
  ProxyMode proxyMode = ProxyMode::kDirect;
  std::string proxyList;             // WinHTTP/WinINet form: "host:port" or "http=host:port", ...
  std::string proxyUser, proxyPassword;
  // Milliseconds; 0 leaves that wait unbounded. Resolving the name and connecting are bounded
  // each on its own (a resolve time-out of 0 counts resolving against the connect time-out);
  // sending and receiving end when no byte has moved for their time-out. The whole exchange,
  // body included, ends when all four have run out together.
  long resolveTimeoutMs = 0;
  long connectTimeoutMs = 60000;
  long sendTimeoutMs = 60000;
  long receiveTimeoutMs = 60000;
  // A body streamed to a file is bounded by its size instead: a large download on a slow but
  // steady line must not be cut off (the no-byte waits still hold).
  bool wholeExchangeDeadline = true;
  // A rate floor, for such a download: from the first connection on, every stretch of
  // rateFloorWindowMs must move rateFloorBytes (header lines count, so a server cannot hold the
  // exchange by dripping them). 0 sets none.
  long rateFloorWindowMs = 0;
  long long rateFloorBytes = 0;
  bool followRedirects = true;
  int maxRedirects = 10;
  bool allowHttpsToHttp = false;
  bool allowHttpToHttps = true;
  CookieMode cookies = CookieMode::kPerCall;
};

// One exchange, streamed: Start() runs until the final response's headers have arrived
// (following redirects); the body is then pulled piece by piece, so a large download is written
// as it comes and only a bounded amount waits in memory. One thread uses an object. On the UI
// thread every wait (Start, and Available, Read or Broken before the bytes are there) keeps the
// windows responsive (platform/ui_wait.h): other handlers may run before it returns.
class Transfer {
 public:
  explicit Transfer(Request request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // kOk: headers are here; kSendFailed / kReceiveFailed: no response.
  Stage Start();
  int status() const { return status_; }
  const std::string& headerBlock() const { return headerBlock_; }
  // The URL of the response at hand (the last one after redirects).
  const std::string& url() const;
  bool redirectRefused() const { return redirectRefused_; }
  // The exchange ended because a stretch moved less than the rate floor.
  bool belowRateFloor() const;
  // The exchange ended at one of its time-outs (the rate floor's too).
  bool timedOut() const;
  // Waits until body bytes are buffered or the body has ended; their number (0: ended).
  size_t Available();
  // Up to `max` body bytes; 0 when the body has ended (or broke: see Broken()).
  size_t Read(char* buffer, size_t max);
  // The body ended with an error (cut off, timed out) rather than at its end.
  bool Broken();

  struct State;

 private:
  Stage StartHere();

  State* state_;
  int status_ = 0;
  std::string headerBlock_;
  bool redirectRefused_ = false;
};

// libcurl's process-wide start, once; whatever calls into libcurl first calls this.
void InitLibcurl();

}  // namespace http_engine
}  // namespace tsly
