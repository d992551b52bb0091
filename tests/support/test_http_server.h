#pragma once
// Small servers on 127.0.0.1 for the request tests: a raw socket server whose handler sees the
// request bytes exactly as they arrived and answers with any bytes (or misbehaves), with TLS when
// given a certificate; a forward proxy; and a CA with a server certificate made at test time.
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tsly::test {

struct RawRequest {
  std::string head;  // request line and header lines, each ended by CRLF, then CRLF
  std::string body;  // by Content-Length
  std::string RequestLine() const;
  std::vector<std::string> HeaderLines() const;  // in the order they came
  // The header lines but those of the named headers (exact case): what a routine chose, without
  // the lines the transport adds itself.
  std::vector<std::string> HeaderLinesWithout(std::initializer_list<std::string_view> names) const;
  std::string Header(const std::string& name) const;  // first of that name, ignoring case; ""
};

class RawConnection {
 public:
  // False when the peer closed (or sent nothing) before a whole head arrived.
  bool ReadRequest(RawRequest& request);
  bool Write(const std::string& bytes);
  // Reads whatever arrives, up to `max` bytes; "" when closed.
  std::string ReadSome(size_t max = 65536);
  // Waits until the peer closes (or the server stops), at most `maxMs`.
  void WaitForClose(int maxMs);
  int fd() const { return fd_; }

 private:
  friend class RawHttpServer;
  std::string ReadSocket(size_t max = 65536);
  int fd_ = -1;
  void* ssl_ = nullptr;
  std::string pending_;
};

struct TlsFiles {
  std::string certFile;  // server certificate (PEM)
  std::string keyFile;
};

class RawHttpServer {
 public:
  using Handler = std::function<void(RawConnection&)>;
  explicit RawHttpServer(Handler handler, const TlsFiles* tls = nullptr);
  ~RawHttpServer();
  // Stops accepting and waits for every connection's handler to end; the destructor does it too.
  void Stop();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;  // http(s)://127.0.0.1:port + path
  std::vector<RawRequest> Requests() const;  // every request a helper handler read
  void Record(const RawRequest& request);

 private:
  void AcceptLoop();
  int listenFd_ = -1;
  int port_ = 0;
  bool tls_ = false;
  void* sslContext_ = nullptr;
  Handler handler_;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
  std::vector<RawRequest> requests_;
};

// A server that records each request and answers it with `respond`'s bytes, then closes.
std::unique_ptr<RawHttpServer> StartAnsweringServer(
    std::function<std::string(const RawRequest&)> respond, const TlsFiles* tls = nullptr);
// A response with a status line, header lines (each without CRLF) and a body with its length.
std::string HttpResponse(const std::string& statusLine, const std::vector<std::string>& headers,
                         const std::string& body);

// Redirects: "/away" to `away` (setting a=1 on the way), "/near" to "/here" on this server;
// anything else answers "here" and sets near=1.
std::unique_ptr<RawHttpServer> StartRedirectingServer(const std::string& away);

// A server that answers every request in one hostile way. Each misbehaviour stops when the
// client goes away or the server is destroyed, and after 30 seconds at most, so no test hangs.
// An endless body also stops after kEndlessBodyBytes, so a client whose size cap fails takes
// that much, not all the memory there is, before its test fails.
inline constexpr size_t kEndlessBodyBytes = 32u << 20;  // twice the program's largest answer cap
enum class Hostile {
  kEndlessBody,          // 200 without a length, bytes for ever
  kDrip,                 // 200 announcing 100000 bytes, sent two a second
  kEndlessRedirectBody,  // 302 to /done with a body that never ends; /done answers "done"
  kStallMidBody,         // announces 1000 bytes, sends "0123456789" and goes quiet
  kCloseMidBody,         // announces 1000 bytes, sends "0123456789" and closes
  kCrInSetCookie,        // sets cookies holding a lone CR, a lone LF, a tab, a trailing 0x80
  kNoAnswer,             // takes the request and says nothing
  kReadsNoBody,          // reads the request's head, never its body, and says nothing
};
std::unique_ptr<RawHttpServer> StartHostileServer(Hostile how, const TlsFiles* tls = nullptr);

// A forward proxy for http (absolute-form requests) and https (CONNECT tunnels). With a user,
// it answers 407 unless Basic credentials for that user come with the request.
class ForwardProxy {
 public:
  ForwardProxy(std::string user = "", std::string password = "");
  int port() const { return server_->port(); }
  std::string Address() const;  // "127.0.0.1:port"
  std::vector<RawRequest> Requests() const { return server_->Requests(); }

 private:
  void Serve(RawConnection& client);
  std::string user_, password_;
  std::unique_ptr<RawHttpServer> server_;
};

// A CA and a server certificate for 127.0.0.1 and localhost signed by it, made with the
// openssl tool into a temporary folder; and one signed by the same CA for another name only.
struct TestCertificates {
  std::string dir;
  std::string caFile;
  TlsFiles server;
  TlsFiles wrongName;  // for wrong.example: trusted, but not for 127.0.0.1 or localhost
  static TestCertificates Make();  // empty dir when openssl failed
  void Remove() const;              // deletes the folder
};

}  // namespace tsly::test
