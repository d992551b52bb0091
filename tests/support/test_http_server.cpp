/*
 * Loopback test servers over raw sockets, optionally with TLS through OpenSSL. RawHttpServer
 * accepts on a system-chosen port in its own thread and gives each connection, on a worker thread
 * of its own, to a handler. RawConnection reads and writes plain or TLS bytes, buffering what it
 * reads past a request. The Start functions build handlers that record each parsed request and
 * then answer well or badly, and ForwardProxy relays requests and CONNECT tunnels to loopback
 * ports. TestCertificates::Make runs the openssl tool to make a CA and two server certificates.
 */
#include "support/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tsly::test {
namespace {

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The unsigned char cast keeps bytes above 127 from reaching tolower as negative
           // values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Base64 with '=' padding: each 3 input bytes become 4 characters, and e.g. "ab" (2 leftover
// bytes) becomes "YWI=".
std::string Base64(const std::string& in) {
  static const char* kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Stops with 0, 1 or 2 bytes left; the i + 2 < size test keeps each read within the string.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += {kChars[v >> 18], kChars[(v >> 12) & 63], kChars[(v >> 6) & 63], kChars[v & 63]};
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {kChars[v >> 18], kChars[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {kChars[v >> 18], kChars[(v >> 12) & 63], kChars[(v >> 6) & 63], '='};
  }
  return out;
}

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes.
void Pump(RawConnection& client, int target) {
  for (;;) {
    pollfd fds[2] = {{client.fd(), POLLIN, 0}, {target, POLLIN, 0}};
    // Ten seconds with no traffic either way ends the relay, as does a poll error.
    if (poll(fds, 2, 10000) <= 0) return;
    if (fds[0].revents) {
      // ReadSome first gives any bytes read past the request head, so data the client sent early
      // still reaches the target; an empty read means the client closed.
      std::string data = client.ReadSome();
      if (data.empty() || send(target, data.data(), data.size(), MSG_NOSIGNAL) < 0) return;
    }
    if (fds[1].revents) {
      char buffer[65536];
      ssize_t n = recv(target, buffer, sizeof buffer, 0);
      if (n <= 0 || !client.Write(std::string(buffer, static_cast<size_t>(n)))) return;
    }
  }
}

}  // namespace

// Everything before the first CRLF, e.g. "GET /x HTTP/1.1", or the whole head when there is none.
std::string RawRequest::RequestLine() const { return head.substr(0, head.find("\r\n")); }

std::vector<std::string> RawRequest::HeaderLines() const {
  std::vector<std::string> lines;
  // Starts at the CRLF that ends the request line; each round skips it and takes text up to the
  // next CRLF, stopping at the empty line that ends the head.
  size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    lines.push_back(head.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> RawRequest::HeaderLinesWithout(std::initializer_list<std::string_view> names) const {
  std::vector<std::string> lines;
  for (const std::string& line : HeaderLines()) {
    // Names are matched exactly, case included, unlike in Header.
    const std::string_view name = std::string_view(line).substr(0, line.find(':'));
    if (std::find(names.begin(), names.end(), name) == names.end()) lines.push_back(line);
  }
  return lines;
}

std::string RawRequest::Header(const std::string& name) const {
  for (const std::string& line : HeaderLines()) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && EqualsIgnoreCase(line.substr(0, colon), name)) {
      // Skips only spaces after the colon, so "Content-Length:  12" gives "12"; a missing header
      // gives "".
      size_t v = line.find_first_not_of(' ', colon + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
  }
  return "";
}

std::string RawConnection::ReadSome(size_t max) {
  // Bytes left over by ReadRequest are given before the socket is read again, so nothing read
  // ahead is lost.
  if (!pending_.empty()) {
    std::string out = std::move(pending_);
    pending_.clear();
    return out;
  }
  return ReadSocket(max);
}

std::string RawConnection::ReadSocket(size_t max) {
  std::string buffer(max, '\0');
  long n = ssl_ ? SSL_read(static_cast<SSL*>(ssl_), buffer.data(), static_cast<int>(max))
                : recv(fd_, buffer.data(), max, 0);
  // End of stream and errors both give "", which callers take as a closed connection.
  if (n <= 0) return "";
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

// Reads up to the blank line, then exactly Content-Length body bytes; any bytes beyond stay in
// pending_ for the next read.
bool RawConnection::ReadRequest(RawRequest& request) {
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    // A head that passes 1 MiB without its terminating blank line is given up.
    if (pending_.size() > (1 << 20)) return false;
    std::string more = ReadSocket();
    if (more.empty()) return false;
    pending_ += more;
  }
  request.head = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  // A missing or unparsable Content-Length gives 0, so such a request is read with an empty body.
  size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
  while (pending_.size() < length) {
    std::string more = ReadSocket();
    if (more.empty()) return false;
    pending_ += more;
  }
  request.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return true;
}

void RawConnection::WaitForClose(int maxMs) {
  // Polls in 100 ms steps; a readable socket whose read is empty means the peer closed, while data
  // that does arrive is read and dropped.
  for (int waited = 0; waited < maxMs; waited += 100) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && ReadSome().empty()) return;
  }
}

bool RawConnection::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Loops because a write may take only part of the bytes; MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE on plain sockets.
    long n = ssl_ ? SSL_write(static_cast<SSL*>(ssl_), bytes.data() + done, static_cast<int>(bytes.size() - done))
                  : send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

RawHttpServer::RawHttpServer(Handler handler, const TlsFiles* tls) : handler_(std::move(handler)) {
  // A TLS write to a client that hung up (a refused handshake, say) must not end the test run.
  std::signal(SIGPIPE, SIG_IGN);
  // One context, loaded once, serves every connection's handshake.
  if (tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, tls->certFile.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, tls->keyFile.c_str(), SSL_FILETYPE_PEM);
    sslContext_ = ctx;
    tls_ = true;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port asks the system for a free one, read back by getsockname into port_.
  bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listenFd_, 64);
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The accept thread starts last, after port_ and the TLS context are set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  Stop();
  close(listenFd_);
  if (sslContext_) SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

void RawHttpServer::Stop() {
  // exchange makes any later call, such as the destructor's after an explicit Stop, return at
  // once.
  if (stopping_.exchange(true)) return;
  // The accept loop is joined first, so no worker is added to workers_ while they are being
  // joined.
  acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    // shutdown wakes workers blocked reading or writing; each worker still closes its own
    // descriptor.
    for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : workers_) t.join();
}

void RawHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // A 50 ms poll lets the loop see stopping_ even when no connection arrives.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    // The lock is held while the worker is created, so the worker's removal of fd waits until fd
    // is in openFds_.
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      RawConnection connection;
      connection.fd_ = fd;
      SSL* ssl = nullptr;
      bool ok = true;
      if (tls_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
        SSL_set_fd(ssl, fd);
        // A failed handshake skips the handler, and the connection is just freed and closed.
        ok = SSL_accept(ssl) == 1;
        connection.ssl_ = ssl;
      }
      if (ok) handler_(connection);
      if (ssl) {
        // close_notify is sent only after a completed handshake.
        if (ok) SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      {
        std::lock_guard inner(mutex_);
        openFds_.erase(std::find(openFds_.begin(), openFds_.end(), fd));
      }
      close(fd);
    });
  }
}

std::string RawHttpServer::Url(const std::string& path) const {
  // Always the numeric loopback address, which the test server certificate names.
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawRequest> RawHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawHttpServer::Record(const RawRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

std::unique_ptr<RawHttpServer> StartAnsweringServer(
    std::function<std::string(const RawRequest&)> respond, const TlsFiles* tls) {
  // The handler is made before the server exists, so it reaches the server through this shared
  // slot, filled once make_unique returns.
  auto holder = std::make_shared<RawHttpServer*>(nullptr);
  auto server = std::make_unique<RawHttpServer>(
      [holder, respond](RawConnection& connection) {
        RawRequest request;
        if (!connection.ReadRequest(request)) return;
        (*holder)->Record(request);
        // respond must give a whole HTTP response; HttpResponse builds one.
        connection.Write(respond(request));
      },
      tls);
  *holder = server.get();
  return server;
}

std::unique_ptr<RawHttpServer> StartRedirectingServer(const std::string& away) {
  return StartAnsweringServer([away](const RawRequest& r) {
    // /away redirects to the given URL and sets a cookie, /near redirects within this server, and
    // any other path answers 200 with its own cookie.
    if (r.RequestLine().find(" /away ") != std::string::npos)
      return HttpResponse("HTTP/1.1 302 Found", {"Location: " + away, "Set-Cookie: a=1"}, "");
    if (r.RequestLine().find(" /near ") != std::string::npos)
      return HttpResponse("HTTP/1.1 302 Found", {"Location: /here"}, "");
    return HttpResponse("HTTP/1.1 200 OK", {"Set-Cookie: near=1"}, "here");
  });
}

std::unique_ptr<RawHttpServer> StartHostileServer(Hostile how, const TlsFiles* tls) {
  // Caps how long any stream or drip goes on, so a client that never hangs up cannot keep a
  // worker, and so Stop, waiting past this.
  constexpr auto kLongest = std::chrono::seconds(30);
  auto holder = std::make_shared<RawHttpServer*>(nullptr);
  auto server = std::make_unique<RawHttpServer>(
      [holder, how, kLongest](RawConnection& c) {
        RawRequest request;
        if (how == Hostile::kReadsNoBody) {
          // Takes in little more than the head, then lets the body pile up unread until the
          // client hangs up.
          if (c.ReadSome(4096).empty()) return;
          // Waits up to 30 s for the client to hang up; POLLRDHUP reports a closed peer without
          // reading the unread body.
          for (int waited = 0; waited < 30000; waited += 100) {
            pollfd p{c.fd(), POLLRDHUP, 0};
            if (poll(&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
          }
          return;
        }
        if (!c.ReadRequest(request)) return;
        (*holder)->Record(request);
        const auto until = std::chrono::steady_clock::now() + kLongest;
        auto inTime = [&] { return std::chrono::steady_clock::now() < until; };
        const std::string chunk(65536, 'x');
        size_t sent = 0;
        auto sendChunk = [&] {
          // The stream ends at kEndlessBodyBytes, after kLongest, or when a write fails, whichever
          // comes first.
          if (sent >= kEndlessBodyBytes || !inTime() || !c.Write(chunk)) return false;
          sent += chunk.size();
          return true;
        };
        switch (how) {
          case Hostile::kEndlessBody:
            // With no Content-Length and Connection: close, the body runs until the connection
            // ends.
            if (!c.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
            while (sendChunk()) {
            }
            return;
          case Hostile::kDrip:
            // Promises 100000 bytes but sends 2 every half second; finishing would take 25000 s,
            // far past kLongest.
            if (!c.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
            while (inTime() && c.Write("ab")) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return;
          case Hostile::kEndlessRedirectBody:
            // The redirect's target answers normally, so a client that drops the endless body and
            // follows Location can finish.
            if (request.RequestLine().find(" /done ") != std::string::npos) {
              c.Write(HttpResponse("HTTP/1.1 200 OK", {}, "done"));
              return;
            }
            if (!c.Write("HTTP/1.1 302 Found\r\nLocation: /done\r\nConnection: close\r\n\r\n")) return;
            while (sendChunk()) {
            }
            return;
          case Hostile::kStallMidBody:
            // Sends 10 of the 1000 promised bytes, then keeps the connection open for up to 30 s.
            if (c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789")) c.WaitForClose(30000);
            return;
          case Hostile::kCloseMidBody:
            // Sends 10 of the 1000 promised bytes and returns, so the worker closes the connection
            // mid-body.
            c.Write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
            return;
          case Hostile::kCrInSetCookie: {
            // Set-Cookie lines carrying a lone CR, a lone LF, a byte above 127 and a tab, then one
            // well-formed cookie.
            static const char kAnswer[] =
                "HTTP/1.1 200 OK\r\nSet-Cookie: cr=a\rInjected: 1\r\nSet-Cookie: lf=a\nInjected: 1\r\n"
                "Set-Cookie: high=a\x80\r\nSet-Cookie: tab=a\tb\r\nSet-Cookie: good=1; Path=/\r\n"
                "Content-Length: 2\r\nConnection: close\r\n\r\nok";
            // sizeof counts the terminating NUL, which is left out.
            c.Write(std::string(kAnswer, sizeof kAnswer - 1));
            return;
          }
          case Hostile::kNoAnswer:
          // kReadsNoBody has already returned above; kNoAnswer reads the request and never
          // answers.
          case Hostile::kReadsNoBody:
            c.WaitForClose(30000);
            return;
        }
      },
      tls);
  *holder = server.get();
  return server;
}

std::string HttpResponse(const std::string& statusLine, const std::vector<std::string>& headers,
                         const std::string& body) {
  std::string out = statusLine + "\r\n";
  for (const std::string& h : headers) out += h + "\r\n";
  // Content-Length and Connection: close always follow the caller's headers, so callers do not
  // pass them.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

ForwardProxy::ForwardProxy(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
  // Plain HTTP only: CONNECT tunnels carry any TLS between the client and the target untouched.
  server_ = std::make_unique<RawHttpServer>([this](RawConnection& c) { Serve(c); });
}

std::string ForwardProxy::Address() const { return "127.0.0.1:" + std::to_string(port()); }

void ForwardProxy::Serve(RawConnection& client) {
  RawRequest request;
  if (!client.ReadRequest(request)) return;
  server_->Record(request);
  // An empty user skips the check; otherwise the header must equal "Basic " plus Base64 of
  // "user:password" exactly.
  if (!user_.empty() &&
      request.Header("Proxy-Authorization") != "Basic " + Base64(user_ + ":" + password_)) {
    client.Write(HttpResponse("HTTP/1.1 407 Proxy Authentication Required",
                              {"Proxy-Authenticate: Basic realm=\"test\""}, "proxy says no"));
    return;
  }
  std::string line = request.RequestLine();
  // Splits "METHOD target VERSION" at its first and last space.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (method == "CONNECT") {
    // Takes the port after the last colon of "host:port"; the host is ignored, since
    // ConnectLoopback always dials loopback.
    int port = std::atoi(target.substr(target.rfind(':') + 1).c_str());
    int upstream = ConnectLoopback(port);
    if (upstream < 0) return;
    // The 200 is sent only after the upstream connection succeeded; a failed connect just ends the
    // worker, closing the client.
    client.Write("HTTP/1.1 200 Connection established\r\n\r\n");
    Pump(client, upstream);
    close(upstream);
    return;
  }
  // Absolute form "http://127.0.0.1:port/path": forward in origin form.
  size_t hostStart = target.find("://") + 3;
  size_t pathStart = target.find('/', hostStart);
  std::string hostPort = target.substr(hostStart, pathStart - hostStart);
  size_t colon = hostPort.rfind(':');
  int port = colon == std::string::npos ? 80 : std::atoi(hostPort.substr(colon + 1).c_str());
  int upstream = ConnectLoopback(port);
  if (upstream < 0) return;
  // Rebuilds the request line in origin form, keeps the version from the last space on, and
  // appends the original header lines unchanged.
  std::string head = method + " " + (pathStart == std::string::npos ? "/" : target.substr(pathStart)) +
                     line.substr(sp2) + request.head.substr(line.size());
  std::string out = head + request.body;
  // The body read along with the head goes first; whatever follows is relayed by Pump.
  send(upstream, out.data(), out.size(), MSG_NOSIGNAL);
  Pump(client, upstream);
  close(upstream);
}

TestCertificates TestCertificates::Make() {
  TestCertificates certs;
  // mkdtemp fills in the X's in place and creates the directory for all the files.
  char pattern[] = "/tmp/tessaly-tls-XXXXXX";
  if (!mkdtemp(pattern)) return certs;
  std::string d = pattern;
  std::ofstream(d + "/ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  std::string script =
      "cd '" + d + "' && openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=TessalyTestCA" +
      " && openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1" +
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem" +
      " -days 2 -extfile ext";
  // A certificate the CA signs for another name: trusted, but not for the address it serves.
  std::ofstream(d + "/wrong-ext") << "subjectAltName=DNS:wrong.example\n";
  script += " && openssl req" + ec + " -keyout wrong.key -out wrong.csr -subj /CN=wrong.example" +
            " && openssl x509 -req -in wrong.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out wrong.pem" +
            " -days 2 -extfile wrong-ext";
  // Output is discarded; only the exit status of the whole chain counts, and any failure returns
  // certs with an empty dir.
  script = "(" + script + ") >/dev/null 2>&1";
  if (std::system(script.c_str()) != 0) return certs;
  certs.dir = d;
  certs.caFile = d + "/ca.pem";
  certs.server = {d + "/server.pem", d + "/server.key"};
  certs.wrongName = {d + "/wrong.pem", d + "/wrong.key"};
  return certs;
}

void TestCertificates::Remove() const {
  // dir is set only when Make succeeded, so an empty dir removes nothing.
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

}  // namespace tsly::test
