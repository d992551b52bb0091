#pragma once
// A stand-in for the site's web API on 127.0.0.1, built from the captured answers in
// tests/fixtures/site-api. One server plays three hosts, told apart by a path prefix:
// "/main" (MainApiBase), "/live" (LiveApiBase) and "/space" (UserSpaceUrl).
// Every request is recorded so tests can assert what the program sent.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tsly::test {

// Bytes of a UTF-8 literal (the test sources' plain literals are code page 936).
std::string U8(const char8_t* text);
// A fixture file's bytes ("compact/main_nav.json" is relative to tests/fixtures/site-api).
std::string SiteFixture(const std::string& relativePath);

struct RecordedRequest {
  std::string host;    // "main", "live" or "space"
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the host prefix and without the query
  std::string query;   // the raw query text after "?", exactly as sent
  // As the server library gives them: names as sent, values percent-decoded.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive), "" when absent.
  std::string Header(const std::string& name) const;
};

struct FakeAnswer {
  enum class Kind {
    Normal,           // status, body, content type and cookies as given
    NotLoggedIn,      // the site's -101 answer
    Http405,          // the HTML page of a refused method
    Http412,          // the HTML page of a blocked request
    Garbage,          // bytes that are neither JSON nor UTF-8
    HeadersOnly,      // status line and headers, then the connection closes
    Dropped,          // the connection closes without a byte of answer
  };
  Kind kind = Kind::Normal;
  int status = 200;
  std::string body;  // UTF-8
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::string> setCookies;  // each becomes one "set-cookie:" line, lower case
  std::vector<std::pair<std::string, std::string>> headers;  // further header lines
  int delayMs = 0;                      // held this long (or until the site stops) first
};

// The ways one call of the site fails, each with the cause the program gives for it.
struct FailingAnswer {
  const char* name;    // letters only, for a test's name
  FakeAnswer answer;
  const char* cause;   // code page 936
  bool bodyOnly;       // only a reader of the body can tell it from a good answer
  const char* code;    // the API's code when the answer is its refusal, else ""
  const char* message;  // the refusal's own message (code page 936), else ""
};
// No answer, HTTP 412, an HTML page, garbage, a cut body, the API's -101 (also beside nested
// members that read like a success) and the request filter's -412.
const std::vector<FailingAnswer>& FailingAnswers();
void PrintTo(const FailingAnswer& failure, std::ostream* out);

class FakeSite {
 public:
  FakeSite();
  ~FakeSite();
  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  int Port() const { return port_; }
  std::string Base() const;  // "http://127.0.0.1:<port>"
  std::string MainBase() const { return Base() + "/main"; }
  std::string LiveBase() const { return Base() + "/live"; }
  std::string SpaceUrl() const { return Base() + "/space"; }
  std::string FaceUrl() const { return Base() + "/img/face.png"; }
  // Sets TSLY_MAIN_API_BASE, TSLY_LIVE_API_BASE and TSLY_USER_SPACE_URL to this site.
  void PointHostsHere() const;

  // Replaces the answer of one path of one host ("main", "live", "space", "img").
  void SetAnswer(const std::string& host, const std::string& path, FakeAnswer answer);
  void SetBody(const std::string& host, const std::string& path, const std::string& body);
  void SetKind(const std::string& host, const std::string& path, FakeAnswer::Kind kind);
  FakeAnswer Answer(const std::string& host, const std::string& path) const;
  // The next request to that path gets `answer` (once, in queue order), later ones the set answer.
  void QueueAnswer(const std::string& host, const std::string& path, FakeAnswer answer);
  // Called on the server's thread as each request arrives, before it is answered.
  void OnRequest(std::function<void(const RecordedRequest&)> observer);
  // Back to the captured answers.
  void ResetAnswers();
  // From now on every normal answer's body goes out one byte at a time, `msPerByte` apart (a site
  // that drips its answers); 0 sends bodies whole again.
  void DripAnswers(int msPerByte);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& host, const std::string& path) const;
  size_t RequestCount() const;
  void ClearRequests();

  // The captured answers this site starts with (UTF-8 bodies).
  static std::string GetUserInfoBody(const std::string& faceUrl);
  static std::string BagListBody(const std::vector<std::vector<std::pair<std::string, std::string>>>& entries);
  static std::string DailyBagBody(int bagStatus, const std::vector<std::string>& bagNames);
  static std::string PngBytes();

 private:
  void Handle(const std::string& method, const void* request, void* response);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, FakeAnswer> answers_;
  std::map<std::pair<std::string, std::string>, std::deque<FakeAnswer>> queued_;
  std::function<void(const RecordedRequest&)> observer_;
  std::vector<RecordedRequest> requests_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> dripMs_{0};
};

// A port where a listener accepts each connection and closes it without a byte of answer;
// with `hold` it keeps the connection open and silent until destroyed.
class SilentListener {
 public:
  explicit SilentListener(bool hold = false);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool hold_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// A loopback port on which nothing listens (a site that is down).
int ClosedPort();
// The base address of such a port, for a host pointed at a site that is down.
std::string ClosedBase();

}  // namespace tsly::test
