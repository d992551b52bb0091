/*
 * Runs a fake of the site's web APIs on one local httplib server. It tells hosts apart by a path
 * prefix (/main, /live, /space, /img), so `PointHostsHere` can send the program's API bases to it.
 * `Handle` records each request, takes a queued answer or else the stored one for its host and
 * path, and writes it according to the answer's kind, from a normal body to a dropped connection.
 * Answers, queues, records and the observer share `mutex_`. `SilentListener` and `ClosedPort` give
 * ports that accept without answering or have no listener.
 */
#include "support/fake_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>

#include "support/bounded_wait.h"

namespace tsly::test {

// Reads a `u8` literal's `char8_t` bytes as `char`, so UTF-8 text can join `std::string`.
std::string U8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

// Fixtures are read from `TESSALY_FIXTURES_DIR/site-api`. A missing fixture throws, so the test
// fails instead of serving an empty body.
std::string SiteFixture(const std::string& relativePath) {
  const std::string path = std::string(TESSALY_FIXTURES_DIR) + "/site-api/" + relativePath;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Names compare byte by byte, ignoring ASCII case. The first match wins; a missing header gives
// "".
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); })) {
      return value;
    }
  }
  return "";
}

namespace {

// Prefixes match only as whole path segments, so "/mainx" matches none of them.
const char* const kHosts[] = {"main", "live", "space", "img"};

std::string Html405() {
  return "<html>\r\n<head><title>405 Not Allowed</title></head>\r\n<body>\r\n"
         "<center><h1>405 Not Allowed</h1></center>\r\n<hr><center>openresty</center>\r\n"
         "</body>\r\n</html>\r\n";
}

std::string Html412() {
  return U8(u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>出错啦! - bilibili.com</title>"
            u8"</head><body><div class=\"error-container\"><p class=\"txt-item err-code\">错误号: 412"
            u8"</p><p class=\"txt-item err-text\">由于触发哔哩哔哩安全风控策略，该次访问请求被拒绝。</p>"
            u8"</div></body></html>");
}

// Built in steps so that the NUL byte stays in the string; a single C-string literal would end
// there.
std::string GarbageBytes() {
  std::string g = "\xff\xfe\x01\x02<<code\":%zz%E4%B8";
  g += std::string(1, '\0');
  g += "\x80\x81\xc3\x28 }{ \"face\":\"";
  return g;
}

// Cuts the server's end of the connection from `clientPort` to `serverPort` (both ends live in
// this process; the server's is the socket bound to `serverPort`), so the client reads nothing.
void DropConnection(int serverPort, int clientPort) {
  // Scans every open descriptor of this process, skipping any that is not an IPv4 socket or has no
  // peer.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in self{}, peer{};
    socklen_t length = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0 || self.sin_family != AF_INET) {
      continue;
    }
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // The server's end is the socket whose own port is the server's and whose peer is the client's
    // port. It is shut down, not closed, so the server still owns and later closes the descriptor.
    if (ntohs(self.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace

const std::vector<FailingAnswer>& FailingAnswers() {
  // Built once, on first use, and shared by every test that iterates over the cases.
  static const std::vector<FailingAnswer> answers = [] {
    auto of = [](FakeAnswer::Kind kind) {
      FakeAnswer answer;
      answer.kind = kind;
      return answer;
    };
    FakeAnswer html;
    html.contentType = "text/html; charset=utf-8";
    html.body = "<!DOCTYPE html><html><head><title>login</title></head><body>x</body></html>";
    FakeAnswer notLoggedIn;
    notLoggedIn.body = SiteFixture("not_logged_in.json");
    // The refusal's own code comes last, after members inside its data that read like a success.
    FakeAnswer nestedNotLoggedIn;
    nestedNotLoggedIn.body = U8(u8"{\"data\":{\"status_code\":0,\"code\":0,\"message\":\"ok\",\"text\":\"ok\"},"
                                u8"\"message\":\"账号未登录\",\"ttl\":1,\"code\":-101}");
    // The site's request filter refusing a request it takes for a robot's.
    FakeAnswer blocked;
    blocked.body = U8(u8"{\"code\":-412,\"message\":\"请求被拦截\",\"ttl\":1,\"data\":null}");
    // Cases that need only a kind use `of`; the others carry their own body and content type.
    return std::vector<FailingAnswer>{
        {"NoAnswer", of(FakeAnswer::Kind::Dropped), "无法连接服务器", false, "", ""},
        {"Http412", of(FakeAnswer::Kind::Http412), "HTTP 412 Precondition Failed", false, "", ""},
        {"HtmlPage", html, "无法识别的回答", true, "", ""},
        {"Garbage", of(FakeAnswer::Kind::Garbage), "无法识别的回答", true, "", ""},
        {"CutBody", of(FakeAnswer::Kind::HeadersOnly), "服务器的回答不完整", false, "", ""},
        {"NotLoggedIn", notLoggedIn, "账号未登录（code -101）", true, "-101", "账号未登录"},
        {"NotLoggedInBesideNestedCodes", nestedNotLoggedIn, "账号未登录（code -101）", true, "-101", "账号未登录"},
        {"Blocked", blocked, "请求被拦截（code -412）", true, "-412", "请求被拦截"},
    };
  }();
  return answers;
}

// Prints only the name, so test names and failure messages stay short.
void PrintTo(const FailingAnswer& failure, std::ostream* out) { *out << failure.name; }

// An 8x8 single-colour PNG made with Qt, served as the avatar image.
std::string FakeSite::PngBytes() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(qRgb(0x20, 0x80, 0xE0));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

std::string FakeSite::GetUserInfoBody(const std::string& faceUrl) {
  // The live user API's answer: the fields of the legacy capture with the user id, and the
  // avatar address unescaped as the current service sends it.
  return U8(u8"{\"code\":0,\"message\":\"0\",\"ttl\":1,\"data\":{\"uid\":293793435,"
            u8"\"uname\":\"社会易姐QwQ\",\"face\":\"") +
         faceUrl +
         "\",\"billCoin\":469,\"silver\":1560,\"gold\":0,\"achieve\":0,\"vip\":0,\"svip\":0,"
         "\"user_level\":11,\"user_next_level\":12,\"user_intimacy\":798000,"
         "\"user_next_intimacy\":800000,\"is_level_top\":0,\"user_level_rank\":\">50000\","
         "\"user_charged\":0,\"identification\":1}}";
}

// Each value is inserted as raw JSON, so string values must carry their own quotes, as the default
// bag names do; only keys are quoted here.
std::string FakeSite::BagListBody(
    const std::vector<std::vector<std::pair<std::string, std::string>>>& entries) {
  std::string list;
  for (const auto& entry : entries) {
    if (!list.empty()) list += ",";
    std::string item;
    for (const auto& [key, raw] : entry) {
      if (!item.empty()) item += ",";
      item += "\"" + key + "\":" + raw;
    }
    list += "{" + item + "}";
  }
  return "{\"code\":0,\"message\":\"0\",\"ttl\":1,\"data\":{\"list\":[" + list +
         "],\"time\":1700000000}}";
}

// `bagStatus` is written as a number, and each name becomes one bag that holds a single gift.
std::string FakeSite::DailyBagBody(int bagStatus, const std::vector<std::string>& bagNames) {
  std::string bags;
  for (const auto& name : bagNames) {
    if (!bags.empty()) bags += ",";
    bags += "{\"type\":1,\"bag_name\":\"" + name +
            "\",\"source\":{\"medal_id\":\"0\",\"medal_name\":\"\",\"level\":0},"
            "\"gift_list\":[{\"gift_id\":\"6\",\"gift_num\":1,\"expire_at\":1700600000}]}";
  }
  return "{\"code\":0,\"msg\":\"success\",\"message\":\"success\",\"data\":{\"bag_status\":" +
         std::to_string(bagStatus) + ",\"bag_expire_status\":1,\"bag_list\":[" + bags +
         "],\"time\":1700000000}}";
}

FakeSite::FakeSite() : server_(std::make_unique<httplib::Server>()) {
  // The server's writes to a dropped connection fail instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Every method and path goes to `Handle` along with the method's name; routing by host and path
  // happens there.
  auto handler = [this](const std::string& method) {
    return [this, method](const httplib::Request& req, httplib::Response& res) {
      Handle(method, &req, &res);
    };
  };
  server_->Get(R"(/.*)", handler("GET"));
  server_->Post(R"(/.*)", handler("POST"));
  server_->Put(R"(/.*)", handler("PUT"));
  server_->Delete(R"(/.*)", handler("DELETE"));
  server_->Options(R"(/.*)", handler("OPTIONS"));
  // Binding before listening gives the port at once, which `ResetAnswers` needs for the avatar
  // address; listening then runs on `thread_`.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake site: cannot bind");
  ResetAnswers();  // the avatar address names the port
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A constructor that throws runs no destructor, so the server is stopped and its thread joined
  // here before throwing.
  if (!WaitUntil([this] { return server_->is_running(); })) {
    server_->stop();
    thread_.join();
    throw std::runtime_error("fake site: does not listen");
  }
}

FakeSite::~FakeSite() {
  // Set before stopping, so handlers sleeping through a delay or a drip cut their waits short and
  // the thread can be joined.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeSite::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeSite::PointHostsHere() const {
  // Overwrites any value already set; these process-wide variables outlive the site object.
  setenv("TSLY_MAIN_API_BASE", MainBase().c_str(), 1);
  setenv("TSLY_LIVE_API_BASE", LiveBase().c_str(), 1);
  setenv("TSLY_USER_SPACE_URL", SpaceUrl().c_str(), 1);
}

void FakeSite::ResetAnswers() {
  // Fills a local table and swaps it in under the lock, so no request sees a half-filled table.
  // Queued answers are dropped too; recorded requests stay.
  std::map<std::pair<std::string, std::string>, FakeAnswer> a;
  auto body = [](std::string b) {
    FakeAnswer answer;
    answer.body = std::move(b);
    return answer;
  };
  a[{"main", "/x/space/myinfo"}] = body(SiteFixture("compact/main_myinfo.json"));
  a[{"main", "/x/web-interface/nav"}] = body(SiteFixture("compact/main_nav.json"));
  a[{"main", "/x/space/notice"}] = body(SiteFixture("compact/main_space_notice.json"));
  a[{"main", "/x/space/upstat"}] = body(SiteFixture("compact/main_upstat.json"));
  a[{"main", "/x/relation/stat"}] = body(SiteFixture("compact/main_relation_stat.json"));
  // `FaceUrl` names this server's port, so this must run after binding.
  a[{"live", "/xlive/web-ucenter/user/get_user_info"}] = body(GetUserInfoBody(FaceUrl()));
  a[{"live", "/room/v1/Room/getRoomInfoOld"}] = body(SiteFixture("compact/live_getRoomInfoOld.json"));
  a[{"live", "/gift/v2/live/receive_daily_bag"}] =
      body(DailyBagBody(1, {U8(u8"粉丝勋章礼包"), U8(u8"每日签到礼包")}));
  a[{"live", "/xlive/app-room/v1/gift/daily_bag"}] = body(DailyBagBody(2, {}));
  a[{"live", "/sign/doSign"}] = body(SiteFixture("live_doSign_ok.json"));
  a[{"live", "/pay/v1/Exchange/silver2coin"}] = body(SiteFixture("live_coin2silver_ok_2018.json"));
  a[{"live", "/activity/v1/task/receive_award"}] = body(SiteFixture("live_receive_award_ok_2018.json"));
  a[{"live", "/User/userOnlineHeart"}] = body("{\"code\":0,\"msg\":\"\",\"message\":\"\",\"data\":[]}");
  a[{"live", "/mobile/userOnlineHeart"}] =
      body("{\"code\":0,\"msg\":\"ok\",\"message\":\"ok\",\"data\":[]}");
  a[{"live", "/mobile/freeSilverAward"}] =
      body(U8(u8"{\"code\":-10017,\"msg\":\"今天所有的宝箱已经领完!\",\"message\":\"今天所有的宝箱已经领完!\",\"data\":[]}"));
  a[{"live", "/xlive/web-room/v1/gift/bag_list"}] = body(BagListBody({
      {{"bag_id", "193451818"}, {"gift_id", "1"}, {"gift_name", U8(u8"\"辣条\"")}, {"gift_num", "22"},
       {"gift_type", "5"}, {"expire_at", "1700600000"}, {"corner_mark", U8(u8"\"7天\"")}},
      {{"bag_id", "193451819"}, {"gift_id", "30607"}, {"gift_name", U8(u8"\"小心心\"")}, {"gift_num", "12"},
       {"gift_type", "5"}, {"expire_at", "1700100000"}, {"corner_mark", U8(u8"\"今日\"")}},
      {{"bag_id", "193451820"}, {"gift_id", "3"}, {"gift_name", U8(u8"\"小拳拳\"")}, {"gift_num", "1"},
       {"gift_type", "5"}, {"expire_at", "0"}, {"corner_mark", U8(u8"\"永久\"")}},
  }));
  {
    FakeAnswer space;
    space.contentType = "text/html; charset=utf-8";
    space.body = "<!DOCTYPE html><html><head><title>space</title></head><body></body></html>";
    // Each cookie is sent as its own set-cookie header.
    space.setCookies = {"buvid3=F2C1A6D4-0000-0000-0000-000000000000infoc; path=/; expires=Sun, 12 Dec 2027 00:00:00 GMT; domain=.bilibili.com",
                        "b_nut=1702339200; path=/; expires=Sun, 12 Dec 2027 00:00:00 GMT; domain=.bilibili.com"};
    a[{"space", "/"}] = space;
  }
  {
    FakeAnswer face;
    face.contentType = "image/png";
    face.body = PngBytes();
    a[{"img", "/face.png"}] = face;
  }
  std::lock_guard lock(mutex_);
  answers_ = std::move(a);
  queued_.clear();
}

void FakeSite::SetAnswer(const std::string& host, const std::string& path, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[{host, path}] = std::move(answer);
}

void FakeSite::DripAnswers(int msPerByte) { dripMs_ = msPerByte; }

void FakeSite::SetBody(const std::string& host, const std::string& path, const std::string& body) {
  std::lock_guard lock(mutex_);
  // `operator[]` creates a default answer where none exists. Headers, cookies, delay and content
  // type already set are kept.
  auto& answer = answers_[{host, path}];
  answer.kind = FakeAnswer::Kind::Normal;
  answer.status = 200;
  answer.body = body;
}

void FakeSite::SetKind(const std::string& host, const std::string& path, FakeAnswer::Kind kind) {
  std::lock_guard lock(mutex_);
  // Only the kind changes; a new entry otherwise has `FakeAnswer`'s defaults.
  answers_[{host, path}].kind = kind;
}

FakeAnswer FakeSite::Answer(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = answers_.find({host, path});
  // Returns a copy; an unknown host and path give a default answer.
  return it == answers_.end() ? FakeAnswer{} : it->second;
}

void FakeSite::QueueAnswer(const std::string& host, const std::string& path, FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  // Queued answers are served first, one per request in order; after the queue runs out, the
  // stored answer is used again.
  queued_[{host, path}].push_back(std::move(answer));
}

void FakeSite::OnRequest(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<RecordedRequest> FakeSite::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeSite::RequestsTo(const std::string& host, const std::string& path) const {
  std::vector<RecordedRequest> out;
  // Filters a copy taken under the lock, so it can run while requests arrive.
  for (const auto& r : Requests()) {
    if (r.host == host && r.path == path) out.push_back(r);
  }
  return out;
}

size_t FakeSite::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeSite::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeSite::Handle(const std::string& method, const void* request, void* response) {
  const auto& req = *static_cast<const httplib::Request*>(request);
  auto& res = *static_cast<httplib::Response*>(response);

  RecordedRequest rec;
  rec.method = method;
  rec.body = req.body;
  for (const auto& [k, v] : req.headers) {
    // httplib adds these entries for the socket's addresses; they are left out so the record holds
    // only headers the client sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
    rec.headers.emplace_back(k, v);
  }
  std::string target = req.target;
  const auto q = target.find('?');
  if (q != std::string::npos) {
    rec.query = target.substr(q + 1);
    target.resize(q);
  }
  std::string rest = target;
  // "/live/room/x" gives host "live" and path "/room/x", and "/live" alone gives path "/". A
  // target with no known prefix keeps an empty host and its whole path.
  for (const char* host : kHosts) {
    const std::string prefix = std::string("/") + host;
    if (target == prefix || target.rfind(prefix + "/", 0) == 0) {
      rec.host = host;
      rest = target.substr(prefix.size());
      break;
    }
  }
  if (rest.empty()) rest = "/";
  rec.path = rest;

  FakeAnswer answer;
  bool known = false;
  std::function<void(const RecordedRequest&)> observer;
  {
    // The record, the observer copy and the choice of answer happen under one lock. The observer
    // runs after the lock is released, so it may call back into the site.
    std::lock_guard lock(mutex_);
    requests_.push_back(rec);
    observer = observer_;
    auto queued = queued_.find({rec.host, rec.path});
    // An emptied queue falls through to the stored answer.
    if (queued != queued_.end() && !queued->second.empty()) {
      answer = std::move(queued->second.front());
      queued->second.pop_front();
      known = true;
    } else if (auto it = answers_.find({rec.host, rec.path}); it != answers_.end()) {
      answer = it->second;
      known = true;
    }
  }
  // The observer sees every request, including those answered 404.
  if (observer) observer(rec);
  if (!known) {
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
    return;
  }
  // The delay is slept in 10 ms steps so that `stopping_` ends it quickly; a 25 ms delay sleeps 30
  // ms.
  for (int waited = 0; waited < answer.delayMs && !stopping_; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const auto& cookie : answer.setCookies) res.set_header("set-cookie", cookie);
  for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
  switch (answer.kind) {
    case FakeAnswer::Kind::Normal:
      res.status = answer.status;
      // `dripMs_` is read once per answer. The `shared_ptr` keeps the body alive for the provider,
      // and each provider call writes one byte at the offset it is given.
      if (const int drip = dripMs_; drip > 0 && !answer.body.empty()) {
        auto body = std::make_shared<const std::string>(std::move(answer.body));
        res.set_content_provider(body->size(), answer.contentType.c_str(),
                                 [this, body, drip](size_t offset, size_t, httplib::DataSink& sink) {
                                   for (int waited = 0; waited < drip && !stopping_; waited += 10) {
                                     // The last step is shortened so the wait totals `drip`: 25 ms
                                     // sleeps 10, 10, then 5.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, drip - waited)));
                                   }
                                   return sink.write(body->data() + offset, 1);
                                 });
      } else {
        res.set_content(answer.body, answer.contentType.c_str());
      }
      break;
    case FakeAnswer::Kind::NotLoggedIn:
      res.status = 200;
      // Live answers use their own not-logged-in fixture; other hosts share the general one.
      res.set_content(SiteFixture(rec.host == "live" ? "live_not_logged_in_401_2019.json"
                                                     : "not_logged_in.json"),
                      "application/json; charset=utf-8");
      break;
    case FakeAnswer::Kind::Http405:
      res.status = 405;
      res.set_content(Html405(), "text/html");
      break;
    case FakeAnswer::Kind::Http412:
      res.status = 412;
      res.set_content(Html412(), "text/html; charset=utf-8");
      break;
    case FakeAnswer::Kind::Garbage:
      res.status = 200;
      res.set_content(GarbageBytes(), "application/json");
      break;
    case FakeAnswer::Kind::HeadersOnly:
      res.status = 200;
      // Announces 1000 bytes, but the provider fails at once, so the client gets the head and no
      // body.
      res.set_content_provider(
          1000, "application/json",
          [](size_t, size_t, httplib::DataSink&) { return false; });
      break;
    case FakeAnswer::Kind::Dropped:
      // Cuts the connection from inside the handler; the status set afterwards never reaches the
      // client.
      DropConnection(req.local_port, req.remote_port);
      res.status = 200;
      break;
  }
}

// Listens on a free loopback port and accepts connections without reading or writing. With `hold`,
// accepted connections stay open; otherwise each is shut down and closed at once.
SilentListener::SilentListener(bool hold) : hold_(hold) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("silent listener: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("silent listener: bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Polls every 20 ms, so the loop notices `stop_` soon after the destructor sets it.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // `held_` is changed only by this thread, and the destructor reads it only after joining.
      ++accepted_;
      if (hold_) {
        held_.push_back(c);
      } else {
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
      }
    }
  });
}

SilentListener::~SilentListener() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int c : held_) ::close(c);
  ::close(fd_);
}

// Binds a loopback socket to a free port, reads the port and closes the socket without listening,
// so nothing listens on that port when it is returned.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string ClosedBase() { return "http://127.0.0.1:" + std::to_string(ClosedPort()); }

}  // namespace tsly::test
