#pragma once
// The libcurl transfer under the WinHTTP and WinINet stand-ins: one request with its redirects,
// HTTP/1.1 only, certificate checks always on, and each failure told by the stage it stopped at.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsly {

// Every WinHTTP and WinINet handle (session, connection, request) derives from this.
struct InternetHandle {
  virtual ~InternetHandle() = default;
};
using HINTERNET = InternetHandle*;

namespace http_transfer {

// Code page 936 text to UTF-16 and back (the ANSI code page of the stand-ins), with a quick path
// for plain ASCII, which every URL and header of the site is.
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

enum class ProxyMode { kDirect, kNamed, kEnvironment };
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
  long connectTimeoutMs = 60000;     // 0: none
  long idleTimeoutMs = 60000;        // longest wait for data while sending or receiving; 0: none
  bool followRedirects = true;
  int maxRedirects = 10;
  bool allowHttpsToHttp = false;
  bool allowHttpToHttps = true;
  CookieMode cookies = CookieMode::kPerCall;
};

// One exchange, streamed: Start() runs until the final response's headers have arrived
// (following redirects); the body is then pulled piece by piece, so a large download is written
// as it comes and only a bounded amount waits in memory. One thread uses an object.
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
  bool redirectRefused() const { return redirectRefused_; }
  const std::string& error() const { return error_; }
  // Waits until body bytes are buffered or the body has ended; their number (0: ended).
  size_t Available();
  // Up to `max` body bytes; 0 when the body has ended (or broke: see Broken()).
  size_t Read(char* buffer, size_t max);
  // The body ended with an error (cut off, timed out) rather than at its end.
  bool Broken();

  struct State;

 private:
  State* state_;
  int status_ = 0;
  std::string headerBlock_;
  bool redirectRefused_ = false;
  std::string error_;
};

// The proxy that `proxyList` names for a scheme ("http" or "https"), "" for none.
std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme);

// Empties the shared cookie store (CookieMode::kShared).
void ClearSharedCookies();

// Splits CRLF-separated header lines (empty lines skipped) and checks each: a header name of
// token characters, a colon, no lone CR or LF and no zero byte. Appends them only when all pass.
bool ParseHeaderLines(const std::string& text, std::vector<std::string>& lines);

// A request target as it may travel in a request line: blanks, control bytes and bytes of
// 0x7F and above are percent-escaped, everything else goes out as given.
std::string EscapeTarget(std::string_view path);
// A host name that can stand in a URL: not empty, no blanks, controls or URL delimiters.
bool ValidHost(std::string_view host);

// Splits an absolute http(s) URL; false for any other.
bool SplitUrl(const std::string& url, bool& secure, std::string& host, int& port, std::string& target);

// The value of the first header line of that name (ignoring case) in a raw block, or "".
std::string HeaderValue(const std::string& block, const std::string& name);

// A header query of either interface (both number their levels alike): the raw block (22), the
// status code (19) or the Content-Length (5); false for another level or an absent length.
inline constexpr std::uint32_t kQueryNumberFlag = 0x20000000;
bool QueryValue(const Transfer& transfer, std::uint32_t infoLevel, std::string& value);
// Writes a query's value as a 32-bit number when the number flag is set; false with the size
// needed (4) when the buffer is too small.
bool WriteQueryNumber(const std::string& value, void* buffer, std::uint32_t* bufferLength);

}  // namespace http_transfer
}  // namespace tsly
