/*
 * A local HTTP server that serves canned pages by exact path; "/login" sets the captured login
 * cookies and sends the page to "/home" by script. Each GET counts a hit and copies its answer
 * under the mutex. Hanging and delayed answers wait on released_, which the destructor wakes by
 * setting stopping_ before it stops the server.
 */
#include "support/login_page_server.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace tsly::test {

namespace {

// Removes trailing carriage returns and spaces and leading spaces, so CRLF fixture lines compare
// cleanly.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

}  // namespace

// Each lower-case "set-cookie:" line of the fixture, with Domain and Expires dropped and the rest
// rejoined by "; ": " a=1; Domain=x; Path=/" gives "a=1; Path=/". A missing file gives no lines.
std::vector<std::string> SiteLoginCookieLines() {
  std::ifstream in(std::string(TESSALY_FIXTURES_DIR) + "/site-api/headers_password_login_2024.http");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    static const std::string kPrefix = "set-cookie:";
    if (line.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    std::stringstream parts(line.substr(kPrefix.size()));
    std::string part;
    std::string kept;
    while (std::getline(parts, part, ';')) {
      part = Trim(part);
      if (part.rfind("Domain=", 0) == 0 || part.rfind("Expires=", 0) == 0) continue;
      if (!kept.empty()) kept += "; ";
      kept += part;
    }
    lines.push_back(kept);
  }
  return lines;
}

LoginPageServer::LoginPageServer(const std::string& host)
    : server_(std::make_unique<httplib::Server>()), host_(host) {
  PageAnswer login;
  login.setCookies = SiteLoginCookieLines();
  login.body =
      "<html><body>login<script>setTimeout(function(){location.href='/home'},50)</script>"
      "</body></html>";
  answers_["/login"] = login;
  answers_["/home"].body = "<html><body>home</body></html>";

  // Every path matches; a path with no answer still counts a hit, then gets 404.
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    PageAnswer answer;
    {
      std::unique_lock lock(mutex_);
      ++hits_[req.path];
      auto found = answers_.find(req.path);
      if (found == answers_.end()) {
        res.status = 404;
        res.set_content("<html><body>none</body></html>", "text/html");
        return;
      }
      // Copied so it can be used after the lock is released.
      answer = found->second;
      if (answer.hang) {
        // A hanging page sends nothing until destruction; the wait releases the mutex, so other
        // requests and Set go on meanwhile.
        released_.wait(lock, [this] { return stopping_; });
        return;
      }
      if (answer.delayMs > 0) {
        // The delay ends early once the server is stopping.
        released_.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping_; });
      }
    }
    res.status = answer.status;
    for (const std::string& cookie : answer.setCookies) res.set_header("Set-Cookie", cookie);
    if (!answer.location.empty()) res.set_header("Location", answer.location);
    res.set_content(answer.body, answer.contentType.c_str());
  });
  // One request per connection: the engine keeps idle connections open, which would hold the
  // server's stop for the whole keep-alive time.
  server_->set_keep_alive_max_count(1);
  // Binds to a free port chosen by the system and keeps its number for Url.
  port_ = server_->bind_to_any_port(host_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LoginPageServer::~LoginPageServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a waiting handler cannot miss the wake-up.
    stopping_ = true;
  }
  // Handlers are woken before stop(), so the stop and the join are not held up by waiting
  // requests.
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string LoginPageServer::Url(const std::string& path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + path;
}

void LoginPageServer::Set(const std::string& path, PageAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

int LoginPageServer::Hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = hits_.find(path);
  return found == hits_.end() ? 0 : found->second;
}

}  // namespace tsly::test
