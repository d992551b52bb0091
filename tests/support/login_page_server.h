#pragma once
// A login page on 127.0.0.1 for the web view's tests: each path answers with the page, status and
// Set-Cookie lines a test gives it. The default "/login" answers as the site's login does (its
// cookie lines from the captured headers) and then moves on to "/home".
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tsly::test {

struct PageAnswer {
  int status = 200;
  std::vector<std::string> setCookies;  // one "set-cookie:" line each
  std::string location;                 // a Location header when not empty
  std::string body;                     // UTF-8
  std::string contentType = "text/html; charset=utf-8";
  bool hang = false;                    // never answers (until the server stops)
  int delayMs = 0;                      // answers only after this long
};

// The site's login cookie lines from the captured headers, made to fit a page on 127.0.0.1: no
// Domain (the host is not the site's) and no Expires (the captured dates have passed).
// SESSDATA stays HttpOnly and Secure, as the site sends it.
std::vector<std::string> SiteLoginCookieLines();

class LoginPageServer {
 public:
  // `host` is a loopback address; tests that must not share the engine's cookies use their own
  // (127.0.0.2, 127.0.0.3, ...), since cookies are kept per host, not per port.
  explicit LoginPageServer(const std::string& host = "127.0.0.1");
  ~LoginPageServer();
  LoginPageServer(const LoginPageServer&) = delete;
  LoginPageServer& operator=(const LoginPageServer&) = delete;

  // "http://<host>:<port>" + path.
  std::string Url(const std::string& path) const;
  void Set(const std::string& path, PageAnswer answer);
  int Hits(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, PageAnswer> answers_;
  std::map<std::string, int> hits_;
};

}  // namespace tsly::test
